// The CA bundle as built into the program: Brotli-compressed PEM text, generated at build
// time by cmake/embed_ca_bundle.cmake from the bundle the build names.
#pragma once
#include <cstddef>
#include <span>

namespace zelvar::ca_bundle_data {

extern const std::span<const unsigned char> STORED;
extern const std::size_t PEM_SIZE;  // size after decompression

}  // namespace zelvar::ca_bundle_data
