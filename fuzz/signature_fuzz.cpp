// Signature files against a payload, in both forms (minisign text, and base64 of it), through
// the same check the install runs with the built-in key. The input is the signature text,
// then a NUL byte, then the payload bytes (no NUL: a fixed payload). Besides finding crashes,
// it holds the check to two rules: a signature is accepted only for the bytes it was made
// over (flipping a payload byte must fail), and the base64 form of a text is judged exactly
// as the text itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base64.h"
#include "core/minisign.h"
#include "core/payload_signature.h"
#include "core/text.h"
#include "core/utf8_check.h"

using namespace zelvar;

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "signature rule broken: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view text = input;
    std::vector<std::uint8_t> payload;
    if (auto nul = input.find('\0'); nul != std::string_view::npos) {
        text = input.substr(0, nul);
        payload.assign(data + nul + 1, data + size);
    } else {
        static constexpr std::string_view fixed = "zelvar payload\n";
        payload.assign(fixed.begin(), fixed.end());
    }

    // The parsers on their own, on the raw text.
    (void)minisign::parse_signature(text);
    (void)minisign::decode_public_key(text);
    // (The decoder, like minisign's, accepts non-zero padding bits, so text and encoding may
    // differ; the bytes may not.)
    if (auto decoded = decode_base64(text)) {
        std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
        auto again = decode_base64(encode_base64(bytes));
        if (!again || *again != *decoded) broken("base64 does not read back what it wrote");
    }

    // The payload this setup program downloads, so that named releases are judged too.
    const ExpectedRelease release = ExpectedRelease::downloaded_payload(
        "0.7.55", "https://localhost/downloads/zelvar-payload-0.7.55-x86_64.zip");
    auto verdict = verify_payload_signature(payload, text, release);
    if (verdict) {
        if (payload.empty()) return 0;
        std::vector<std::uint8_t> changed = payload;
        changed[changed.size() / 2] ^= 0x01;
        if (verify_payload_signature(changed, text, release)) broken("a changed payload passed");
    }

    // The base64 form of a minisign text (the other form a .sig may take) is judged the same.
    // Signature files reach the check as UTF-8 text (read strictly from disk, repaired from
    // the network), so only UTF-8 texts are compared.
    std::string trimmed = trim(text);
    if (trimmed.starts_with("untrusted comment:") && !invalid_utf8_offset(trimmed)) {
        auto wrapped = verify_payload_signature(payload, encode_base64(trimmed), release);
        if (wrapped.has_value() != verdict.has_value()) broken("the base64 form judged differently");
    }
    return 0;
}
