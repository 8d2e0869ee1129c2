// Host build: the settings from the C runtime's environment.
#include <cstdlib>

#include "core/dev_seams.h"

namespace zelvar {

std::optional<std::string> dev_setting(DevSetting setting) {
    const char* value = std::getenv(std::string(dev_setting_name(setting)).c_str());
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

}  // namespace zelvar
