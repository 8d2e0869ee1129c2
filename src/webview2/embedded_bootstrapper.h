// The WebView2 bootstrapper carried inside the setup program: Microsoft's in release
// builds, the project's stand-in in dev builds. The bytes live in read-only data of
// the executable (a source generated at build time), never in a file beside it.
#pragma once
#include <span>
#include <string_view>

namespace zelvar {

extern const std::span<const unsigned char> EMBEDDED_BOOTSTRAPPER;
// The SHA-256 digest the bytes must have, as 64 hexadecimal digits.
extern const std::string_view EMBEDDED_BOOTSTRAPPER_SHA256;

}  // namespace zelvar
