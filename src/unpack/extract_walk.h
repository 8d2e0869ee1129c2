// The walk over a payload archive that decides what is unpacked where and enforces the
// limits, kept free of Win32 so that it can be fuzzed on any host. The files themselves
// are made by an ExtractTarget: Win32 files in the program, a host folder in the fuzzer.
// The target is used from several threads at once (one per worker), never for the same path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// One file being written; closed when destroyed.
class ExtractFile {
public:
    virtual ~ExtractFile() = default;
    // Writes all the bytes; the error is the system's.
    virtual Status write(const char* data, std::size_t size) = 0;
    // The file is deleted when it is closed.
    virtual void delete_on_close() = 0;
};

// Where the walk puts entries. Paths are Windows path texts: the destination joined
// with the entry's safe relative path, its . and .. components as written.
class ExtractTarget {
public:
    virtual ~ExtractTarget() = default;
    // The folder and every missing parent; failures are the system's.
    virtual Status make_folders(const std::string& path) = 0;
    // Creates the file (replacing one of that name) for writing.
    virtual Result<std::unique_ptr<ExtractFile>> create_file(const std::string& path) = 0;
    // Takes back a file, or an empty folder, that the walk made ahead for an entry past the
    // one that ended it; failures are ignored. Links are left alone.
    virtual void remove_file(const std::string& path) = 0;
    virtual void remove_empty_folder(const std::string& path) = 0;
    // Bytes the caller may still write on the volume that holds path; none when unknown.
    virtual std::optional<std::uint64_t> free_bytes(const std::string& path) = 0;
};

// Everything extract_payload promises (see unpack/extract.h), with the files made
// through target under dest, by at most `workers` threads (0: one per hardware thread).
Status unpack_archive(std::span<const std::uint8_t> payload, std::string_view dest, ExtractTarget& target,
                      unsigned workers = 0);

}  // namespace zelvar
