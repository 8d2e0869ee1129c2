// Unpacking the payload archive into a folder, under hard limits.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// Unpacks the ZIP archive held in payload into dest (an existing, empty folder), straight
// from memory, on every hardware thread, each through one fixed buffer; the tree and the error
// are those of unpacking entry after entry, also on a disk that runs short, and no more than
// MAX_TOTAL_BYTES plus one file is on disk at any time. Refuses more than MAX_ENTRIES entries,
// any name with a colon past its drive prefix (a file stream) and any name Windows reserves for
// a device (all before writing anything), and any Unix symbolic link; skips entries whose names
// would land outside dest; stops a file at MAX_FILE_BYTES and the whole at MAX_TOTAL_BYTES;
// checks every entry's CRC-32. On failure dest may hold a partial tree: cleaning it up is the
// caller's task. workers: at most that many threads (0: one per hardware thread; 1: entry after
// entry on the calling thread).
Status extract_payload(std::span<const std::uint8_t> payload, std::string_view dest, unsigned workers = 0);

}  // namespace zelvar
