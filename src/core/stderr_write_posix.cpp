// Host build: standard error through write(2).
#include <unistd.h>

#include "core/stderr_write.h"

namespace zelvar {
void write_to_stderr(std::string_view bytes) {
    [[maybe_unused]] auto n = ::write(2, bytes.data(), bytes.size());
}
}  // namespace zelvar
