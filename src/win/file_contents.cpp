/*
 * Reads and writes whole files through Win32 handles, turning UTF-8 paths into their long wide
 * form first. Both readers share read_into(), which enforces a size limit before and during
 * reading; they differ only in the limit and in how they report exceeding it.
 */
#include "win/file_contents.h"

#include <windows.h>

#include <algorithm>

#include "win/file_system.h"
#include "win/handles.h"
#include "win/system_error.h"
#include "win/unicode.h"
#include "win/long_path.h"

namespace zelvar::win {

namespace {

// Reads the whole file into `bytes`; false (bytes left empty) once it holds more than max_bytes.
template <class Bytes>
Result<bool> read_into(std::string_view path, std::uint64_t max_bytes, Bytes& bytes) {
    // Sharing everything lets the read succeed while another program has the file open for writing
    // or is about to delete it.
    Handle file(::CreateFileW(long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(last_os_error());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return fail(last_os_error());
    if (static_cast<std::uint64_t>(size.QuadPart) > max_bytes) return false;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr)) return fail(last_os_error());
        if (got == 0) break;
        // Catches growth after the size check. With a limit of 100000, a file measured at 90000
        // that grows to 150000 gives 65536 bytes, then 65536 more; 131072 is over the limit and
        // all of it is dropped.
        if (bytes.size() + got > max_bytes) {
            // Swapping with an empty container also gives the memory back, which clear() would
            // not.
            Bytes().swap(bytes);
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

}  // namespace

Result<std::string> read_whole_file(std::string_view path) {
    std::string bytes;
    // No file can exceed this limit, so the bool result needs no look.
    auto read = read_into(path, UINT64_MAX, bytes);
    if (!read) return fail(std::move(read.error()));
    return bytes;
}

Result<BoundedFile> read_file_within(std::string_view path, std::uint64_t max_bytes) {
    BoundedFile file;
    auto read = read_into(path, max_bytes, file.bytes);
    if (!read) return fail(std::move(read.error()));
    file.too_large = !*read;
    return file;
}

// long_path() gives wide text, so this calls the overload in win/file_system.h and not itself.
Status create_directories(std::string_view path) { return create_directories(long_path(path)); }

Status write_whole_file(std::string_view path, std::string_view bytes) {
    // CREATE_ALWAYS empties an existing file on opening, so after a failed write the old content
    // is already gone.
    Handle file(::CreateFileW(long_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(last_os_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // takes three writes.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return fail(last_os_error());
        done += written;
    }
    return {};
}

}  // namespace zelvar::win
