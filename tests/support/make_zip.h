// Builds small ZIP payloads in memory for tests (libzip's writer).
#pragma once
#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zelvar::test {

// name -> contents; a name ending in "/" is a folder entry.
using ZipFiles = std::vector<std::pair<std::string, std::string>>;

// Writes the archive into a growing memory buffer and reads that buffer back; entries keep the
// order of `files`.
inline std::vector<std::uint8_t> make_zip(const ZipFiles& files) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!out) throw std::runtime_error("zip source");
    // zip_close gives up the archive's reference to the buffer. This extra one keeps it readable
    // afterwards, until zip_source_free below.
    zip_source_keep(out);
    zip_t* archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip open");
    for (const auto& [name, data] : files) {
        // zip_dir_add appends the slash itself, so "docs/" is passed as "docs" and stored as
        // "docs/".
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(archive, name.substr(0, name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8) < 0)
                throw std::runtime_error("zip dir " + name);
            continue;
        }
        // The source keeps a pointer: the strings outlive zip_close below.
        zip_source_t* src = zip_source_buffer(archive, data.data(), data.size(), 0);
        // A successful zip_file_add takes ownership of the source; after a failure it is still
        // ours to free, and freeing null does nothing.
        if (!src || zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            throw std::runtime_error("zip add " + name);
        }
    }
    // libzip reads the sources and writes the entries only at close, so the buffer can be read
    // back only after this.
    if (zip_close(archive) < 0) throw std::runtime_error("zip close");
    std::vector<std::uint8_t> bytes;
    zip_stat_t st;
    if (zip_source_stat(out, &st) < 0 || zip_source_open(out) < 0) throw std::runtime_error("zip read back");
    bytes.resize(st.size);
    // A read error gives -1 and a short read a smaller count; the size check below catches both.
    zip_int64_t n = zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    if (n != static_cast<zip_int64_t>(bytes.size())) throw std::runtime_error("zip read back size");
    return bytes;
}

}  // namespace zelvar::test
