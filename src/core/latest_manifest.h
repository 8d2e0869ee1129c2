// latest.json: the newest published setup program and its signature.
#pragma once
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

struct LatestManifest {
    std::string version;    // as written
    std::string signature;  // platforms / windows-x86_64 / signature
};

// Strict: required keys present once each with the right types; unknown keys ignored. Memory
// that runs out while parsing fails with "out of memory".
Result<LatestManifest> parse_latest_manifest(std::string_view json_text);

}  // namespace zelvar
