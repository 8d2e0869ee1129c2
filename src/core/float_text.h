// Single-precision numbers as the shortest decimal text that reads back to the same value.
#pragma once
#include <string>

namespace zelvar {

// The text std::to_chars(value) writes: the fewest significant digits that read back to
// value (the nearest such digits when several do), in fixed or scientific notation,
// whichever is shorter (fixed on a tie); "nan", "inf" and "-inf" as they are.
std::string shortest_float_text(float value);

}  // namespace zelvar
