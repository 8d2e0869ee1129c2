// Fetching the payload, the ZIP archive of the application build that belongs to this setup
// program's version, into memory under the size limit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/minisign.h"
#include "core/progress.h"
#include "core/release_binding.h"

namespace zelvar {

struct DownloadedPayload {
    std::vector<std::uint8_t> bytes;
    std::string url;  // as requested (before redirects): the signature lies at url + ".sig"
    minisign::Digest blake2b;  // of the bytes, taken chunk by chunk as they arrived
};

// Reports "Downloading Zelvar" at most once per 16 ms while bytes arrive. Blocks its thread.
Result<DownloadedPayload> download_payload(EventSink* window);

// A payload with the text of its signature file, not yet checked.
struct SignedPayload {
    std::vector<std::uint8_t> bytes;
    std::string signature;
    std::optional<minisign::Digest> blake2b;  // when taken while the bytes arrived
    ExpectedRelease release;                  // what the signature may name
};
// The payload, then its signature from beside it on the server; the signature must not name
// another release than this setup program's payload at that URL.
Result<SignedPayload> download_signed_payload(EventSink* window);

// The signature check of a payload (core/payload_signature.h), with the digest taken during
// the download when there is one.
Status verify_signed_payload(const SignedPayload& payload);

}  // namespace zelvar
