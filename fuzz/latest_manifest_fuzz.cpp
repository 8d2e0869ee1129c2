// latest.json as the server might send it: the strict reader, then what the update check
// does with an accepted document (the version compared, the setup URL filled in).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/constants.h"
#include "core/latest_manifest.h"
#include "core/text.h"
#include "core/version.h"

using namespace zelvar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = parse_latest_manifest(text);
    if (!manifest) {
        if (manifest.error().text().empty()) std::abort();  // a refusal always says why
        return 0;
    }
    auto version = parse_version(manifest->version);
    auto ours = parse_version(SETUP_VERSION);
    if (!ours) std::abort();
    if (version) (void)(*version > *ours);
    std::string url = fill_version("/downloads/Zelvar-Setup-{version}.exe", manifest->version);
    if (url.size() != std::string_view("/downloads/Zelvar-Setup-.exe").size() + manifest->version.size()) {
        std::fprintf(stderr, "fill_version lost or added text\n");
        std::abort();
    }
    return 0;
}
