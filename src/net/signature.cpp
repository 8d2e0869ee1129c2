/*
 * Fetches a payload's signature text from the name formed by adding ".sig" to its URL or path,
 * under one size limit for both sources. Invalid UTF-8 is replaced in a downloaded body but
 * refused in a file. Neither function checks the signature against the payload.
 */
#include "net/signature.h"

#include "core/constants.h"
#include "core/utf8_check.h"
#include "net/request.h"
#include "win/file_contents.h"

namespace zelvar {

Result<std::string> fetch_signature(const std::string& payload_url) {
    const std::string url = payload_url + ".sig";
    auto body = http_get_whole(
        {.url = url,
         .build_context = "build verification HTTP client",
         .send_context = "fetch signature from " + url,
         .body_context = "read signature response body",
         .judge_status = [&](const HttpResponse& response) -> Status {
             // Setting judge_status replaces the default 4xx and 5xx check, so a final 304 fails
             // here although the default would let it through.
             if (response.status >= 200 && response.status <= 299) return {};
             return fail("signature file missing or unreachable (" + status_text(response.status) + "): " + url +
                         ". The release pipeline must upload `<payload>.zip.sig` alongside the payload \u2014 see "
                         "release.ps1.");
         },
         .max_body_bytes = MAX_SIGNATURE_BYTES,
         .body_too_large = "signature file is larger than 64 KiB"});
    if (!body) return fail(std::move(body.error()));
    return utf8_lossy(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
}

Result<std::string> read_signature_beside(const std::string& payload_path) {
    // The same bound as a downloaded one: whoever wrote the file, nothing past it is read.
    auto file = win::read_file_within(payload_path + ".sig", MAX_SIGNATURE_BYTES);
    // Starts as the size error, which stays only when the file was read but is too large.
    Result<std::string> text = fail("signature file is larger than 64 KiB");
    if (!file) text = fail(std::move(file.error()));
    else if (!file->too_large) text = std::string(file->bytes.begin(), file->bytes.end());
    // An earlier error skips this check, and whichever error results gets the same context below.
    if (text && invalid_utf8_offset(*text)) text = fail("stream did not contain valid UTF-8");
    return with_context(std::move(text), "read signature beside " + payload_path);
}

}  // namespace zelvar
