/*
 * Holds the release named in a trusted comment against the expected one. A comment in the release
 * tool's form is judged by kind and version; failing that, the first "file:" field is judged by
 * its file name, and a comment with neither passes. An empty optional in ExpectedRelease loosens
 * the matching test.
 */
#include "core/release_binding.h"

#include "core/text.h"

namespace zelvar {
namespace {

constexpr std::string_view PAYLOAD_PREFIX = "zelvar payload ";
constexpr std::string_view SETUP_PREFIX = "zelvar setup ";
constexpr std::string_view FILE_FIELD = "file:";

// The file name of the first tab-separated "file:" field, as minisign writes by default.
std::optional<std::string_view> file_field(std::string_view comment) {
    for (;;) {
        // Without a tab, substr takes the whole rest, so the last field needs no special case.
        // "timestamp:1\tfile:a.zip" gives "timestamp:1" in the first round and returns "a.zip" in
        // the second.
        const std::size_t tab = comment.find('\t');
        std::string_view field = comment.substr(0, tab);
        if (field.starts_with(FILE_FIELD)) return field.substr(FILE_FIELD.size());
        if (tab == std::string_view::npos) return std::nullopt;
        comment.remove_prefix(tab + 1);
    }
}

// A program, not an archive: what a payload file's signature may never name.
bool names_a_program(std::string_view file_name) {
    // The size is tested first, as size() - 4 would wrap around for a shorter name.
    return file_name.size() >= 4 && equals_ignore_ascii_case(file_name.substr(file_name.size() - 4), ".exe");
}

Status another_release(std::string_view named) {
    return fail("The signature names another release (" + std::string(named) + ")");
}

}  // namespace

ExpectedRelease ExpectedRelease::downloaded_payload(std::string_view version, std::string_view url) {
    return {Kind::payload, std::string(version), std::string(url_file_name(url))};
}

ExpectedRelease ExpectedRelease::payload_file() { return {Kind::payload, std::nullopt, std::nullopt}; }

ExpectedRelease ExpectedRelease::setup_program(std::string_view version) {
    return {Kind::setup_program, std::string(version), "Zelvar-Setup-" + std::string(version) + ".exe"};
}

Status check_named_release(std::string_view trusted_comment, const ExpectedRelease& expected) {
    for (auto [prefix, kind] : {std::pair{PAYLOAD_PREFIX, ExpectedRelease::Kind::payload},
                                std::pair{SETUP_PREFIX, ExpectedRelease::Kind::setup_program}}) {
        if (!trusted_comment.starts_with(prefix)) continue;
        const std::string_view version = trusted_comment.substr(prefix.size());
        // The kind counts even when any version will do: payload_file() accepts "zelvar payload
        // 0.8.0" but not "zelvar setup 0.8.0". The version is the whole rest of the comment, so
        // trailing text makes it differ.
        if (kind != expected.kind || (expected.version && version != *expected.version))
            return another_release(trusted_comment);
        return {};
    }
    if (auto name = file_field(trusted_comment)) {
        const bool fits = expected.file_name ? *name == *expected.file_name : !names_a_program(*name);
        if (!fits) return another_release(*name);
    }
    return {};
}

std::string_view url_file_name(std::string_view url) {
    // Cut first, because a query may hold a "/" of its own: "/a/b.zip?x=/c" must give "b.zip", not
    // "c".
    url = url.substr(0, url.find_first_of("?#"));
    if (auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
        const std::size_t path = url.find('/');
        // A URL with a host but no path has no file name; without this the host would be taken for
        // one.
        url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
    }
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

}  // namespace zelvar
