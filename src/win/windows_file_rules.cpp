/*
 * Decides whether a path must be refused as in use, and carries out a taskkill command line
 * itself. Both entry points give none at once while the setting is off. A refusal compares the
 * plain path text with the files listed as held and then with the images of running processes. The
 * taskkill side reads the image name and /T from the command line, collects the matching process
 * ids and ends them.
 */
#include "win/windows_file_rules.h"
#ifdef ZELVAR_DEV_BUILD

#include <algorithm>
#include <set>
#include <vector>

#include "core/dev_seams.h"
#include "core/text.h"
#include "core/win_path.h"
#include "win/file_contents.h"
#include "win/handles.h"
#include "win/module_path.h"
#include "win/process_launch.h"
#include "win/process_list.h"
#include "win/unicode.h"

namespace zelvar::win {
namespace {

// The path as images and listings name it: no extended-length prefix.
std::string plain_path(const std::wstring& path) {
    std::wstring_view p = path;
    // The longer prefix is tested first, because the shorter one matches it too:
    // "\\?\UNC\server\share" becomes "\\server\share", and "\\?\C:\Apps" becomes "C:\Apps".
    if (p.starts_with(L"\\\\?\\UNC\\")) return "\\\\" + narrow(p.substr(8));
    if (p.starts_with(L"\\\\?\\")) return narrow(p.substr(4));
    return narrow(p);
}

// A process can still be opened after it has ended, as long as someone holds a handle to it. The
// wait of zero milliseconds tells the two apart: it times out only while the process runs.
bool is_running(DWORD pid) {
    Handle process(::OpenProcess(SYNCHRONIZE, FALSE, pid));
    return process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Where each running image lies now. The system reports the path an image was started from,
// and Wine keeps doing so after the image has been renamed, as this process does with its own
// when it gets out of a folder's way: for this process its own record counts.
bool running_image_path_text_is_at_or_under(const std::string& path) {
    const DWORD self = ::GetCurrentProcessId();
    for (const auto& entry : list_processes()) {
        if (entry.pid == self) {
            auto own = own_program_path();
            if (own && path_text_is_at_or_under(*own, path)) return true;
            continue;
        }
        // A process that cannot be opened, or whose image path cannot be read, counts as not lying
        // under the path.
        Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.pid));
        if (!process) continue;
        auto image = process_image_path(process.get());
        if (image && path_text_is_at_or_under(narrow(*image), path)) return true;
    }
    return false;
}

// Without the setting or a readable list file nothing counts as held. From "412|C:\Apps\a.dll"
// with a CR LF ending, the line feed and then the carriage return are cut, leaving process 412 and
// the path after the first bar. Lines without a bar are skipped, and an entry counts only while
// its process runs.
bool held_file_path_text_is_at_or_under(const std::string& path) {
    auto list_file = dev_setting(DevSetting::held_files);
    if (!list_file) return false;
    auto text = read_whole_file(*list_file);
    if (!text) return false;
    for (std::string_view rest = *text; !rest.empty();) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t bar = line.find('|');
        if (bar == std::string_view::npos) continue;
        const DWORD pid = static_cast<DWORD>(std::strtoul(std::string(line.substr(0, bar)).c_str(), nullptr, 10));
        if (path_text_is_at_or_under(line.substr(bar + 1), path) && is_running(pid)) return true;
    }
    return false;
}

}  // namespace

bool windows_file_rules_on() { return dev_setting(DevSetting::windows_file_rules) == "1"; }

std::optional<DWORD> windows_file_rules_refusal(const std::wstring& path) {
    if (!windows_file_rules_on()) return std::nullopt;
    const std::string plain = plain_path(path);
    if (held_file_path_text_is_at_or_under(plain) || running_image_path_text_is_at_or_under(plain)) return DWORD{ERROR_ACCESS_DENIED};
    return std::nullopt;
}

std::optional<DWORD> taskkill_as_windows(const std::wstring& program, const std::wstring& command_line) {
    if (!windows_file_rules_on()) return std::nullopt;
    auto name = path_file_name(narrow(program));
    if (!name || !equals_ignore_ascii_case(*name, "taskkill.exe")) return std::nullopt;
    const auto args = split_command_line(command_line);
    std::optional<std::string> image;
    bool tree = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string arg = narrow(args[i]);
        if (equals_ignore_ascii_case(arg, "/T")) tree = true;
        if (equals_ignore_ascii_case(arg, "/IM") && i + 1 < args.size()) image = narrow(args[++i]);
    }
    // Only a command line that names an image with /IM is handled here; for others the answer is
    // none.
    if (!image) return std::nullopt;

    const auto all = list_processes();
    std::set<DWORD> doomed;
    for (const auto& e : all)
        if (equals_ignore_ascii_case(narrow(e.exe_name), *image)) doomed.insert(e.pid);
    if (doomed.empty()) return DWORD{128};
    // Descendants by parent-process links, as far as they reach.
    for (bool grew = tree; grew;) {
        // Passes repeat until one adds nothing, because a child may be listed before its parent.
        // With 10 doomed and the list holding 30 (parent 20) before 20 (parent 10), the first pass
        // adds 20, the second 30, and the third ends the loop. Without /T the loop does not run.
        grew = false;
        for (const auto& e : all)
            if (!doomed.contains(e.pid) && doomed.contains(e.parent_pid) && e.pid != 0) grew = doomed.insert(e.pid).second;
    }
    const DWORD self = ::GetCurrentProcessId();
    for (DWORD pid : doomed) {
        // This process is left for the end: ending it here would leave the remaining ones running.
        if (pid == self) continue;
        Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, pid));
        if (process) ::TerminateProcess(process.get(), 1);
    }
    if (doomed.contains(self)) ::TerminateProcess(::GetCurrentProcess(), 1);
    return DWORD{0};
}

}  // namespace zelvar::win
#endif
