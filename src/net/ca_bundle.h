// The root certificates that HTTPS trusts.
#pragma once
#include <string_view>

#include "core/error.h"

namespace zelvar {

// The bundle as PEM text, unpacked once on first use and kept for the life of the process
// (TLS handles borrow it without a copy).
Result<std::string_view> ca_bundle_pem();

}  // namespace zelvar
