// Dev builds: a machine that runs out of memory, for tests. ZELVAR_TEST_MEMORY_LIMIT=<bytes>
// makes every single allocation of more than that many bytes fail, as operator new fails on a
// machine without the memory (Wine does not start under an address-space limit of 1 GiB, so a
// real limit cannot single out the program's large allocations). Only the program's own C++
// allocations are held to it; the C libraries' and Wine's are not.
#pragma once
#ifdef ZELVAR_DEV_BUILD
#include <cstddef>
#include <optional>

namespace zelvar {

// The limit in force: the variable's, read once at the first allocation, or the tests'.
std::optional<std::size_t> test_memory_limit();
void set_test_memory_limit_for_tests(std::optional<std::size_t> limit);

}  // namespace zelvar
#endif
