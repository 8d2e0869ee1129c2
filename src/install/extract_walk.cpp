#include "install/extract_walk.h"

#include <zip.h>

#include <algorithm>

#include "core/constants.h"
#include "core/win_path.h"
#include "core/zip_entry_name.h"

namespace zelvar {
namespace {

constexpr std::size_t COPY_BUFFER_BYTES = 8192;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

enum class Stage { open_archive, open_entry, read_entry };

// The reader's failures in the words the rest of the program (and the page) uses.
Error zip_failure(zip_error_t* error, Stage stage) {
    switch (zip_error_code_zip(error)) {
        case ZIP_ER_NOZIP:
            return Error::message(stage == Stage::open_archive ? "invalid Zip archive: Could not find EOCD"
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
            return Error::message(std::string(stage == Stage::read_entry ? "" : "invalid Zip archive: ") +
                                  zip_error_strerror(error));
    }
}

Error zip_failure_code(int code, Stage stage) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error e = zip_failure(&error, stage);
    zip_error_fini(&error);
    return e;
}

// Copies at most MAX_FILE_BYTES + 1 bytes of the entry into the file; the count copied.
Result<std::uint64_t> copy_bounded(zip_file_t* entry, ExtractFile& file) {
    constexpr std::uint64_t limit = MAX_FILE_BYTES + 1;
    char buffer[COPY_BUFFER_BYTES];
    std::uint64_t copied = 0;
    while (copied < limit) {
        auto want = std::min<std::uint64_t>(sizeof buffer, limit - copied);
        zip_int64_t n = zip_fread(entry, buffer, want);
        if (n < 0) return fail(zip_failure(zip_file_get_error(entry), Stage::read_entry));
        if (n == 0) break;
        if (auto w = file.write(buffer, static_cast<std::size_t>(n)); !w) return fail(w.error());
        copied += static_cast<std::uint64_t>(n);
    }
    return copied;
}

// The reader's copy of a stored name has every NUL replaced by a space.
bool same_but_nul(std::string_view stored, std::string_view as_read) {
    if (stored.size() != as_read.size()) return false;
    for (std::size_t i = 0; i < stored.size(); ++i)
        if (stored[i] != as_read[i] && !(stored[i] == '\0' && as_read[i] == ' ')) return false;
    return true;
}

}  // namespace

Status unpack_archive(std::span<const std::uint8_t> payload, std::string_view dest, ExtractTarget& target) {
    // The reader takes an empty source for an empty archive; an empty payload is not one.
    if (payload.empty()) return fail(zip_failure_code(ZIP_ER_NOZIP, Stage::open_archive).context("parse zip archive"));

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(payload.data(), payload.size(), 0, &error);
    if (!source) {
        Error e = zip_failure(&error, Stage::open_archive).context("parse zip archive");
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        Error e = zip_failure(&error, Stage::open_archive).context("parse zip archive");
        zip_error_fini(&error);
        return fail(std::move(e));
    }
    zip_error_fini(&error);

    const auto count = static_cast<std::uint64_t>(zip_get_num_entries(archive.get(), 0));
    if (count > MAX_ENTRIES)
        return fail("payload archive has " + std::to_string(count) + " entries, exceeds MAX_ENTRIES (" +
                    std::to_string(MAX_ENTRIES) + "); refusing to extract");

    // The names as stored, for the NUL rule; they must match the reader's records one for one.
    auto raw_names = central_directory_names(payload);
    if (!raw_names || raw_names->size() != count)
        return fail(Error::message("invalid Zip archive: Invalid central directory").context("parse zip archive"));

    std::uint64_t total = 0;
    for (std::uint64_t index = 0; index < count; ++index) {
        Entry entry(zip_fopen_index(archive.get(), index, 0));
        if (!entry) return fail(zip_failure(zip_get_error(archive.get()), Stage::open_entry).context("read zip entry"));
        // Only the two methods the payload is made with are read, whatever the reader knows.
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_METHOD) &&
            stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
            return fail(zip_failure_code(ZIP_ER_COMPNOTSUPP, Stage::open_entry).context("read zip entry"));

        const char* decoded = zip_get_name(archive.get(), index, ZIP_FL_ENC_STRICT);
        const char* as_read = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        std::string name = decoded ? decoded : "";
        std::string_view stored = (*raw_names)[index];
        if (!as_read || !same_but_nul(stored, as_read))
            return fail(Error::message("invalid Zip archive: Invalid central directory").context("read zip entry"));

        zip_uint8_t host = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), index, 0, &host, &attributes) == 0 &&
            is_unix_symlink(host, attributes))
            return fail("payload entry " + name + " is a symlink; refusing to extract");

        auto relative = safe_relative_path(name);
        if (!relative || stored.find('\0') != std::string_view::npos) continue;
        std::string target_path = path_join(dest, *relative);

        if (is_folder_entry(*relative)) {
            (void)target.make_folders(target_path);
            continue;
        }
        if (auto parent = path_parent(target_path); parent && !parent->empty()) {
            if (auto made = target.make_folders(*parent); !made)
                return fail(made.error().context("mkdir -p " + *parent));
        }
        auto file = target.create_file(target_path);
        if (!file) return fail(file.error().context("create " + target_path));

        auto copied = copy_bounded(entry.get(), **file);
        if (!copied) return fail(copied.error().context("copy zip entry to disk"));
        if (*copied > MAX_FILE_BYTES) {
            (*file)->delete_on_close();
            file->reset();
            return fail("payload entry " + target_path + " exceeds MAX_FILE_BYTES (" + std::to_string(MAX_FILE_BYTES) +
                        " bytes); refusing to extract");
        }
        total = saturating_add(total, *copied);
        if (total > MAX_TOTAL_BYTES)
            return fail("payload decompressed total exceeded MAX_TOTAL_BYTES (" + std::to_string(MAX_TOTAL_BYTES) +
                        " bytes); aborting");
    }
    return {};
}

}  // namespace zelvar
