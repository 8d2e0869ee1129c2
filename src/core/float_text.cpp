// std::to_chars for floating types would do, but it links the tables of every floating type
// (about 75 KB); this finds the digits through the C library's correctly rounded conversions.
#include "core/float_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelvar {
namespace {

// A positive decimal: significant digits (no leading zero) times ten to exponent, the
// exponent being that of the first digit, as in d.ddd × 10^exponent.
struct Decimal {
    std::string digits;
    int exponent = 0;
};

// value's digits rounded to count significant digits.
Decimal rounded(float value, int count) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*e", count - 1, static_cast<double>(value));
    Decimal d;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.') d.digits += *p;
    d.exponent = std::atoi(p + 1);
    return d;
}

// The decimal one unit in its last digit away (step +1 or -1); none when that changes the
// digit count (a shorter text was already tried).
bool step_last_digit(Decimal& d, int step) {
    std::string& s = d.digits;
    int i = static_cast<int>(s.size()) - 1;
    if (step > 0) {
        for (; i >= 0 && s[i] == '9'; --i) s[i] = '0';
        if (i < 0) return false;
        ++s[i];
    } else {
        for (; i >= 0 && s[i] == '0'; --i) s[i] = '9';
        if (i < 0 || (i == 0 && s[0] == '1' && s.size() > 1)) return false;
        --s[i];
    }
    return true;
}

bool reads_back(const Decimal& d, float value) {
    const std::string text = d.digits + "e" + std::to_string(d.exponent - static_cast<int>(d.digits.size()) + 1);
    return std::strtof(text.c_str(), nullptr) == value;
}

// The fewest digits that read back; of p digits, the correctly rounded ones are nearest,
// and only when they miss (next to a power of two, where the gap below is half the gap
// above) can a neighbour read back instead.
Decimal shortest_digits(float value) {
    for (int count = 1;; ++count) {
        Decimal d = rounded(value, count);
        if (reads_back(d, value)) return d;
        for (int step : {+1, -1}) {
            Decimal n = d;
            if (step_last_digit(n, step) && reads_back(n, value)) return n;
        }
    }
}

// Fixed notation as printf writes it with just enough fraction digits: an integer is
// written whole and exact, not as its shortest digits padded with zeros.
std::string fixed_text(const Decimal& d, float value) {
    const int count = static_cast<int>(d.digits.size());
    if (d.exponent < 0) return "0." + std::string(-d.exponent - 1, '0') + d.digits;
    if (d.exponent + 1 >= count) {
        char text[48];
        std::snprintf(text, sizeof text, "%.0f", static_cast<double>(value));
        return text;
    }
    return d.digits.substr(0, d.exponent + 1) + "." + d.digits.substr(d.exponent + 1);
}

std::string scientific_text(const Decimal& d) {
    std::string out = d.digits.substr(0, 1);
    if (d.digits.size() > 1) out += "." + d.digits.substr(1);
    const int e = std::abs(d.exponent);
    out += d.exponent < 0 ? "e-" : "e+";
    if (e < 10) out += '0';
    return out + std::to_string(e);
}

}  // namespace

std::string shortest_float_text(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    const std::string sign = std::signbit(value) ? "-" : "";
    if (std::isinf(value)) return sign + "inf";
    if (value == 0) return sign + "0";
    const float magnitude = std::fabs(value);
    const Decimal d = shortest_digits(magnitude);
    std::string fixed = fixed_text(d, magnitude), scientific = scientific_text(d);
    return sign + (scientific.size() < fixed.size() ? scientific : fixed);
}

}  // namespace zelvar
