/*
 * Turns a ZIP payload held in memory into a plan of what to write where, without writing anything
 * itself. libzip opens the entries, while the central directory records parsed from the same bytes
 * give the names as stored, and the two views must agree. plan_extraction settles kind and target
 * entry by entry; independent_layout then tells whether those targets are separate enough for
 * several workers. The open and read helpers also serve the walk that unpacks, and libzip errors
 * get their wording in zip_failure.
 */
#include "install/extract_plan.h"

#include <zip.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/zip_entry_name.h"

namespace zelvar {
namespace {

// The reader's description of an error. For its own codes a newer reader appends where it
// found the fault ("entry 3: ..."); those keep the description alone, as earlier readers
// printed it. System and zlib errors keep their detail.
std::string reader_text(zip_error_t* error) {
    const int kind = zip_error_system_type(error);
    if (kind == ZIP_ET_SYS || kind == ZIP_ET_ZLIB) return zip_error_strerror(error);
    zip_error_t plain;
    zip_error_init_with_code(&plain, zip_error_code_zip(error));
    std::string text = zip_error_strerror(&plain);
    zip_error_fini(&plain);
    return text;
}

// The stage chooses the wording where one code can mean two things: ZIP_ER_NOZIP on opening the
// archive is a missing end record, on an entry a bad local header.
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
            return Error::message(std::string(stage == ZipStage::read_entry ? "" : "invalid Zip archive: ") +
                                  reader_text(error));
    }
}

