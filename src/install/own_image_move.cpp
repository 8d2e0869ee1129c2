/*
 * Renames the running program's image into a new folder beside the install folder, and back again
 * unless the caller keeps the move. The object holds both paths from a successful move until
 * keep() or a move construction empties it, so a single owner can undo the rename. An empty object
 * does nothing on destruction.
 */
#include "install/own_image_move.h"

#include "core/after_exit.h"
#include "core/win_path.h"
#include "install/running_processes.h"
#include "install/stage_swap.h"
#include "win/file_system.h"
#include "win/module_path.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {

Result<OwnImageMove> OwnImageMove::out_of(std::string_view install_dir) {
    auto own = win::own_program_path();
    if (!own) return fail(std::move(own.error()).context("get path of the running setup program"));
    if (!path_is_inside(win::wide(*own), win::wide(install_dir))) return OwnImageMove(std::nullopt);

    auto parent = path_parent(install_dir);
    auto image_name = path_file_name(*own);
    // Without a parent there is no place beside the folder; that is reported as nothing moved, not
    // as an error.
    if (!parent || !image_name) return OwnImageMove(std::nullopt);
    const std::string folder =
        unused_swap_folder(*parent, path_file_name(install_dir).value_or("Zelvar"), SwapFolderKind::setup_image);
    const std::string context = "move the running setup program out of " + std::string(install_dir);
    if (auto made = win::create_directories(win::wide(folder)); !made)
        return fail(std::move(made.error()).context(context));
    const std::string to = path_join(folder, *image_name);
    if (auto moved = win::move_path(win::wide(*own), win::wide(to)); !moved) {
        (void)win::remove_directory(win::wide(folder));
        return fail(win::os_error(moved.error()).context(context));
    }
    win::note_own_image_moved(to);
    remove_after_exit(folder);
    return OwnImageMove(Moved{*own, to});
}

// A plain move would leave the source optional engaged, and its destructor would then try to
// rename the image back too.
OwnImageMove::OwnImageMove(OwnImageMove&& other) noexcept : moved_(std::exchange(other.moved_, std::nullopt)) {}

OwnImageMove::~OwnImageMove() {
    if (!moved_) return;
    // Only onto a free name: whatever took the name meanwhile is not ours to replace.
    if (win::move_path(win::wide(moved_->to), win::wide(moved_->from))) win::note_own_image_moved({});
}

void OwnImageMove::keep() { moved_.reset(); }

}  // namespace zelvar
