// The ZIP reader over a payload held in memory: opening the archive and its entries, reading
// an entry's bytes, the stored records beside the reader's view of them, and the texts of the
// reader's failures. The plan and the walk both read the archive through here only.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/zip_entry_name.h"

struct zip;
struct zip_file;

namespace zelvar {

struct ZipArchiveCloser {
    void operator()(zip* archive) const;
};
struct ZipEntryCloser {
    void operator()(zip_file* entry) const;
};
using ZipArchive = std::unique_ptr<zip, ZipArchiveCloser>;
using ZipEntry = std::unique_ptr<zip_file, ZipEntryCloser>;

// A reader of its own over the payload's bytes (one per thread: a reader is not shared);
// fails with "parse zip archive" over the reader's text.
Result<ZipArchive> open_zip_archive(std::span<const std::uint8_t> payload);

// Opens an entry for reading; fails with "read zip entry" over the reader's text.
Result<ZipEntry> open_zip_entry(zip* archive, std::uint64_t index);

// The next bytes of an entry into buffer: how many (0 at its end), or the reader's failure.
Result<std::size_t> read_zip_entry(zip_file* entry, std::span<char> buffer);

// How many entries the reader sees.
std::uint64_t zip_entry_count(zip* archive);

// The central directory's records as stored in payload, one for each of the reader's entries;
// fails with "parse zip archive: invalid Zip archive: Invalid central directory" otherwise.
Result<std::vector<CentralRecord>> stored_entries(zip* archive, std::span<const std::uint8_t> payload);

// What the reader says of one entry, beside its stored record.
struct ZipEntryFacts {
    std::optional<std::uint16_t> method;         // compression method, when the reader knows it
    std::optional<std::uint64_t> declared_size;  // unpacked size the central directory declares
    // The reader's name is the stored one (NULs read as spaces), or the name of a valid
    // Unicode Path field that the reader shows in its place.
    bool matches_stored = false;
    bool unix_symlink = false;
};
ZipEntryFacts zip_entry_facts(zip* archive, std::uint64_t index, const CentralRecord& stored);

// The UTF-8 name of the record's Info-ZIP Unicode Path field (0x7075) when the field is
// well formed, of version 1, and its CRC-32 matches the stored name; none otherwise. The
// ZIP reader shows this name in place of the stored one.
std::optional<std::string_view> unicode_path_field(const CentralRecord& record);

// Stored or Deflate: the two methods payloads are made with.
bool is_payload_method(std::uint16_t method);

// The failures the plan reports for an entry: a record the reader and the central directory
// disagree on, and a method outside the two ("read zip entry: ...").
Error entry_record_mismatch();
Error unsupported_method();

}  // namespace zelvar
