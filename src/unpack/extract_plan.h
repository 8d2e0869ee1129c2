// The plan of what each entry of a payload archive becomes. Everything that can be
// judged from the central directory and the local headers is judged here, in entry order,
// before any file is written. Free of Win32 so that it can be fuzzed on any host.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

struct zip;

namespace zelvar {

struct PlannedEntry {
    enum class Kind { skipped, folder, file };
    Kind kind = Kind::skipped;
    std::string relative;     // the safe relative path, as written (folders and files)
    std::string target_path;  // dest joined with it
    // The unpacked size the central directory declares (files); what is read may differ.
    std::uint64_t declared_size = 0;
};

struct ExtractPlan {
    // In central-directory order, index for index, up to (not including) a refused entry.
    std::vector<PlannedEntry> entries;
    // The refused entry's error, when one is: it stands once every entry before it is written.
    std::optional<Error> refusal;
};

// The entry count limit, then each entry in order: it opens, its method is one the payload is
// made with, its stored record matches the reader's, it is not a link; then where it goes.
// Names are read from the stored records (see entry_name_text). An entry whose name holds a
// colon past any drive prefix (a file stream), or that would go to a name Windows reserves for
// a device, fails the plan itself, so nothing at all is written.
Result<ExtractPlan> plan_extraction(zip* archive, std::span<const std::uint8_t> payload, std::string_view dest);

// A folder below dest that entries need, spelled as the first of them (by index) that needs it.
struct NeededFolder {
    std::string path;
    std::size_t first_entry = 0;
};

// The folders the plan needs when its entries can be written in any order and give the tree
// that writing them one after the other gives: no two entries reach the same path (with
// Windows' letter case), no file stands where a folder goes, and every name is plain ASCII
// without ".", "..", empty, "~" or ":" components and without a trailing dot or space (names
// a file system may alias). In entry order, parents first. None otherwise: such a plan is
// written one entry at a time.
std::optional<std::vector<NeededFolder>> independent_layout(const ExtractPlan& plan, std::string_view dest);

}  // namespace zelvar
