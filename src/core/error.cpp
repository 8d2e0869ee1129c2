/*
 * Joins an error's chain front to back, as in "load: denied".
 */
#include "core/error.h"

namespace zelvar {

std::string Error::text() const {
    std::string out;
    for (const auto& part : chain_) {
        if (!out.empty()) out += ": ";
        out += part;
    }
    return out;
}

}  // namespace zelvar
