/*
 * Downloads the payload into memory, fetches its signature and checks the one against the other.
 * PayloadReceiver is the handler for the request: the response head sets the expected total and
 * reserves memory, then each chunk is counted, stored and perhaps reported. Downloading does not
 * verify anything, so a SignedPayload has to go through verify_signed_payload before its bytes are
 * used.
 */
#include "net/download.h"

#include <chrono>

#include "core/constants.h"
#include "core/payload_signature.h"
#include "core/text.h"
#include "net/download_urls.h"
#include "net/payload_buffer.h"
#include "net/request.h"
#include "net/signature.h"

namespace zelvar {
namespace {

constexpr auto REPORT_INTERVAL = std::chrono::milliseconds(16);
const std::string STAGE = "Downloading Zelvar";

class PayloadReceiver : public ResponseHandler {
public:
    explicit PayloadReceiver(EventSink* window) : window_(window) {}

    Status on_response(const HttpResponse& response) override {
        total_ = response.content_length;
        // Refuses an oversized payload before any memory is reserved for it. A response without a
        // length passes here and is held to the limit chunk by chunk.
        if (total_ && *total_ > MAX_TOTAL_BYTES)
            return fail("payload Content-Length (" + std::to_string(*total_) + " bytes) exceeds MAX_TOTAL_BYTES (" +
                        std::to_string(MAX_TOTAL_BYTES) + " bytes); refusing to download");
        if (total_)
            if (auto reserved = bytes_.reserve(*total_); !reserved) return reserved;
        last_report_ = std::chrono::steady_clock::now();
        return {};
    }

    Status on_body_chunk(std::span<const std::uint8_t> chunk) override {
        received_ += chunk.size();
        // Counted and checked before the append, so the buffer never grows past the limit even
        // when the declared length was wrong or absent.
        if (received_ > MAX_TOTAL_BYTES)
            return fail("payload exceeded MAX_TOTAL_BYTES (" + std::to_string(MAX_TOTAL_BYTES) +
                        " bytes) mid-stream; aborting");
        if (auto appended = bytes_.append(chunk); !appended) return appended;
        auto now = std::chrono::steady_clock::now();
        if (now - last_report_ >= REPORT_INTERVAL) {
            last_report_ = now;
            emit_install_progress(window_, STAGE, fraction());
        }
        return {};
    }

    PayloadBuffer::Received take() { return bytes_.take(); }

private:
    // 0.05 to 0.8 over the download, in single precision; the ratio is taken first so that the
    // last byte lands exactly on 0.8, where the signature check's report begins.
    std::optional<float> fraction() const {
        if (!total_) return std::nullopt;
        // An empty payload would divide 0 by 0, hence the 1. With 100 of 200 bytes received the
        // result is 0.05 + 0.75 * 0.5 = 0.425.
        float total = *total_ == 0 ? 1.0f : static_cast<float>(*total_);
        return 0.05f + 0.75f * (static_cast<float>(received_) / total);
    }

    EventSink* window_;
    std::optional<std::uint64_t> total_;
    std::uint64_t received_ = 0;
    PayloadBuffer bytes_;  // with the digest of exactly the bytes kept, so the check needs no second pass
    std::chrono::steady_clock::time_point last_report_;
};

}  // namespace

Result<DownloadedPayload> download_payload(EventSink* window) {
    const std::string url = fill_version(payload_url_template(), SETUP_VERSION);
    PayloadReceiver receiver(window);
    auto got = http_get({.url = url,
                         .send_context = "GET " + url,
                         .body_context = "read response chunk",
                         .error_status_context = "non-2xx for " + url},
                        receiver);
    if (!got) return fail(std::move(got.error()));
    // Taken only after the request succeeded, so a partial payload never leaves this function.
    auto received = receiver.take();
    return DownloadedPayload{std::move(received.bytes), url, received.blake2b};
}

Result<SignedPayload> download_signed_payload(EventSink* window) {
    auto payload = download_payload(window);
    if (!payload) return fail(std::move(payload.error()));
    auto signature = fetch_signature(payload->url);
    if (!signature) return fail(std::move(signature.error()));
    // Only the bytes are moved out of the payload; its digest and URL are still read in the same
    // initializer.
    return SignedPayload{std::move(payload->bytes), std::move(*signature), payload->blake2b,
                         ExpectedRelease::downloaded_payload(SETUP_VERSION, payload->url)};
}

Status verify_signed_payload(const SignedPayload& payload) {
    // Without a digest from the download, the overload that takes only the bytes is used.
    if (payload.blake2b)
        return verify_payload_signature(payload.bytes, *payload.blake2b, payload.signature, payload.release);
    return verify_payload_signature(payload.bytes, payload.signature, payload.release);
}

}  // namespace zelvar
