#include "win/path_hold.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "win/long_path.h"
#include "win/system_error.h"

namespace zelvar::win {

Status PathHold::hold_folder(const std::string& folder) {
    // No delete sharing: while this handle is open the folder cannot be renamed or removed.
    Handle handle(::CreateFileW(long_path(folder).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                nullptr));
    if (!handle) return fail(last_os_error());
    handles_.push_back(std::move(handle));
    return {};
}

Status PathHold::hold_file_as_written(const std::string& path, std::span<const unsigned char> bytes) {
    // Read sharing only: no one can open it for writing or deletion while it is held, and no
    // handle that could still write it may be open when it is taken.
    Handle file(::CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return fail(last_os_error());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return fail(last_os_error());
    bool same = static_cast<std::uint64_t>(size.QuadPart) == bytes.size();
    std::vector<unsigned char> chunk(std::min<std::size_t>(bytes.size(), 1u << 20) + 1);
    for (std::size_t done = 0; same;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr))
            return fail(last_os_error());
        if (got == 0) break;
        same = done + got <= bytes.size() && std::memcmp(chunk.data(), bytes.data() + done, got) == 0;
        done += got;
    }
    if (!same) return fail("the staged file is not what was written");
    handles_.push_back(std::move(file));
    return {};
}

}  // namespace zelvar::win
