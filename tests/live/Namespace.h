// A private network namespace for each test, made as the test starts: only
// its own loopback interface exists there, so nothing a test sends can leave
// it, and nothing a test does to it reaches the next test.
#pragma once

#include <string>

namespace rook::live {

// Empty when the running test has a fresh namespace with lo up; otherwise why
// not (the tests skip with it).
const std::string& NamespaceUnavailable();

// Sets the namespace's loopback interface up or down; false on failure.
bool SetLoopbackUp(bool up);

}  // namespace rook::live
