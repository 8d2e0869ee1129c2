/*
 * Runs an install from choosing the folder to creating the shortcuts, as one line of steps that
 * ends at the first failure. The payload stays in memory from reading until the swap, so the bytes
 * whose signature was checked are the bytes unpacked. The swap waits until the signature is good
 * and the installed files are no longer in use. The uninstaller copy, registry entries and
 * shortcuts come after it because they build on the new folder.
 */
#include "install/install_pipeline.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/constants.h"
#include "core/payload_signature.h"
#include "core/text.h"
#include "core/time_scale.h"
#include "net/download.h"
#include "install/account_check.h"
#include "install/kill_point.h"
#include "install/location.h"
#include "install/own_image_move.h"
#include "install/registration.h"
#include "install/shortcuts.h"
#include "net/signature.h"
#include "install/stage_swap.h"
#include "install/uninstaller_copy.h"
#include "win/file_contents.h"

namespace zelvar {
namespace {

Result<std::string> chosen_install_dir(const InstallOpts& opts) {
    // A registered folder is taken as it stands, without validate_install_dir. Otherwise a blank
    // folder counts as no choice and falls through to registered_install_target.
    if (opts.install_dir && opts.install_dir_is_registered) return *opts.install_dir;
    if (opts.install_dir && !trim(*opts.install_dir).empty()) return validate_install_dir(*opts.install_dir);
    return registered_install_target();
}

// A folder that registration would refuse (a default folder under a profile named "R&M", a
// registered one edited by hand) is refused before anything is fetched or changed.
// An elevated copy acting for another account is refused before the chosen folder is probed.
Result<std::string> choose_install_dir(const InstallOpts& opts) {
    if (auto ok = check_acting_account(opts.install_dir.value_or("")); !ok) return fail(std::move(ok.error()));
    auto dir = chosen_install_dir(opts);
    if (!dir) return dir;
    if (auto ok = check_quoting(*dir); !ok) return fail(std::move(ok.error()));
    // Asked a second time because the folder may now be another one: without opts.install_dir the
    // first call saw only "", and dir came from registered_install_target.
    if (auto ok = check_acting_account(*dir); !ok) return fail(std::move(ok.error()));
    return dir;
}

// Read whole into memory, so its size is judged first: beyond the payload limit nothing is read.
Result<SignedPayload> read_payload_file(const std::string& path) {
    auto file = win::read_file_within(path, MAX_TOTAL_BYTES);
    if (!file) return fail(std::move(file.error()).context("read payload " + path));
    if (file->too_large)
        return fail("payload file " + path + " is larger than 1 GiB (" + std::to_string(MAX_TOTAL_BYTES) +
                    " bytes); refusing to read it");
    auto signature = read_signature_beside(path);
    if (!signature) return fail(std::move(signature.error()));
    return SignedPayload{std::move(file->bytes), std::move(*signature), std::nullopt, ExpectedRelease::payload_file()};
}

}  // namespace

Status install_pipeline(const InstallOpts& opts, EventSink* window) {
    emit_install_progress(window, "Getting ready", 0.02f);
    auto dir = choose_install_dir(opts);
    if (!dir) return fail(std::move(dir.error()));
    // The reference stays valid to the end, because dir is not changed after this.
    const std::string& install_dir = *dir;
    if (auto made = win::create_directories(install_dir); !made)
        return fail(std::move(made.error()).context("create install dir " + install_dir));
    kill_point("install-dir-created");

    Result<SignedPayload> payload = fail("no payload");
    if (opts.payload_file) {
        emit_install_progress(window, "Reading the files", 0.4f);
        payload = read_payload_file(*opts.payload_file);
    } else {
        emit_install_progress(window, "Downloading Zelvar", std::nullopt);
        payload = download_signed_payload(window);
    }
    if (!payload) return fail(std::move(payload.error()));
    kill_point("payload-read");

    emit_install_progress(window, "Checking the download", 0.8f);
    // Has to stay ahead of stage_and_swap: up to here this function has changed nothing in the
    // install folder beyond creating it.
    if (auto ok = verify_signed_payload(*payload); !ok) return ok;
    kill_point("signature-checked");

    // The first wait is silent, and the message appears only when it fails. Together they allow 30
    // + 60 = 90 seconds before scaling; after that the install gives up with nothing unpacked.
    if (!wait_until_unlocked(install_dir, scaled_seconds(30))) {
        emit_install_progress(window, "Waiting for Zelvar to close", 0.81f);
        if (!wait_until_unlocked(install_dir, scaled_seconds(60))) return fail(std::string(STILL_RUNNING_MESSAGE));
    }
    kill_point("files-unlocked");

    emit_install_progress(window, "Unpacking", 0.82f);
    // Put back unless the swap replaced the folder.
    auto own_image = OwnImageMove::out_of(install_dir);
    if (!own_image) return fail(std::move(own_image.error()));
    // On a failure here own_image goes out of scope without keep(), which puts the program's own
    // image back.
    if (auto ok = stage_and_swap(payload->bytes, install_dir); !ok) return ok;
    own_image->keep();
    payload = fail("released");  // the payload's memory goes back before the remaining steps

    emit_install_progress(window, "Adding the uninstaller", 0.88f);
    if (auto ok = copy_self_as_uninstaller(install_dir); !ok)
        return fail(std::move(ok.error()).context("copy installer self"));
    kill_point("uninstaller-copied");

    emit_install_progress(window, "Registering Zelvar with Windows", 0.92f);
    // Asked for after the swap, so that Windows is told the version now in the folder and not the
    // one it replaced.
    const std::string version = installed_version(install_dir);
    if (auto ok = write_uninstall_entry(install_dir, version); !ok)
        return fail(std::move(ok.error()).context("write Add/Remove Programs entry"));
    kill_point("uninstall-entry-written");
    if (auto ok = register_url_handler(install_dir); !ok)
        return fail(std::move(ok.error()).context("register zelvar:// URL handler"));
    kill_point("url-handler-registered");

    emit_install_progress(window, "Creating shortcuts", 0.97f);
    if (auto ok = create_shortcuts(install_dir, opts.desktop_shortcut); !ok)
        return fail(std::move(ok.error()).context("create shortcuts"));
    kill_point("shortcuts-created");

    // Reached only when the steps before have succeeded, so a failed install does not show 1.0
    // from here.
    emit_install_progress(window, "Done", 1.0f);
    return {};
}

}  // namespace zelvar
