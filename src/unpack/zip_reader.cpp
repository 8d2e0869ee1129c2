/*
 * Reads a ZIP archive held in memory through libzip and turns the library's failures into the
 * program's own error texts. A caller opens an archive over the payload, fetches the stored
 * central directory records, compares a record with the reader's view of the same index, then
 * opens an entry and reads it piece by piece. Error codes pass through one mapping that depends on
 * the stage reached, so failures raised here without libzip read like its own. There is no shared
 * state: what persists lives in the archive and entry handles, whose closers release them.
 */
#include "unpack/zip_reader.h"

#include <zip.h>
#include <zlib.h>

namespace zelvar {
namespace {

constexpr std::uint16_t UNICODE_PATH_ID = 0x7075;

// Where a reader failure happened; the texts differ by it.
enum class ZipStage { open_archive, open_entry, read_entry };

// The reader's description of an error. For its own codes a newer reader appends where it
// found the fault ("entry 3: ..."); those keep the description alone, as earlier readers
// printed it. System and zlib errors keep their detail.
std::string reader_text(zip_error_t* error) {
    const int kind = zip_error_system_type(error);
    if (kind == ZIP_ET_SYS || kind == ZIP_ET_ZLIB) return zip_error_strerror(error);
    // A fresh error built from the code alone carries no detail, so its text is the bare
    // description. The text belongs to that error and has to be copied before zip_error_fini frees
    // it.
    zip_error_t plain;
    zip_error_init_with_code(&plain, zip_error_code_zip(error));
    std::string text = zip_error_strerror(&plain);
    zip_error_fini(&plain);
    return text;
}

// The same code can give different words by stage: a truncated archive is a missing EOCD while
// opening the archive, but an invalid local file header once an entry is being opened or read.
Error zip_failure(zip_error_t* error, ZipStage stage) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
        case ZIP_ER_TRUNCATED_ZIP:  // starts like an archive, but its end is missing
            return Error::message(stage == ZipStage::open_archive ? "invalid Zip archive: Could not find EOCD"
                                                                  : "invalid Zip archive: Invalid local file header");
        case ZIP_ER_COMPNOTSUPP:
            return Error::message("unsupported Zip archive: Compression method not supported");
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return Error::message("unsupported Zip archive: Password required to decrypt file");
        case ZIP_ER_ENCRNOTSUPP:
            return Error::message("unsupported Zip archive: Encryption method not supported");
        case ZIP_ER_CRC:
            return Error::message("Invalid checksum");
        case ZIP_ER_MULTIDISK:
            return Error::message("unsupported Zip archive: Support for multi-disk files is not implemented");
        default:
            // Failures in the middle of an entry's data go without the archive prefix.
            return Error::message(std::string(stage == ZipStage::read_entry ? "" : "invalid Zip archive: ") +
                                  reader_text(error));
    }
}

// The reader's copy of a stored name has every NUL replaced by a space.
bool same_but_nul(std::string_view stored, std::string_view as_read) {
    if (stored.size() != as_read.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != as_read[i] && !(stored[i] == '\0' && as_read[i] == ' ')) return false;
    return true;
}

// The reader's record is the stored one: the same name, or the Unicode Path field's name
// that the reader shows in its place.
bool reader_matches(const CentralRecord& stored, std::string_view as_read) {
    if (same_but_nul(stored.name, as_read)) return true;
    auto unicode = unicode_path_field(stored);
    return unicode && *unicode == as_read;
}

Error invalid_central_directory() { return Error::message("invalid Zip archive: Invalid central directory"); }

// The reader's failure code in the words the rest of the program (and the page) uses.
Error zip_failure_code(int code, ZipStage stage) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error e = zip_failure(&error, stage);
    zip_error_fini(&error);
    return e;
}

}  // namespace

// Discarding closes the archive without writing anything back.
void ZipArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }
void ZipEntryCloser::operator()(zip_file* entry) const { zip_fclose(entry); }

// The payload is neither copied nor freed by the source (the 0 argument), so its bytes must
// outlive the returned archive and the entries opened from it.
Result<ZipArchive> open_zip_archive(std::span<const std::uint8_t> payload) {
    // The reader takes an empty source for an empty archive; an empty payload is not one.
    if (payload.empty()) return fail(zip_failure_code(ZIP_ER_NOZIP, ZipStage::open_archive).context("parse zip archive"));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(payload.data(), payload.size(), 0, &error);
    if (!source) {
        Error e = zip_failure(&error, ZipStage::open_archive).context("parse zip archive");
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // The archive takes over the source only when opening succeeds; after a failure it is
        // still ours to free.
        zip_source_free(source);
        Error e = zip_failure(&error, ZipStage::open_archive).context("parse zip archive");
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);
    return archive;
}

