#include "install/stage_swap.h"

#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "core/constants.h"
#include "core/log.h"
#include "core/swap_folder_names.h"
#include "core/time_scale.h"
#include "core/win_path.h"
#include "unpack/extract.h"
#include "install/running_processes.h"
#include "win/file_system.h"
#include "win/known_folders.h"
#include "win/security.h"
#include "win/system_error.h"
#include "win/tree_removal.h"
#include "win/unicode.h"
#include "win/long_path.h"
#include "win/module_path.h"

namespace zelvar {
namespace {

using namespace std::chrono_literals;

#ifdef ZELVAR_DEV_BUILD
RenameFault& rename_fault() {
    static RenameFault fault;
    return fault;
}
StepHook& step_hook() {
    static StepHook hook;
    return hook;
}
#endif

void step_done([[maybe_unused]] std::string_view step) {
#ifdef ZELVAR_DEV_BUILD
    if (step_hook()) step_hook()(step);
#endif
    kill_point(step);
}

std::wstring join(const std::wstring& dir, const std::wstring& name) {
    std::wstring out = dir;
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    return out + name;
}

bool rename_once(const std::wstring& from, const std::wstring& to) { return win::move_path(from, to).has_value(); }

// The folder this very process has moved its running image into: it goes once the process has exited.
bool holds_own_image(const std::wstring& folder) {
    auto own = win::own_program_path();
    return own && path_is_inside(win::wide(*own), folder);
}

bool newer(const FILETIME& a, const FILETIME& b) { return ::CompareFileTime(&a, &b) > 0; }

// A backup worth putting back: it holds the application itself, not only what was left
// of it when its removal stopped half-way.
bool holds_application(const std::wstring& folder) { return win::path_exists(join(folder, win::wide(APP_EXE))); }

// Removes the staging and backup folders of earlier runs: only folders named as this
// swap names them, so a user's own "Zelvar.old-0.7.50" is never touched. When a run died
// between its two renames, the install folder is missing (or is the empty folder that
// this run's pipeline has just made) and the old install lives only in its backup: the
// newest backup that holds the application is moved back into place first, and is never
// deleted.
void sweep_leftovers(const std::wstring& parent, const std::string& name, const std::wstring& install) {
    auto listing = win::list_directory(parent);
    if (!listing) return;
    std::vector<const win::DirEntry*> leftovers;
    const win::DirEntry* newest_backup = nullptr;
    for (const auto& e : listing->entries) {
        auto text = win::narrow_strict(e.name);
        if (!text || !e.is_real_directory()) continue;
        auto kind = swap_folder_kind(*text, name);
        if (!kind) continue;
        if (kind == SwapFolderKind::setup_image && holds_own_image(join(parent, e.name))) continue;
        leftovers.push_back(&e);
        if (kind == SwapFolderKind::backup && holds_application(join(parent, e.name)) &&
            (!newest_backup || newer(e.creation_time, newest_backup->creation_time)))
            newest_backup = &e;
    }
    // RemoveDirectoryW removes the folder only while it is empty.
    if (newest_backup && (!win::path_exists(install) || win::remove_directory(install))) {
        // Kept whether or not the move succeeds: it may be the only copy of the install.
        (void)rename_once(join(parent, newest_backup->name), install);
        std::erase(leftovers, newest_backup);
    }
    for (const auto* e : leftovers) remove_tree_best_effort(join(parent, e->name));
}

Status create_staging_dir(const std::wstring& install, const std::wstring& staging) {
    auto profile = win::known_folder_path(FOLDERID_Profile);
    Status made;
    if (profile && path_is_inside(install, win::wide(*profile))) {
        // Inside the profile the staging folder inherits the profile's permissions.
        made = win::create_directories(staging);
    } else {
        made = win::create_private_folder(staging);
    }
    if (!made) return fail(made.error().context("create staging dir " + win::narrow(staging)));
    return {};
}

Status copy_file(const std::wstring& from, const std::wstring& to) {
    if (!::CopyFileExW(win::extended_length_path(from).c_str(), win::extended_length_path(to).c_str(), nullptr, nullptr,
                       nullptr, 0))
        return fail(win::last_os_error().context("copy " + win::narrow(from)));
    return {};
}

// Links are never followed nor copied: what they point at is not the install's.
Status copy_entry(const win::DirEntry& entry, const std::wstring& from, const std::wstring& to) {
    if (entry.is_link()) return {};
    return entry.is_real_directory() ? copy_tree(from, to) : copy_file(from, to);
}

// Copies every top-level entry of the old install that the payload does not ship.
Status preserve_unshipped(const std::wstring& install, const std::wstring& staging) {
    auto listing = win::list_directory(install);
    if (!listing) return fail(listing.error().context("read " + win::narrow(install)));
    for (const auto& e : listing->entries) {
        std::wstring from = join(install, e.name);
        std::wstring to = join(staging, e.name);
        if (win::path_exists(to)) continue;  // the payload's version wins; folders are not merged
        if (auto copied = copy_entry(e, from, to); !copied) return copied;
    }
    if (listing->entry_error) return fail(*listing->entry_error);
    return {};
}

}  // namespace

// A leftover of an earlier run with the same process ID that the sweep could not remove takes
// the plain name, so a numbered form is used instead.
std::string unused_swap_folder(const std::string& parent, const std::string& install_name, SwapFolderKind kind) {
    const auto pid = static_cast<std::uint32_t>(::GetCurrentProcessId());
    for (std::uint32_t attempt = 0;; ++attempt) {
        std::string path = path_join(parent, swap_folder_name(install_name, kind, pid, attempt));
        if (!win::path_exists(win::wide(path))) return path;
    }
}

std::expected<void, std::uint32_t> rename_with_retry(const std::wstring& from, const std::wstring& to) {
    const auto deadline = std::chrono::steady_clock::now() + scaled_duration(15);
    for (;;) {
        DWORD code = ERROR_SUCCESS;
#ifdef ZELVAR_DEV_BUILD
        if (rename_fault()) code = rename_fault()(from, to);
#endif
        if (code == ERROR_SUCCESS) {
            auto moved = win::move_path(from, to);
            if (moved) return {};
            code = moved.error();
        }
        bool held_open = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        if (!held_open || std::chrono::steady_clock::now() >= deadline) return std::unexpected(code);
        std::this_thread::sleep_for(250ms);
    }
}

Error replace_error(std::uint32_t code, std::string_view install_dir) {
    std::string dir(install_dir);
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION)
        return Error::message(
            "Something is holding the Zelvar folder open, so it cannot be replaced. Close Zelvar (check the tray), "
            "close any Explorer window showing " + dir + ", and try again.");
    if (code == ERROR_ACCESS_DENIED)
        return Error::message("[access-denied]: Windows would not let setup replace the Zelvar folder at " + dir +
                              ". Something still has it open. Close Zelvar from the tray and any window showing that "
                              "folder, then try again, or run setup as administrator.");
    return win::os_error(code).context("replace the install at " + dir);
}

