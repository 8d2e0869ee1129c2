/*
 * Gets the text of a payload's signature, from the web or from disk, by adding ".sig" to the
 * payload's own location. Whether the signature matches is not judged here. Invalid UTF-8 in the
 * file is an error, while a download is passed through utf8_lossy instead.
 */
#include "install/signature.h"

#include "core/utf8_check.h"
#include "install/http_client.h"
#include "win/file_io.h"

namespace zelvar {

Result<std::string> fetch_signature(const std::string& payload_url) {
    const std::string url = payload_url + ".sig";
    auto client = HttpClient::build();
    if (!client) return fail(std::move(client.error()).context("build verification HTTP client"));

    std::string body;
    CallbackHandler handler;
    handler.response = [&](const HttpResponse& response) -> Status {
        // An error page must not pass for a signature, so a status such as 404 becomes an error.
        if (response.status >= 200 && response.status <= 299) return {};
        return fail("signature file missing or unreachable (" + status_text(response.status) + "): " + url +
                    ". The release pipeline must upload `<payload>.zip.sig` alongside the payload \u2014 see "
                    "release.ps1.");
    };
    handler.body_chunk = [&](std::span<const std::uint8_t> chunk) -> Status {
        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
    };
    auto got = client->get(url, handler);
    if (!got) return fail(std::move(got.error()).in_context("fetch signature from " + url, "read signature response body"));
    // Converted only once the body is complete, as a chunk may end in the middle of a character.
    return utf8_lossy(body);
}

Result<std::string> read_signature_beside(const std::string& payload_path) {
    auto bytes = win::read_whole_file(payload_path + ".sig");
    if (bytes && invalid_utf8_offset(*bytes)) bytes = fail("stream did not contain valid UTF-8");
    return with_context(std::move(bytes), "read signature beside " + payload_path);
}

}  // namespace zelvar