Result<ZipEntry> open_zip_entry(zip* archive, std::uint64_t index) {
    ZipEntry entry(zip_fopen_index(archive, index, 0));
    // A failed open leaves its error in the archive, so it must be read before another call on
    // that archive replaces it.
    if (!entry) return fail(zip_failure(zip_get_error(archive), ZipStage::open_entry).context("read zip entry"));
    return entry;
}

Result<std::size_t> read_zip_entry(zip_file* entry, std::span<char> buffer) {
    zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    // The sign is checked before the cast, since -1 would otherwise become a huge byte count. Read
    // errors are kept by the entry, not the archive, and get no context here.
    if (n < 0) return fail(zip_failure(zip_file_get_error(entry), ZipStage::read_entry));
    return static_cast<std::size_t>(n);
}

std::uint64_t zip_entry_count(zip* archive) { return static_cast<std::uint64_t>(zip_get_num_entries(archive, 0)); }

Result<std::vector<CentralRecord>> stored_entries(zip* archive, std::span<const std::uint8_t> payload) {
    auto records = central_directory_records(payload);
    // Callers pair a record with a reader entry by index, so differing counts make the whole list
    // unusable.
    if (!records || records->size() != zip_entry_count(archive))
        return fail(invalid_central_directory().context("parse zip archive"));
    return std::move(*records);
}

ZipEntryFacts zip_entry_facts(zip* archive, std::uint64_t index, const CentralRecord& stored) {
    ZipEntryFacts facts;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) == 0) {
        // A stat can succeed without knowing every value; the valid bits tell which ones are set,
        // and the others stay empty.
        if (stat.valid & ZIP_STAT_COMP_METHOD) facts.method = stat.comp_method;
        if (stat.valid & ZIP_STAT_SIZE) facts.declared_size = stat.size;
    }
    // Raw asks for the name's bytes without conversion to UTF-8, because the match below is byte
    // for byte.
    const char* as_read = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    facts.matches_stored = as_read && reader_matches(stored, as_read);
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    facts.unix_symlink = zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0 &&
                         is_unix_symlink(host, attributes);
    return facts;
}

// Walks the extra data as blocks of a two-byte id, a two-byte size and that many bytes, both
// numbers little-endian. For example 75 70 09 00 is id 0x7075 with 9 bytes: one of version, four
// of CRC and a four-byte name. The result points into the record's extra bytes and is valid only
// as long as they are.
std::optional<std::string_view> unicode_path_field(const CentralRecord& record) {
    std::string_view extra = record.extra;
    while (extra.size() >= 4) {
        auto u16 = [&](std::size_t at) {
            return static_cast<std::uint16_t>(static_cast<unsigned char>(extra[at]) |
                                              static_cast<unsigned char>(extra[at + 1]) << 8);
        };
        const std::uint16_t id = u16(0), size = u16(2);
        // The loop condition keeps this subtraction from wrapping. A block that claims more than
        // what is left ends the search with no name.
        if (size > extra.size() - 4) return std::nullopt;
        std::string_view data = extra.substr(4, size);
        if (id == UNICODE_PATH_ID) {
            // The first block with this id decides: if it is malformed, later ones are not tried.
            if (data.size() < 5 || data[0] != 1) return std::nullopt;
            std::uint32_t crc = 0;
            // Bytes 1 to 4 hold the CRC lowest byte first, so it is built from the last one down:
            // 78 56 34 12 gives 0x12345678.
            for (int i = 4; i >= 1; --i) crc = (crc << 8) | static_cast<unsigned char>(data[i]);
            const auto* name = reinterpret_cast<const Bytef*>(record.name.data());
            // The CRC ties the field to the stored name; if the name was changed without updating
            // the field, the field is ignored.
            if (crc != ::crc32(0L, name, static_cast<uInt>(record.name.size()))) return std::nullopt;
            return data.substr(5);
        }
        // Moves on by at least the four header bytes, so even an empty block brings the loop
        // closer to its end.
        extra.remove_prefix(4 + size);
    }
    return std::nullopt;
}

bool is_payload_method(std::uint16_t method) { return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE; }

Error entry_record_mismatch() { return invalid_central_directory().context("read zip entry"); }

// Built from libzip's own code and the open stage, so the text equals the one open_zip_entry gives
// when libzip refuses a method.
Error unsupported_method() { return zip_failure_code(ZIP_ER_COMPNOTSUPP, ZipStage::open_entry).context("read zip entry"); }

}  // namespace zelvar
