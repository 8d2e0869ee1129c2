/*
 * Looks for a newer setup program, downloads and verifies it in memory, then stages it in a new
 * temporary folder and starts it in place of this one. The outcome of check_for_newer_setup is
 * passed to hand_over, which turns a failure into a log line and a false result, so that the
 * running setup program carries on by itself. The installer's bytes reach the disk only after
 * their signature has been checked.
 */
#include "update/update_check.h"

#include <chrono>

#include "core/constants.h"
#include "core/latest_manifest.h"
#include "core/log.h"
#include "core/payload_signature.h"
#include "core/text.h"
#include "core/time_scale.h"
#include "core/version.h"
#include "core/win_path.h"
#include "net/download_urls.h"
#include "net/request.h"
#include "win/elevation.h"
#include "win/file_contents.h"
#include "win/path_hold.h"
#include "win/process_launch.h"
#include "win/run_temp_dir.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// The whole body, within a total time limit (scaled in dev builds).
Result<std::vector<std::uint8_t>> fetch_whole(double limit_seconds, HttpRequest request) {
    // The limit passes through a double, so a scaled value keeps its fraction until it is cut to
    // whole milliseconds: 8 s unscaled becomes 8000 ms.
    request.options.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(scaled_seconds(limit_seconds)));
    return http_get_whole(request);
}

}  // namespace

UpdateCheckOutcome check_for_newer_setup() {
    auto manifest_bytes = fetch_whole(8, {.url = latest_json_url(),
                                          .send_context = "fetch latest.json",
                                          .body_context = "read latest.json",
                                          .error_status_context = "latest.json returned an error status",
                                          .max_body_bytes = MAX_LATEST_JSON_BYTES,
                                          .body_too_large = "latest.json is larger than 1 MiB"});
    if (!manifest_bytes) return fail(std::move(manifest_bytes.error()));
    auto manifest = parse_latest_manifest(
        std::string_view(reinterpret_cast<const char*>(manifest_bytes->data()), manifest_bytes->size()));
    if (!manifest) return fail(std::move(manifest.error()).context("parse latest.json"));

    auto current = parse_version(SETUP_VERSION);
    auto latest = parse_version(manifest->version);
    // A version that cannot be parsed counts as nothing to compare and not as a failure. An equal
    // or older one ends here too, so this path never goes back a version: 0.7.55 against 0.7.55
    // downloads nothing.
    if (!current || !latest || !(*latest > *current)) return std::optional<NewerSetup>{};

    const std::string url = fill_version(setup_url_template(), manifest->version);
    auto installer = fetch_whole(120, {.url = url,
                                       .send_context = "GET " + url,
                                       .body_context = "read installer body",
                                       .error_status_context = "non-2xx for " + url,
                                       .max_body_bytes = MAX_SETUP_PROGRAM_BYTES,
                                       .body_too_large = "the installer named by latest.json is larger than 256 MiB"});
    if (!installer) return fail(std::move(installer.error()));
    // The check gets the manifest's version as well as the bytes, because the signature has to fit
    // the release that was asked for. It must come before the return, since hand_over runs these
    // bytes without checking the signature again.
    if (auto ok = verify_payload_signature(*installer, manifest->signature,
                                           ExpectedRelease::setup_program(manifest->version));
        !ok)
        return fail(std::move(ok.error()).context("the installer named by latest.json failed its signature check"));
    return std::optional<NewerSetup>{NewerSetup{manifest->version, std::move(*installer)}};
}

// Returns true only once the new process has started. After the folder exists, each failure
// removes it again; on success it stays, because the new program is running from it.
bool hand_over(const UpdateCheckOutcome& outcome, const CommandLine& cmd) {
    if (!outcome) {
        write_log_line("[installer] staying on " + std::string(SETUP_VERSION) + ": " + outcome.error().text());
        return false;
    }
    if (!outcome->has_value()) return false;
    const NewerSetup& newer = **outcome;

    auto folder = make_run_temp_dir(SELF_UPDATE_TEMP_PREFIX);
    if (!folder) {
        write_log_line("[installer] could not stage the newer installer: " + folder.error().text());
        return false;
    }
    // An elevated copy holds the folder and the program from before the check of what was
    // written until the new process has started from it.
    const bool elevated = win::runs_elevated();
    // Declared outside the elevated branch so that it outlives it and lasts until the release
    // after the start. Without elevation it stays empty.
    win::PathHold hold;
    if (elevated)
        if (auto held = hold.hold_folder(*folder); !held) {
            write_log_line("[installer] could not stage the newer installer: " + held.error().text());
            remove_run_temp_dir(*folder);
            return false;
        }
    const std::string program = path_join(*folder, "Zelvar-Setup-" + newer.version + ".exe");
    std::string_view bytes(reinterpret_cast<const char*>(newer.installer.data()), newer.installer.size());
    Status written = win::write_whole_file(program, bytes);
    // Both steps share one status, so a failed write and a file that does not match the bytes in
    // memory end in the same clean-up.
    if (written && elevated) written = hold.hold_file_as_written(program, newer.installer);
    if (!written) {
        write_log_line("[installer] could not stage " + program + ": " + written.error().text());
        // The hold keeps the folder from being swapped, so it has to end before the folder can be
        // removed.
        hold.release();
        remove_run_temp_dir(*folder);
        return false;
    }
    // Every argument arrives exactly as given, then the flag that ends the chain after one hop.
    std::vector<std::wstring> args;
    // Starts at 1 because entry 0 is the program itself. A run with one argument therefore passes
    // on two: that argument and the flag.
    for (std::size_t i = 1; i < cmd.args().size(); ++i) args.push_back(win::wide(cmd.args()[i]));
    args.push_back(L"--no-self-update");
    auto started = win::start_process(win::wide(program), args, {.creation_flags = 0});
    hold.release();  // the new process has its image
    if (!started) {
        write_log_line("[installer] could not start " + program + ": " + started.error().text());
        remove_run_temp_dir(*folder);
        return false;
    }
    write_log_line("[installer] " + std::string(SETUP_VERSION) + " superseded by " + newer.version + ", handed over");
    return true;
}

}  // namespace zelvar
