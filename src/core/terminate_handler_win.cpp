// Release builds end the program on an uncaught exception without libstdc++'s verbose
// terminate handler. That handler prints the exception's type to a console the setup
// program does not have, and brings libstdc++'s demangler (about 45 KB) along. Errors are
// values here, so an exception that reaches std::terminate is a fault whichever handler
// ends the process; both end it with std::abort.
//
// Only release links keep this definition: cmake/release_image.cmake names its symbol as
// undefined, so the linker takes this object from the archive before libstdc++'s. Other
// links never ask for it and keep the library's handler, with its message in test logs.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
