/*
 * Unpacks the embedded CA bundle in a function-local static: concurrent first callers wait for one
 * decode, and a failed result is kept too.
 */
#include "net/ca_bundle.h"

#include <optional>
#include <string>

#include "net/ca_bundle_data.h"
#include "core/embedded_brotli.h"

namespace zelvar {

Result<std::string_view> ca_bundle_pem() {
    static const std::optional<std::string> pem =
        decode_embedded_brotli(ca_bundle_data::STORED, ca_bundle_data::PEM_SIZE);
    if (!pem) return fail("the embedded CA bundle is damaged");
    return std::string_view(*pem);
}

}  // namespace zelvar
