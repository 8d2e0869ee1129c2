// Whether this process runs with an administrator's elevated token, split from the
// user's own by User Account Control: the one case in which the program must trust
// nothing that the user's unelevated programs can write.
#pragma once
#include <windows.h>

namespace zelvar::win {

// TOKEN_ELEVATION_TYPE: default (no split token: UAC off, the built-in Administrator, a
// service or a standard user), full (an administrator who consented to elevation) or
// limited (the unelevated half of an administrator's split token).
enum class ElevationType { default_type, full, limited };

// This process's token's TokenElevationType; default when it cannot be read.
// Dev builds take it from ZELVAR_ELEVATION_TYPE (default when unset, "token" reads the real
// token): Wine hands every process a full token that no consent produced.
ElevationType elevation_type();

// Elevated through a consent prompt: the elevation type is full.
bool runs_elevated();

}  // namespace zelvar::win
