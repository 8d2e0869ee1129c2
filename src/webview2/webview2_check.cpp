/*
 * Finds out from the registry whether the WebView2 runtime is present and, when it is not, runs
 * the embedded bootstrapper silently. The bytes pass a digest check, are staged in a new temporary
 * folder, run to their end and are removed again; then the registry is asked once more. The inner
 * steps hand failures back as a Status, and ensure alone shows them to the user, so one failure
 * gives one message box. Elevation changes both halves: which registrations count, and whether the
 * staged file is held.
 */
#include "webview2/webview2_check.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/constants.h"
#include "core/sha256.h"
#include "core/text.h"
#include "core/win_path.h"
#include "webview2/embedded_bootstrapper.h"
#include "webview2/message_box.h"
#include "win/elevation.h"
#include "win/handles.h"
#include "win/path_hold.h"
#include "win/process_launch.h"
#include "win/registry.h"
#include "win/run_temp_dir.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// "exit code: 1603", or "exit code: 0x80070005" when the code's highest bit is set.
std::string bootstrapper_exit_status(DWORD code) {
    // The longest text in either form, such as "exit code: 4294967295", has 21 characters and fits
    // with its terminator.
    char buf[32];
    if (code & 0x8000'0000u) std::snprintf(buf, sizeof buf, "exit code: 0x%lx", static_cast<unsigned long>(code));
    else std::snprintf(buf, sizeof buf, "exit code: %lu", static_cast<unsigned long>(code));
    return buf;
}

// The digest is checked before anything touches the disk.
Status check_integrity(std::span<const unsigned char> bytes, std::string_view expected_sha256) {
    std::string actual = sha256_hex(bytes);
    // Spaces or a line break around the expected digest and the case of its letters do not matter.
    std::string expected = trim(expected_sha256);
    if (equals_ignore_ascii_case(expected, actual)) return {};
    return fail("Embedded WebView2 bootstrapper failed integrity check. Expected SHA-256 " + expected + ", got " +
                actual + ". Refusing to execute.");
}

Status write_new_file(const std::string& path, std::span<const unsigned char> bytes) {
    // CREATE_NEW fails if the name is already taken, so the bytes never go into a file that
    // someone else put there. Share mode 0 keeps others from opening it during the write.
    win::Handle file(::CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return fail(win::last_os_error());
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so the bytes go out in pieces of at most 1 MiB: 2.5 MiB
        // needs three writes when each is complete.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) return fail(win::last_os_error());
        // A write that succeeds with no bytes would keep this loop going forever.
        if (written == 0) return fail(win::os_error(ERROR_WRITE_FAULT));
        // Moves on by what was really written, so a short write goes on where it stopped.
        done += written;
    }
    return {};
}

// An elevated copy holds the folder and the file from before the check of what was written
// until the bootstrapper has ended, so that nothing can swap them.
Status stage_bootstrapper(const std::string& dir, const std::string& path, std::span<const unsigned char> bytes,
                          win::PathHold& hold) {
    const bool elevated = win::runs_elevated();
    if (elevated)
        if (auto held = hold.hold_folder(dir); !held) return held;
    if (auto written = write_new_file(path, bytes); !written) return written;
    // write_new_file has closed its exclusive handle by now, so the file can be opened again and
    // compared with the bytes in memory. On failure the caller releases the hold and removes the
    // folder.
    if (elevated) return hold.hold_file_as_written(path, bytes);
    return {};
}

Status run_bootstrapper(const std::string& path) {
    // The current folder is inherited: the temporary folder that start-up chose.
    auto process = win::start_process(win::wide(path), {L"/silent", L"/install"}, {CREATE_NO_WINDOW, nullptr});
    if (!process) return fail(std::move(process.error()).context("Could not run bootstrapper"));
    // It downloads and installs the runtime, which can take minutes: no time limit.
    auto code = win::wait_for_exit(process->get(), INFINITE);
    if (!code) return fail(std::move(code.error()).context("Could not run bootstrapper"));
    // Any code other than 0 is a failure. The text ends up in the message box, so it also tells
    // the user how to go on by hand.
    if (**code != 0)
        return fail("Edge WebView2 bootstrapper failed with " + bootstrapper_exit_status(**code) +
                    ". You can install it manually from " + std::string(WEBVIEW2_DOWNLOAD_LINK) + " and re-run setup.");
    return {};
}

Status install_runtime(std::span<const unsigned char> bootstrapper, std::string_view expected_sha256) {
    if (auto ok = check_integrity(bootstrapper, expected_sha256); !ok) return ok;

    auto dir = make_run_temp_dir(WEBVIEW2_TEMP_PREFIX);
    if (!dir) return fail(std::move(dir.error()));
    std::string staged = path_join(*dir, STAGED_BOOTSTRAPPER_NAME);
    // Lives here and not in stage_bootstrapper, because it must last until the bootstrapper has
    // ended. Both ways out release it before the folder is removed.
    win::PathHold hold;
    if (auto written = stage_bootstrapper(*dir, staged, bootstrapper, hold); !written) {
        hold.release();
        remove_run_temp_dir(*dir);
        return fail(std::move(written.error()).context("Could not stage bootstrapper at " + staged));
    }
    // The result is kept and looked at after the clean-up, so a failed run leaves no staged file
    // behind either.
    Status ran = run_bootstrapper(staged);
    hold.release();
    remove_run_temp_dir(*dir);
    if (!ran) return ran;

    // Exit code 0 alone does not prove that the runtime is there. This asks by the same rule as
    // the first look, so an elevated run needs a per-machine registration.
    if (!webview2_installed())
        return fail("Edge WebView2 bootstrapper reported success but the runtime is still not detected.");
    return {};
}

Status ensure(std::span<const unsigned char> bootstrapper, std::string_view expected_sha256) {
    if (webview2_installed()) return {};
    Status installed = install_runtime(bootstrapper, expected_sha256);
    if (!installed) show_webview2_failure(installed.error().text());
    return installed;
}

}  // namespace

std::vector<std::string> webview2_registered_versions() {
    std::vector<std::string> versions;
    const bool per_machine_only = win::runs_elevated();
    for (const auto& [root, prefix] : WEBVIEW2_REGISTRY_ROOTS) {
        if (per_machine_only && root != HKEY_LOCAL_MACHINE) continue;
        auto version = win::read_string_value(root, std::wstring(prefix) + std::wstring(WEBVIEW2_CLIENT_PATH), L"pv");
        if (version && !version->empty() && *version != "0.0.0.0") versions.push_back(std::move(*version));
    }
    return versions;
}

bool webview2_installed() { return !webview2_registered_versions().empty(); }

Status ensure_webview2() { return ensure(EMBEDDED_BOOTSTRAPPER, EMBEDDED_BOOTSTRAPPER_SHA256); }

#ifdef ZELVAR_DEV_BUILD
Status ensure_webview2_using(std::span<const unsigned char> bootstrapper, std::string_view expected_sha256) {
    return ensure(bootstrapper, expected_sha256);
}
#endif

void show_webview2_failure(std::string_view error) {
    show_message_box(PRODUCT_NAME,
                     "Zelvar Setup needs the Microsoft Edge WebView2 Runtime.\n\n" + std::string(error),
                     MB_ICONERROR);
}

}  // namespace zelvar
