# Writes the build settings as a C++ source: the CA bundle becomes a byte array, so nothing
# lies beside the executable. Run with -DOUTPUT -DCA_BUNDLE -DSIGNING_PUBLIC_KEY -DDOWNLOAD_BASE.
file(READ "${CA_BUNDLE}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
string(REPEAT "0x..," 16 _row)  # CMake's regular expressions have no {n} counts
string(REGEX REPLACE "(${_row})" "\\1\n    " _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the build settings; do not edit.
#include \"core/build_settings.h\"

namespace zelvar {
namespace {
// ${CA_BUNDLE}, ${_size} bytes, followed by a terminating zero.
const unsigned char ca_bundle[] = {
    ${_bytes}0x00};
}  // namespace

const std::string_view SIGNING_PUBLIC_KEY = \"${SIGNING_PUBLIC_KEY}\";
const std::string_view CA_BUNDLE_PEM(reinterpret_cast<const char*>(ca_bundle), ${_size});
const std::string_view DOWNLOAD_BASE = \"${DOWNLOAD_BASE}\";

}  // namespace zelvar
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
