/*
 * Decodes a Brotli stream into a string allocated at its expected size.
 */
#include "core/embedded_brotli.h"

#include <cstdint>

#include <brotli/decode.h>

namespace zelvar {

std::optional<std::string> decode_embedded_brotli(std::span<const unsigned char> stored, std::size_t decoded_size) {
    std::string out(decoded_size, '\0');
    // Goes in as the room available and comes back as the bytes written, which exposes a stream
    // that ends short.
    std::size_t decoded = out.size();
    const auto result = BrotliDecoderDecompress(stored.size(), stored.data(), &decoded,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != decoded_size) return std::nullopt;
    return out;
}

}  // namespace zelvar
