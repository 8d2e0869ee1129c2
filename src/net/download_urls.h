// Where the download server's files are.
#pragma once
#include <string>

namespace zelvar {

// The server's address, "https://host[:port]", from the build settings. Dev builds let
// ZELVAR_DOWNLOAD_BASE replace it (tests and the demo point it at a loopback server);
// release builds have no such override.
std::string download_base();

// URL templates on that server; "{version}" is filled in with `fill_version`.
std::string payload_url_template();  // .../downloads/zelvar-payload-{version}-x86_64.zip
std::string setup_url_template();    // .../downloads/Zelvar-Setup-{version}.exe
std::string latest_json_url();       // .../downloads/latest.json

}  // namespace zelvar
