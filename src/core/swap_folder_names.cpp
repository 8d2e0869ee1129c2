/*
 * Builds the names of the swap's folders and recognises them again. Both directions take their
 * markers from suffix_of, so they cannot drift apart. Recognition insists on numbers spelt as
 * std::to_string spells them, which keeps folders with merely similar names out.
 */
#include "core/swap_folder_names.h"

namespace zelvar {
namespace {

constexpr std::string_view STAGING_SUFFIX = ".new-";
constexpr std::string_view BACKUP_SUFFIX = ".old-";
constexpr std::string_view SETUP_IMAGE_SUFFIX = ".run-";

constexpr std::string_view suffix_of(SwapFolderKind kind) {
    switch (kind) {
        case SwapFolderKind::staging: return STAGING_SUFFIX;
        case SwapFolderKind::backup: return BACKUP_SUFFIX;
        case SwapFolderKind::setup_image: return SETUP_IMAGE_SUFFIX;
    }
    return {};
}

// A number as std::to_string writes it: digits, and no leading zero unless it is "0".
bool is_decimal_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "<pid>" or "<pid>-<attempt>", attempt from 1.
bool is_id_suffix(std::string_view text) {
    std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return is_decimal_number(text);
    // Split at the first dash: "12-3" gives 12 and 3, while "12-3-4" leaves "3-4", which is no
    // number. "12-0" is refused because attempt 0 is written without a dash.
    std::string_view attempt = text.substr(dash + 1);
    return is_decimal_number(text.substr(0, dash)) && is_decimal_number(attempt) && attempt != "0";
}

}  // namespace

std::string swap_folder_name(std::string_view install_name, SwapFolderKind kind, std::uint32_t pid,
                             std::uint32_t attempt) {
    std::string out(install_name);
    out += suffix_of(kind);
    out += std::to_string(pid);
    if (attempt > 0) out += "-" + std::to_string(attempt);
    return out;
}

std::optional<SwapFolderKind> swap_folder_kind(std::string_view entry_name, std::string_view install_name) {
    // An exact, case-sensitive comparison. The install folder's own name leaves an empty rest,
    // which matches no suffix.
    if (!entry_name.starts_with(install_name)) return std::nullopt;
    std::string_view rest = entry_name.substr(install_name.size());
    for (auto kind : {SwapFolderKind::staging, SwapFolderKind::backup, SwapFolderKind::setup_image}) {
        const std::string_view suffix = suffix_of(kind);
        if (rest.starts_with(suffix) && is_id_suffix(rest.substr(suffix.size()))) return kind;
    }
    return std::nullopt;
}

}  // namespace zelvar
