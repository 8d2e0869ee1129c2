// The platform's single write to standard error (one call per line; errors ignored).
#pragma once
#include <string_view>

namespace zelvar {
void write_to_stderr(std::string_view bytes);
}
