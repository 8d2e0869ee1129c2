// The setup page's files, carried inside the program Brotli-compressed and served by path.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace zelvar {

// What one load of the page needs from the host that serves it.
struct PageLoad {
    // Admits the page's inline style element for this load: base64 text, made fresh for each
    // load (new_style_nonce); empty means embedded_asset makes one.
    std::string nonce;
    // The scheme and origin through which the page reaches the command bridge, added to
    // default-src (for example "http://127.0.0.1:49152"); empty adds nothing.
    std::string bridge_source;
};

struct EmbeddedAsset {
    std::string mime_type;
    std::string bytes;                    // decompressed
    std::string content_security_policy;  // set for "/index.html" only
};

// The file at `path` ("/index.html", "/assets/index-....js"): exact, case-sensitive, without
// query or fragment. None when no such file is embedded; an error only when the embedded data
// cannot be decompressed or the load's nonce or bridge source is not usable.
Result<std::optional<EmbeddedAsset>> embedded_asset(std::string_view path, const PageLoad& load = {});

// Every embedded path, "/index.html" first.
std::vector<std::string> embedded_paths();

// 16 random bytes from the system's generator, as base64.
Result<std::string> new_style_nonce();

}  // namespace zelvar
