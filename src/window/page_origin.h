// The private origin the web view loads the embedded page from. Its requests never reach a
// network: the window answers them itself from the embedded content.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvar {

inline constexpr std::string_view PAGE_ORIGIN = "https://zelvar-setup.localhost";

// The path of a URI on the page's origin ("/index.html"), without query and fragment
// ("/" for the bare origin); none for a URI of any other origin.
std::optional<std::string> page_path_of(std::string_view uri);

// Whether a document URI belongs to the page's origin (messages from anything else are ignored).
inline bool is_page_origin(std::string_view uri) { return page_path_of(uri).has_value(); }

// The page's address: the origin and "/index.html".
std::string page_url();

}  // namespace zelvar
