// Fetching the payload, the ZIP archive of the application build that belongs to this setup
// program's version, into memory under the size limit.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/progress.h"

namespace zelvar {

struct DownloadedPayload {
    std::vector<std::uint8_t> bytes;
    std::string url;  // as requested (before redirects): the signature lies at url + ".sig"
};

// Reports "Downloading Zelvar" at most once per 16 ms while bytes arrive. Blocks its thread.
Result<DownloadedPayload> download_payload(EventSink* window);

// A payload with the text of its signature file, not yet checked.
struct SignedPayload {
    std::vector<std::uint8_t> bytes;
    std::string signature;
};
// The payload, then its signature from beside it on the server.
Result<SignedPayload> download_signed_payload(EventSink* window);

}  // namespace zelvar
