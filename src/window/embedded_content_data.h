// The compiled-in page files, generated at build time by ui/scripts/embed.mjs.
#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace zelvar::embedded {

struct EmbeddedFile {
    std::string_view path;       // "/index.html", "/assets/..."
    std::string_view mime_type;
    const unsigned char* stored;  // Brotli stream
    std::size_t stored_size;
    std::size_t served_size;      // size after decompression
};

extern const std::span<const EmbeddedFile> FILES;
// The page's policy with the inline style's hash filled in; "{bridge-source}" and "{nonce}" remain.
extern const std::string_view POLICY_TEMPLATE;
// Stands for the per-load nonce in the inline style element of "/index.html".
extern const std::string_view STYLE_NONCE_PLACEHOLDER;

}  // namespace zelvar::embedded
