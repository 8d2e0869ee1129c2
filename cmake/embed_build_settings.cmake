# Writes the build settings as a C++ source. Run with -DOUTPUT -DSIGNING_PUBLIC_KEY -DDOWNLOAD_BASE.
file(WRITE "${OUTPUT}.tmp" "// Generated from the build settings; do not edit.
#include \"core/build_settings.h\"

namespace zelvar {

const std::string_view SIGNING_PUBLIC_KEY = \"${SIGNING_PUBLIC_KEY}\";
const std::string_view DOWNLOAD_BASE = \"${DOWNLOAD_BASE}\";

}  // namespace zelvar
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
