// The signature text that belongs to a payload, from the download server or from disk, and
// the check of bytes against it (core/payload_signature.h).
#pragma once
#include <string>

#include "core/error.h"
#include "core/payload_signature.h"

namespace zelvar {

// GETs payload_url + ".sig" (the URL as requested, not where a redirect led) and returns its
// body as text, invalid UTF-8 replaced by U+FFFD. Blocks its thread.
Result<std::string> fetch_signature(const std::string& payload_url);

// Reads payload_path + ".sig", which must be UTF-8 text.
Result<std::string> read_signature_beside(const std::string& payload_path);

}  // namespace zelvar
