/*
 * Separates the page's own URIs from foreign ones by a case-sensitive prefix test, then cuts out
 * the path.
 */
#include "window/page_origin.h"

namespace zelvar {

std::optional<std::string> page_path_of(std::string_view uri) {
    if (!uri.starts_with(PAGE_ORIGIN)) return std::nullopt;
    std::string_view rest = uri.substr(PAGE_ORIGIN.size());
    // "https://zelvar-setup.localhost.example/" or "...localhost:8080/" is another origin.
    if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') return std::nullopt;
    // Without '?' or '#' the whole rest stays; "/a.js?v=1" gives "/a.js".
    std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    if (path.empty()) return std::string("/");
    return std::string(path);
}

std::string page_url() { return std::string(PAGE_ORIGIN) + "/index.html"; }

}  // namespace zelvar
