// Puts every process-wide state of the library back to its first-use state,
// for tests and benchmarks that start receivers one after another.
#pragma once

namespace Rook_U50::test {

// Logger (its console echo discarded), filter, register driver, simulated
// boards and exit flag as on first use.
void ResetProcessState();

}  // namespace Rook_U50::test
