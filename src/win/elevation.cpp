/*
 * Translates the process token's elevation type into the project's own enum, which runs_elevated()
 * compares with full. Nothing is cached, so each call works the answer out again. In dev builds a
 * setting decides first, and the token is read only when the setting says "token".
 */
#include "win/elevation.h"

#include "core/dev_seams.h"
#include "win/handles.h"

namespace zelvar::win {
namespace {

ElevationType token_elevation_type() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return ElevationType::default_type;
    Handle token(raw);
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    if (!::GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size))
        return ElevationType::default_type;
    switch (type) {
        case TokenElevationTypeFull: return ElevationType::full;
        case TokenElevationTypeLimited: return ElevationType::limited;
        default: return ElevationType::default_type;
    }
}

}  // namespace

ElevationType elevation_type() {
#ifdef ZELVAR_DEV_BUILD
    auto chosen = dev_setting(DevSetting::elevation_type);
    if (!chosen) return ElevationType::default_type;
    if (*chosen == "full") return ElevationType::full;
    if (*chosen == "limited") return ElevationType::limited;
    if (*chosen == "token") return token_elevation_type();
    // An unrecognised value counts as the default, just like an unset one.
    return ElevationType::default_type;
#else
    return token_elevation_type();
#endif
}

bool runs_elevated() { return elevation_type() == ElevationType::full; }

}  // namespace zelvar::win
