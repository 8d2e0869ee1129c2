/*
 * Puts a copy of a given program into the install folder under the uninstaller's name, unless
 * source and target are already one file. The sameness check runs before the copy and goes from
 * cheap to costly: first the path texts are compared, and only when they differ are both files
 * opened and their identities compared.
 */
#include "install/uninstaller_copy.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "core/constants.h"
#include "core/win_path.h"
#include "win/handles.h"
#include "win/module_path.h"
#include "win/system_error.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar {
namespace {

// Component-wise equality: repeated separators and "." do not count, letter case does.
bool same_path_text(std::string_view a, std::string_view b) {
    auto components = [](std::string_view p) {
        std::vector<std::string_view> out;
        std::size_t i = 0;
        while (i < p.size()) {
            while (i < p.size() && is_path_separator(p[i])) ++i;
            std::size_t start = i;
            while (i < p.size() && !is_path_separator(p[i])) ++i;
            // Views into the caller's text, so nothing is copied; a\\.\b yields a and b. A ".."
            // stays as it is and is left to the identity check.
            std::string_view part = p.substr(start, i - start);
            if (!part.empty() && part != ".") out.push_back(part);
        }
        return out;
    };
    return components(a) == components(b);
}

struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity_of(const std::wstring& path) {
    // Access 0 asks for metadata only and all sharing is allowed, so a program that is currently
    // running can still be opened.
    win::Handle file(::CreateFileW(win::extended_length_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The running uninstaller may be reached through a path in other letter case (or another
// spelling of the same folder): copying it onto itself would fail the install.
bool is_same_file(std::string_view source, std::string_view target) {
    if (same_path_text(source, target)) return true;
    auto a = identity_of(win::wide(source));
    auto b = identity_of(win::wide(target));
    // A file that cannot be opened, such as a target that does not exist yet, has no identity and
    // counts as different, so the copy goes ahead.
    return a && b && *a == *b;
}

}  // namespace

Status copy_as_uninstaller(std::string_view source, std::string_view install_dir) {
    const std::string target = path_join(install_dir, UNINSTALLER_EXE);
    if (is_same_file(source, target)) return {};
    // The final 0 lets the copy overwrite an uninstaller left by an earlier install.
    if (!::CopyFileExW(win::long_path(source).c_str(), win::long_path(target).c_str(), nullptr, nullptr, nullptr, 0))
        return fail(win::last_os_error().context("copy " + std::string(source) + " -> " + target));
    return {};
}

Status copy_self_as_uninstaller(std::string_view install_dir) {
    auto own = win::own_program_path();
    if (!own) return fail(std::move(own.error()).context("get path of the running setup program"));
    return copy_as_uninstaller(*own, install_dir);
}

}  // namespace zelvar
