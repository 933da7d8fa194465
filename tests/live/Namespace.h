// A private network namespace for the whole test process, made before any
// test runs: only its own loopback interface exists there, so nothing a test
// sends can leave the process's namespace.
#pragma once

#include <string>

namespace rook::live {

// Empty when the process now runs in a fresh namespace with lo up; otherwise
// why not (the tests skip with it).
const std::string& NamespaceUnavailable();

// Sets the namespace's loopback interface up or down; false on failure.
bool SetLoopbackUp(bool up);

}  // namespace rook::live