Status copy_tree(const std::wstring& src, const std::wstring& dst) {
    if (auto made = win::create_directories(dst); !made) return fail(made.error().context("mkdir " + win::narrow(dst)));
    auto listing = win::list_directory(src);
    if (!listing) return fail(listing.error().context("read " + win::narrow(src)));
    for (const auto& e : listing->entries) {
        if (auto copied = copy_entry(e, join(src, e.name), join(dst, e.name)); !copied) return copied;
    }
    if (listing->entry_error) return fail(*listing->entry_error);
    return {};
}

void remove_tree_best_effort(const std::wstring& path) { win::remove_tree_no_follow(win::narrow(path)); }

Status stage_and_swap(std::span<const std::uint8_t> payload, std::string_view install_dir) {
    auto parent_text = path_parent(install_dir);
    if (!parent_text || parent_text->empty())
        return fail("install directory has no parent: " + std::string(install_dir));

    const std::string name = path_file_name(install_dir).value_or("Zelvar");
    const std::wstring install = win::wide(install_dir);
    const std::wstring parent = win::wide(*parent_text);

    sweep_leftovers(parent, name, install);
    step_done("swept");

    const std::string staging_text = unused_swap_folder(*parent_text, name, SwapFolderKind::staging);
    const std::wstring staging = win::wide(staging_text);
    if (auto made = create_staging_dir(install, staging); !made) return made;
    step_done("staging-created");

    if (auto unpacked = extract_payload(payload, staging_text); !unpacked) {
        remove_tree_best_effort(staging);
        return unpacked;
    }
    step_done("unpacked");

    if (!win::path_exists(install)) {
        if (auto moved = win::move_path(staging, install); !moved)
            return fail(win::os_error(moved.error()).context("move " + staging_text + " into place at " +
                                                             std::string(install_dir)));
        step_done("staging-moved-into-place");
        return {};
    }

    if (auto kept = preserve_unshipped(install, staging); !kept) {
        remove_tree_best_effort(staging);
        return fail(kept.error().context("preserve files the payload does not ship"));
    }
    step_done("preserved");

    if (std::uint64_t ended = end_processes_under(install); ended > 0) {
        write_log_line("[installer] ended " + std::to_string(ended) + " leftover process(es) running from the install");
        std::this_thread::sleep_for(500ms);
    }
    step_done("processes-ended");

    const std::wstring backup = win::wide(unused_swap_folder(*parent_text, name, SwapFolderKind::backup));
    if (auto moved = rename_with_retry(install, backup); !moved) {
        remove_tree_best_effort(staging);
        return fail(replace_error(moved.error(), install_dir));
    }
    step_done("install-moved-to-backup");

    if (auto moved = rename_with_retry(staging, install); !moved) {
        // The same patience as the swap itself: a scanner still busy with the fresh files must
        // not leave the user with no install folder at all.
        (void)rename_with_retry(backup, install);
        remove_tree_best_effort(staging);
        return fail(replace_error(moved.error(), install_dir));
    }
    step_done("staging-moved-into-place");

    remove_tree_best_effort(backup);
    step_done("backup-removed");
    return {};
}

#ifdef ZELVAR_DEV_BUILD
void set_rename_fault_for_tests(RenameFault fault) { rename_fault() = std::move(fault); }
void set_step_hook_for_tests(StepHook hook) { step_hook() = std::move(hook); }
#endif

}  // namespace zelvar
