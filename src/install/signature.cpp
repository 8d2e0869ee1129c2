#include "install/signature.h"

#include <windows.h>

#include "core/utf8_check.h"
#include "install/http_client.h"
#include "win/handles.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

Result<std::string> read_whole_file(const std::string& path) {
    win::Handle file(::CreateFileW(win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::last_os_error());
    std::string bytes;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return fail(win::last_os_error());
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

}  // namespace

Result<std::string> fetch_signature(const std::string& payload_url) {
    const std::string url = payload_url + ".sig";
    auto client = HttpClient::build();
    if (!client) return fail(std::move(client.error()).context("build verification HTTP client"));

    std::string body;
    CallbackHandler handler;
    handler.response = [&](const HttpResponse& response) -> Status {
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
    if (!got) {
        switch (got.error().stage) {
            case HttpStage::send: return fail(std::move(got.error().error).context("fetch signature from " + url));
            case HttpStage::body: return fail(std::move(got.error().error).context("read signature response body"));
            case HttpStage::handler: return fail(std::move(got.error().error));
        }
    }
    return utf8_lossy(body);
}

Result<std::string> read_signature_beside(const std::string& payload_path) {
    auto bytes = read_whole_file(payload_path + ".sig");
    if (bytes && invalid_utf8_offset(*bytes)) bytes = fail("stream did not contain valid UTF-8");
    return with_context(std::move(bytes), "read signature beside " + payload_path);
}

}  // namespace zelvar
