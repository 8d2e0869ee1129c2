#include "install/install_pipeline.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/payload_signature.h"
#include "core/text.h"
#include "core/time_scale.h"
#include "install/download.h"
#include "install/location.h"
#include "install/registration.h"
#include "install/shortcuts.h"
#include "install/signature.h"
#include "install/stage_swap.h"
#include "install/uninstaller_copy.h"
#include "win/file_io.h"

#ifdef ZELVAR_DEV_BUILD
#include <windows.h>
#endif

namespace zelvar {
namespace {

// Dev builds: ZELVAR_KILL_AT_STEP=<step> ends the process once the named step is done,
// as a crash or a power cut would (the swap's own steps are named in stage_swap.h).
void step_done([[maybe_unused]] std::string_view step) {
#ifdef ZELVAR_DEV_BUILD
    const char* kill_at = std::getenv("ZELVAR_KILL_AT_STEP");
    if (kill_at && step == kill_at) ::TerminateProcess(::GetCurrentProcess(), KILLED_AT_STEP_EXIT_CODE);
#endif
}

Result<std::string> choose_install_dir(const InstallOpts& opts) {
    if (opts.install_dir && !trim(*opts.install_dir).empty()) return validate_install_dir(*opts.install_dir);
    return find_install_dir();
}

struct SignedPayload {
    std::vector<std::uint8_t> bytes;
    std::string signature;
};

Result<SignedPayload> read_payload_file(const std::string& path) {
    auto bytes = win::read_whole_file(path);
    if (!bytes) return fail(std::move(bytes.error()).context("read payload " + path));
    auto signature = read_signature_beside(path);
    if (!signature) return fail(std::move(signature.error()));
    return SignedPayload{std::vector<std::uint8_t>(bytes->begin(), bytes->end()), std::move(*signature)};
}

Result<SignedPayload> download_signed_payload(EventSink* window) {
    auto payload = download_payload(window);
    if (!payload) return fail(std::move(payload.error()));
    auto signature = fetch_signature(payload->url);
    if (!signature) return fail(std::move(signature.error()));
    return SignedPayload{std::move(payload->bytes), std::move(*signature)};
}

}  // namespace

Status install_pipeline(const InstallOpts& opts, EventSink* window) {
    emit_install_progress(window, "Getting ready", 0.02f);
    auto dir = choose_install_dir(opts);
    if (!dir) return fail(std::move(dir.error()));
    const std::string& install_dir = *dir;
    if (auto made = win::create_directories(install_dir); !made)
        return fail(std::move(made.error()).context("create install dir " + install_dir));
    step_done("install-dir-created");

    Result<SignedPayload> payload = fail("no payload");
    if (opts.payload_file) {
        emit_install_progress(window, "Reading the files", 0.4f);
        payload = read_payload_file(*opts.payload_file);
    } else {
        emit_install_progress(window, "Downloading Zelvar", std::nullopt);
        payload = download_signed_payload(window);
    }
    if (!payload) return fail(std::move(payload.error()));
    step_done("payload-read");

    emit_install_progress(window, "Checking the download", 0.8f);
    if (auto ok = verify_payload_signature(payload->bytes, payload->signature); !ok) return ok;
    step_done("signature-checked");

    if (!wait_until_unlocked(install_dir, scaled_seconds(30))) {
        emit_install_progress(window, "Waiting for Zelvar to close", 0.81f);
        if (!wait_until_unlocked(install_dir, scaled_seconds(60))) return fail(std::string(STILL_RUNNING_MESSAGE));
    }
    step_done("files-unlocked");

    emit_install_progress(window, "Unpacking", 0.82f);
    if (auto ok = stage_and_swap(payload->bytes, install_dir); !ok) return ok;
    payload = fail("released");  // the payload's memory goes back before the remaining steps

    emit_install_progress(window, "Adding the uninstaller", 0.88f);
    if (auto ok = copy_self_as_uninstaller(install_dir); !ok)
        return fail(std::move(ok.error()).context("copy installer self"));
    step_done("uninstaller-copied");

    emit_install_progress(window, "Registering Zelvar with Windows", 0.92f);
    const std::string version = installed_version(install_dir);
    if (auto ok = write_uninstall_entry(install_dir, version); !ok)
        return fail(std::move(ok.error()).context("write Add/Remove Programs entry"));
    step_done("uninstall-entry-written");
    if (auto ok = register_url_handler(install_dir); !ok)
        return fail(std::move(ok.error()).context("register zelvar:// URL handler"));
    step_done("url-handler-registered");

    emit_install_progress(window, "Creating shortcuts", 0.97f);
    if (auto ok = create_shortcuts(install_dir, opts.desktop_shortcut); !ok)
        return fail(std::move(ok.error()).context("create shortcuts"));
    step_done("shortcuts-created");

    emit_install_progress(window, "Done", 1.0f);
    return {};
}

}  // namespace zelvar
