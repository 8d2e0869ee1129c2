/*
 * Builds the download addresses on each call from one base. Trailing slashes are stripped from it,
 * so "host//" becomes "host" and the joined path starts with a single slash.
 */
#include "net/download_urls.h"

#include "core/build_settings.h"
#include "core/dev_seams.h"

namespace zelvar {

std::string download_base() {
    std::string base(DOWNLOAD_BASE);
#ifdef ZELVAR_DEV_BUILD
    if (auto value = dev_setting(DevSetting::download_base)) base = *value;
#endif
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
}

std::string payload_url_template() { return download_base() + "/downloads/zelvar-payload-{version}-x86_64.zip"; }
std::string setup_url_template() { return download_base() + "/downloads/Zelvar-Setup-{version}.exe"; }
std::string latest_json_url() { return download_base() + "/downloads/latest.json"; }

}  // namespace zelvar
