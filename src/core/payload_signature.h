// The check that a payload (or a setup program) is the publisher's: bytes against the text of
// a signature file, with the public key built into the program, and the release the
// signature's trusted comment names against the one expected (core/release_binding.h).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "core/build_settings.h"
#include "core/error.h"
#include "core/minisign.h"
#include "core/release_binding.h"

namespace zelvar {

// The signature text is a minisign signature, or the whole of one encoded in base64 once more.
// No side effects; any thread.
Status verify_payload_signature(std::span<const std::uint8_t> bytes, std::string_view signature_text,
                                const ExpectedRelease& release, std::string_view public_key = SIGNING_PUBLIC_KEY);

// The same check, given the bytes' BLAKE2b-512 taken while they arrived (see minisign::verify).
Status verify_payload_signature(std::span<const std::uint8_t> bytes, const minisign::Digest& blake2b,
                                std::string_view signature_text, const ExpectedRelease& release,
                                std::string_view public_key = SIGNING_PUBLIC_KEY);

}  // namespace zelvar
