// Values fixed when the program is built (see cmake/build_settings.cmake).
#pragma once
#include <string_view>

namespace zelvar {

// The publisher's minisign public key: the base64 text of "Ed", the key id and the Ed25519 key.
extern const std::string_view SIGNING_PUBLIC_KEY;
// The download server's address, "https://host[:port]", without a trailing slash.
extern const std::string_view DOWNLOAD_BASE;

}  // namespace zelvar
