// Turning the verified payload into the installed folder: unpack beside it, carry
// over what the old install holds that the payload does not ship, and swap the
// folders with two renames, rolling the first back if the second fails.
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/swap_folder_names.h"
#include "install/kill_point.h"

namespace zelvar {

// Installs the payload archive at install_dir (an absolute path). On success the
// folder holds the new install and no staging or backup folder remains, apart from
// what the best-effort removal of the backup could not delete.
Status stage_and_swap(std::span<const std::uint8_t> payload, std::string_view install_dir);

// MoveFileExW, retried every 250 ms for up to 15 seconds while the system answers
// 5, 32 or 33 (something holds the folder open); the last error code on failure.
std::expected<void, std::uint32_t> rename_with_retry(const std::wstring& from, const std::wstring& to);

// The user-facing text for a rename of the install folder that failed with code.
Error replace_error(std::uint32_t code, std::string_view install_dir);

// The path of a folder of that kind beside the install folder (parent and install name as
// texts) for this process: the numbered form when a leftover already takes the plain name.
std::string unused_swap_folder(const std::string& parent, const std::string& install_name, SwapFolderKind kind);

// Copies the folder tree; links are skipped, never followed.
Status copy_tree(const std::wstring& src, const std::wstring& dst);

// Deletes as much of the tree as it can, read-only entries included, and ignores every
// failure. Links are removed as links, never followed (also when path itself is one).
void remove_tree_best_effort(const std::wstring& path);

#ifdef ZELVAR_DEV_BUILD
// Tests only. Consulted before every attempt of rename_with_retry: a non-zero code
// fails that attempt with it instead of renaming (Wine never refuses a folder rename
// with 5 or 33).
using RenameFault = std::function<std::uint32_t(const std::wstring& from, const std::wstring& to)>;
void set_rename_fault_for_tests(RenameFault fault);

// Tests only. Called after each named step of stage_and_swap: "swept", "staging-created",
// "unpacked", "preserved", "processes-ended", "install-moved-to-backup",
// "staging-moved-into-place", "backup-removed". ZELVAR_KILL_AT_STEP=<step> in the
// environment ends the process there with KILLED_AT_STEP_EXIT_CODE, as a crash would.
using StepHook = std::function<void(std::string_view step)>;
void set_step_hook_for_tests(StepHook hook);
#endif

}  // namespace zelvar
