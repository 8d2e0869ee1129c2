// Windows build: standard error through one WriteFile per line; a GUI program may have none.
#include <windows.h>

#include "core/stderr_write.h"

namespace zelvar {
void write_to_stderr(std::string_view bytes) {
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(err, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
}  // namespace zelvar
