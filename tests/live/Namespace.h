// A private network namespace for each test, made as the test starts: only
// its own loopback interface exists there (and the veth pairs a test makes),
// so nothing a test sends can leave it, and nothing a test does to it
// reaches the next test. IPv6 is off there before any interface is up, so
// the kernel sends no solicitations or reports of its own.
#pragma once

#include <string>

namespace rook::live {

// Empty when the running test has a fresh namespace with lo up; otherwise why
// not (the tests skip with it).
const std::string& NamespaceUnavailable();

// Sets the namespace's loopback interface up or down; false on failure.
bool SetLoopbackUp(bool up);

// A veth pair in the namespace, both ends up and without an address: a
// frame written on `peer` arrives on `end` as a NIC's received frame does.
// Empty, or why not.
std::string MakeVethPair(const std::string& end, const std::string& peer);

}  // namespace rook::live
