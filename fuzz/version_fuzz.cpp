// Version strings and the text helpers they pass through: parse_version and parse_u32
// against a plain model of their grammar, fill_version, UTF-8/UTF-16 conversion, trimming
// and the progress JSON. The rules checked are the helpers' contracts, so a finding is either
// a crash or a helper that disagrees with what its header promises.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/progress.h"
#include "core/text.h"
#include "core/version.h"

using namespace zelvar;

namespace {

[[noreturn]] void broken(const char* rule, std::string_view input) {
    std::fprintf(stderr, "rule broken: %s (input of %zu bytes)\n", rule, input.size());
    std::abort();
}

// The grammar of one number, written independently of the code under test.
std::optional<std::uint32_t> model_u32(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::optional<Version> model_version(std::string_view s) {
    Version v{};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? s.find('.') : std::string_view::npos;
        if (i < 2 && dot == std::string_view::npos) return std::nullopt;
        auto n = model_u32(s.substr(0, dot));
        if (!n) return std::nullopt;
        v[i] = *n;
        s = i < 2 ? s.substr(dot + 1) : std::string_view();
    }
    return v;
}

bool valid_utf8(std::string_view s) {
    std::u16string wide = to_utf16(s);
    return to_utf8(wide) == s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    if (parse_version(input) != model_version(input)) broken("parse_version differs from the grammar", input);
    if (parse_u32(input) != model_u32(input)) broken("parse_u32 differs from the grammar", input);
    if (auto v = parse_version(input)) {
        std::string back = std::to_string((*v)[0]) + "." + std::to_string((*v)[1]) + "." + std::to_string((*v)[2]);
        if (parse_version(back) != v) broken("a version does not read back", input);
    }

    // The input split in two: a URL template and a version text.
    std::size_t cut = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % (input.size() + 1);
    std::string_view templ = input.substr(0, cut), version = input.substr(cut);
    std::string filled = fill_version(templ, version);
    if (templ.find("{version}") == std::string_view::npos && filled != templ)
        broken("a template without {version} changed", input);
    std::size_t count = 0;
    for (std::size_t at = templ.find("{version}"); at != std::string_view::npos; at = templ.find("{version}", at + 9))
        ++count;
    if (filled.size() != templ.size() - 9 * count + version.size() * count) broken("fill_version length", input);

    // Conversions: UTF-16 out of anything, and back unchanged when the input was valid UTF-8.
    std::u16string wide = to_utf16(input);
    std::string narrow = to_utf8(wide);
    if (to_utf16(narrow) != wide) broken("UTF-16 of the repaired text differs", input);
    if (!valid_utf8(narrow)) broken("to_utf8 gave invalid UTF-8", input);
    std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
    std::string from_units = to_utf8(units);
    if (auto strict = to_utf8_strict(units); strict && *strict != from_units) broken("strict and lenient differ", input);

    std::string trimmed = trim(narrow);
    if (trim(trimmed) != trimmed) broken("trim is not idempotent", input);
    std::string json = to_json({narrow, size ? std::optional<float>(static_cast<float>(size) / 7.0f) : std::nullopt});
    if (json.empty() || json.front() != '{' || json.back() != '}') broken("progress JSON is not an object", input);
    (void)quoted_escaped(input);
    return 0;
}
