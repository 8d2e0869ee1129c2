// Dev builds: the settings read from the process's environment block in UTF-16, so values
// such as paths keep every character (the C runtime's copy is in the ANSI code page).
#include "core/dev_seams.h"
#ifdef ZELVAR_DEV_BUILD
#include <windows.h>

#include <vector>

namespace zelvar {

std::optional<std::string> dev_setting(DevSetting setting) {
    const std::string_view ascii_name = dev_setting_name(setting);
    const std::wstring name(ascii_name.begin(), ascii_name.end());
    std::vector<wchar_t> value(256);
    for (;;) {
        DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::nullopt;
        if (n < value.size()) {
            int bytes = ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
            std::string text(static_cast<std::size_t>(bytes), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(n), text.data(), bytes, nullptr, nullptr);
            return text;
        }
        value.resize(n);  // n counts the terminating NUL when the buffer was too small
    }
}

}  // namespace zelvar
#endif
