// What a signature says it was made for. A minisign signature covers its trusted comment, and
// the release tool names the release there ("zelvar payload 0.7.55", "zelvar setup 0.7.56"), as
// minisign's default comment names the signed file ("timestamp:...\tfile:NAME..."). Held
// against the release being installed or started, that name keeps an older file that was
// signed with the same key from passing for this one.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

// The release that signed bytes must be, when their signature names one.
struct ExpectedRelease {
    enum class Kind { payload, setup_program };
    Kind kind = Kind::payload;
    // What "zelvar payload V" / "zelvar setup V" must give as V; none: any version.
    std::optional<std::string> version;
    // What a "file:" field must name; none: any name that is not a setup program's.
    std::optional<std::string> file_name;

    // The payload this setup program downloads: its own version, and the file of the URL.
    static ExpectedRelease downloaded_payload(std::string_view version, std::string_view url);
    // A payload file that the application chose, often of a newer release: any version, but a payload.
    static ExpectedRelease payload_file();
    // The newer setup program announced by latest.json with this version.
    static ExpectedRelease setup_program(std::string_view version);
};

// Success when the trusted comment names no release (free text) or names the expected one;
// otherwise "The signature names another release (X)", X being the whole comment in the release
// tool's form, or the file name of minisign's "file:" field.
Status check_named_release(std::string_view trusted_comment, const ExpectedRelease& expected);

// The last segment of a URL's path: what comes after its last "/", before any "?" or "#".
std::string_view url_file_name(std::string_view url);

}  // namespace zelvar
