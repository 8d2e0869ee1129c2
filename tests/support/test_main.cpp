// The entry point of every unit test program: GoogleTest's own, behind a filter for faults
// that nothing handles. Under Wine, an access violation on a thread other than the main one
// ends a GoogleTest program with exit code 0, which ctest counts as a pass; the filter ends
// the program with the fault's code instead, after saying what happened.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

LONG WINAPI end_with_fault_code(EXCEPTION_POINTERS* fault) {
    const DWORD code = fault->ExceptionRecord->ExceptionCode;
    std::fprintf(stderr, "unhandled exception 0x%08lx at %p on thread %lu\n", static_cast<unsigned long>(code),
                 fault->ExceptionRecord->ExceptionAddress, static_cast<unsigned long>(::GetCurrentThreadId()));
    std::fflush(stderr);
    ::TerminateProcess(::GetCurrentProcess(), code);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    ::SetUnhandledExceptionFilter(end_with_fault_code);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