// The reader's copy of a stored name has every NUL replaced by a space.
bool same_but_nul(std::string_view stored, std::string_view as_read) {
    // The lengths must agree, so a name cut short at its NUL does not pass: "a\0b" matches "a b"
    // but not "a".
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

// The components of a relative path when each is plain (see independent_layout); none otherwise.
std::optional<std::vector<std::string_view>> plain_components(std::string_view relative, bool folder) {
    if (folder) relative.remove_suffix(1);
    auto plain = [](std::string_view p) {
        // Windows drops trailing dots and spaces, so "a." and "a" would be one file under two
        // names.
        if (p.empty() || p == "." || p == ".." || p.back() == '.' || p.back() == ' ') return false;
        for (char c : p) {
            auto u = static_cast<unsigned char>(c);
            // These can name a file in a way that comparing text misses: ~ occurs in short 8.3
            // names, a colon opens an alternate stream, and ascii_lowercase cannot fold letters
            // beyond ASCII.
            if (u >= 0x80 || u < 0x20 || c == '~' || c == ':') return false;
        }
        return true;
    };
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // i runs one past the last character so that the final component is closed too: "a\b" yields
    // "a" at i = 1 and "b" at i = 3. A doubled separator yields an empty part, which is not plain.
    for (std::size_t i = 0; i <= relative.size(); ++i) {
        if (i < relative.size() && !is_path_separator(relative[i])) continue;
        std::string_view part = relative.substr(start, i - start);
        if (!plain(part)) return std::nullopt;
        parts.push_back(part);
        start = i + 1;
    }
    return parts;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

void ZipArchiveCloser::operator()(zip* archive) const { zip_discard(archive); }
void ZipEntryCloser::operator()(zip_file* entry) const { zip_fclose(entry); }

Error zip_failure_code(int code, ZipStage stage) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error e = zip_failure(&error, stage);
    zip_error_fini(&error);
    return e;
}

Result<ZipArchive> open_zip_archive(std::span<const std::uint8_t> payload) {
    // The reader takes an empty source for an empty archive; an empty payload is not one.
    if (payload.empty()) return fail(zip_failure_code(ZIP_ER_NOZIP, ZipStage::open_archive).context("parse zip archive"));

    zip_error_t error;
    zip_error_init(&error);
    // The 0 means that libzip does not free the bytes, and it does not copy them either: the
    // payload must stay alive and unchanged as long as the archive is used.
    zip_source_t* source = zip_source_buffer_create(payload.data(), payload.size(), 0, &error);
    if (!source) {
        Error e = zip_failure(&error, ZipStage::open_archive).context("parse zip archive");
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    // On success the archive takes over the source; on failure it stays with the caller, hence the
    // zip_source_free below.
    ZipArchive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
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
    if (!entry) return fail(zip_failure(zip_get_error(archive), ZipStage::open_entry).context("read zip entry"));
    return entry;
}

Result<std::size_t> read_zip_entry(zip_file* entry, std::span<char> buffer) {
    zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return fail(zip_failure(zip_file_get_error(entry), ZipStage::read_entry));
    return static_cast<std::size_t>(n);
}

// There are two ways to say no. fail gives no plan, so nothing is written; refuse gives the plan
// so far with its refusal set, and the walk reports that after writing the entries before it. With
// entry 3 refused, entries 0 to 2 are still unpacked.
Result<ExtractPlan> plan_extraction(zip* archive, std::span<const std::uint8_t> payload, std::string_view dest) {
    const auto count = static_cast<std::uint64_t>(zip_get_num_entries(archive, 0));
    if (count > MAX_ENTRIES)
        return fail("payload archive has " + std::to_string(count) + " entries, exceeds MAX_ENTRIES (" +
                    std::to_string(MAX_ENTRIES) + "); refusing to extract");

    // The records as stored, for the names and the NUL rule; they must match the reader's one for one.
    auto records = central_directory_records(payload);
    if (!records || records->size() != count) return fail(invalid_central_directory().context("parse zip archive"));

    ExtractPlan plan;
    plan.entries.reserve(static_cast<std::size_t>(count));
    auto refuse = [&](Error e) {
        plan.refusal = std::move(e);
        return std::move(plan);
    };
    for (std::uint64_t index = 0; index < count; ++index) {
        // Opened only to learn early whether it can be; the handle closes with the if statement,
        // and the walk opens files again.
        if (auto entry = open_zip_entry(archive, index); !entry) return refuse(std::move(entry.error()));
        // Only the two methods the payload is made with are read, whatever the reader knows.
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool stated = zip_stat_index(archive, index, 0, &stat) == 0;
        if (stated && (stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method != ZIP_CM_STORE &&
            stat.comp_method != ZIP_CM_DEFLATE)
            return refuse(zip_failure_code(ZIP_ER_COMPNOTSUPP, ZipStage::open_entry).context("read zip entry"));

        const CentralRecord& stored = (*records)[index];
        const char* as_read = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (!as_read || !reader_matches(stored, as_read)) return refuse(invalid_central_directory().context("read zip entry"));
        const std::string name = entry_name_text(stored);

        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0 &&
            is_unix_symlink(host, attributes))
            return refuse(Error::message("payload entry " + name + " is a symlink; refusing to extract"));

        PlannedEntry planned;
        auto relative = safe_relative_path(name);
        // A name that gives no safe relative path, or that holds a NUL, is not refused: its entry
        // keeps the defaults of PlannedEntry.
        if (relative && stored.name.find('\0') == std::string_view::npos) {
            // The system would open a device in place of the file: refused before anything is written.
            if (has_reserved_device_component(*relative))
                return fail("payload entry " + name + " has a name Windows reserves for a device; refusing to extract");
            planned.kind = is_folder_entry(*relative) ? PlannedEntry::Kind::folder : PlannedEntry::Kind::file;
            planned.relative = std::string(*relative);
            planned.target_path = path_join(dest, *relative);
            if (stated && (stat.valid & ZIP_STAT_SIZE)) planned.declared_size = stat.size;
        }
        // Added even when no target was planned, because the walk uses the position in
        // plan.entries as the archive index.
        plan.entries.push_back(std::move(planned));
    }
    return plan;
}

// Returns the folders the plan needs when the entries' paths are independent, and nullopt
// otherwise, which makes the walk use a single worker. Keys are lower-cased because Windows by
// default takes App and app for the same folder.
std::optional<std::vector<NeededFolder>> independent_layout(const ExtractPlan& plan, std::string_view dest) {
    std::set<std::string> files;
    std::map<std::string, NeededFolder> folders;  // by lower-cased relative path
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
        const PlannedEntry& e = plan.entries[i];
        if (e.kind == PlannedEntry::Kind::skipped) continue;
        const bool folder = e.kind == PlannedEntry::Kind::folder;
        auto parts = plain_components(e.relative, folder);
        if (!parts) return std::nullopt;
        // A file's last part is its own name, so only the parts before it are folders:
        // App\bin\x.dll gives the folder keys app and app\bin, and the file key app\bin\x.dll.
        const std::size_t folder_parts = folder ? parts->size() : parts->size() - 1;
        std::string key, path(dest);
        for (std::size_t p = 0; p < folder_parts; ++p) {
            key += (p ? "\\" : "") + ascii_lowercase((*parts)[p]);
            path = path_join(path, (*parts)[p]);
            // try_emplace keeps the first entry that asked for a folder. The clean-up relies on
            // this: it removes a folder only if first_entry lies past the failing entry.
            folders.try_emplace(key, NeededFolder{path, i});
        }
        if (!folder && !files.insert(key + (key.empty() ? "" : "\\") + ascii_lowercase(parts->back())).second)
            return std::nullopt;
    }
    std::vector<NeededFolder> needed;
    for (auto& [key, folder] : folders) {
        // One path wanted both as a file and as a folder, as with a and a\b, makes the result
        // depend on the order of writing.
        if (files.contains(key)) return std::nullopt;
        needed.push_back(std::move(folder));
    }
    // In entry order; a folder's parents sort before it (a key sorts before its extensions).
    std::stable_sort(needed.begin(), needed.end(),
                     [](const NeededFolder& a, const NeededFolder& b) { return a.first_entry < b.first_entry; });
    return needed;
}

}  // namespace zelvar
