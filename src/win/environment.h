// Reading this process's environment.
#pragma once
#include <optional>
#include <string>

namespace zelvar::win {

// The variable's value; none when it is unset, empty or longer than 2047 characters.
std::optional<std::wstring> environment_variable(const wchar_t* name);

}  // namespace zelvar::win
