/*
 * Builds the download addresses from one base, cut of trailing slashes so that each path joins
 * with a single slash.
 */
#include "install/download_urls.h"

#include <windows.h>

#include "core/build_settings.h"
#include "win/unicode.h"

namespace zelvar {

std::string download_base() {
    std::string base(DOWNLOAD_BASE);
#ifdef ZELVAR_DEV_BUILD
    wchar_t value[2048];
    DWORD n = ::GetEnvironmentVariableW(L"ZELVAR_DOWNLOAD_BASE", value, 2048);
    // A length of 0, or of 2048 and more (too long for the buffer), keeps the built-in base.
    if (n > 0 && n < 2048) base = win::narrow(std::wstring_view(value, n));
#endif
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string payload_url_template() { return download_base() + "/downloads/zelvar-payload-{version}-x86_64.zip"; }
std::string setup_url_template() { return download_base() + "/downloads/Zelvar-Setup-{version}.exe"; }
std::string latest_json_url() { return download_base() + "/downloads/latest.json"; }

}  // namespace zelvar
