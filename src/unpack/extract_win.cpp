#include "unpack/extract.h"

#include <windows.h>

#include "unpack/extract_walk.h"
#include "win/file_system.h"
#include "win/handles.h"
#include "win/long_path.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

class Win32File final : public ExtractFile {
public:
    explicit Win32File(win::Handle file) : file_(std::move(file)) {}

    Status write(const char* data, std::size_t size) override {
        while (size > 0) {
            DWORD written = 0;
            if (!::WriteFile(file_.get(), data, static_cast<DWORD>(size), &written, nullptr))
                return fail(win::last_os_error());
            data += written;
            size -= written;
        }
        return {};
    }

    // Its name is free at once (it was opened with DELETE access), so that the same entry can be
    // written again while a scanner still holds the taken-back file.
    void delete_on_close() override { (void)win::mark_for_deletion(file_.get()); }

private:
    win::Handle file_;
};

// Paths go to the system in the extended-length form, so that a deep payload entry
// under a deep install folder is reached past MAX_PATH; the texts in errors stay as built.
class Win32Target final : public ExtractTarget {
public:
    Status make_folders(const std::string& path) override {
        return win::create_directories(win::extended_length_path(win::wide(path)));
    }

    Result<std::unique_ptr<ExtractFile>> create_file(const std::string& path) override {
        win::Handle file(::CreateFileW(win::extended_length_path(win::wide(path)).c_str(), GENERIC_WRITE | DELETE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return fail(win::last_os_error());
        return std::make_unique<Win32File>(std::move(file));
    }

    // A link's removal would reach its target under Wine (and a link is nothing the walk makes).
    void remove_file(const std::string& path) override {
        const std::wstring p = win::extended_length_path(win::wide(path));
        if (is_plain(p, 0)) (void)win::delete_file_now(p);
    }
    void remove_empty_folder(const std::string& path) override {
        const std::wstring p = win::extended_length_path(win::wide(path));
        if (is_plain(p, FILE_ATTRIBUTE_DIRECTORY)) (void)win::remove_directory(p);
    }

    std::optional<std::uint64_t> free_bytes(const std::string& path) override {
        std::wstring folder = win::extended_length_path(win::wide(path));
        if (!folder.ends_with(L'\\')) folder += L'\\';  // a share's root needs it
        ULARGE_INTEGER available{};
        if (!::GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr))
            return std::nullopt;
        return available.QuadPart;
    }

private:
    static bool is_plain(const std::wstring& path, DWORD kind) {
        DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) == kind;
    }
};

}  // namespace

Status extract_payload(std::span<const std::uint8_t> payload, std::string_view dest, unsigned workers) {
    Win32Target target;
    return unpack_archive(payload, dest, target, workers);
}

}  // namespace zelvar
