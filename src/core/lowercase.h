// Unicode lower-casing for comparing paths without regard to letter case.
#pragma once
#include <string>
#include <string_view>

namespace zelvar {

// Every code point replaced by its Unicode lower-case form, including the one
// unconditional mapping to two code points (U+0130 becomes "i" + U+0307).
// Invalid UTF-8 becomes U+FFFD. The final-sigma context rule is not applied:
// its only user compares a folder with a path that continues with "\", where it
// cannot change the answer.
std::string unicode_lowercase(std::string_view utf8);

}  // namespace zelvar
