// Test entry point to the uninstall engine, for end-to-end tests under Wine; never shipped.
//   uninstall-probe.exe [--delete-settings] <launch log>
// Runs the uninstall pipeline as the page's command would, prints each progress event as
// "<event> <json>" on standard output, and records every process the engine would start
// (system tools, the consent prompt, the self-delete) as one line in the launch log instead
// of starting it: "<kind>|<program>|<command line>", and for the detached self-delete
// "|<working folder>" after it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/command_line.h"
#include "uninstall/system_tools.h"
#include "uninstall/uninstall_pipeline.h"
#include "win/file_contents.h"
#include "win/unicode.h"

namespace {

class PrintingSink : public zelvar::EventSink {
public:
    zelvar::Status emit(const std::string& event, const std::string& json) override {
        std::printf("%s %s\n", event.c_str(), json.c_str());
        std::fflush(stdout);
        return {};
    }
};

class RecordingLauncher : public zelvar::ToolLauncher {
public:
    explicit RecordingLauncher(std::string path) : path_(std::move(path)) {}
    std::optional<DWORD> run_and_wait(const std::string& program, const std::wstring& line) override {
        record("wait", program, line);
        return 1;  // as if every /query found no task
    }
    void start_detached(const std::string& program, const std::wstring& line, const std::string& working_dir) override {
        record("detached", program, line + L"|" + zelvar::win::wide(working_dir));
    }
    void run_elevated(const std::string& file, const std::wstring& parameters, const std::string& working_dir) override {
        record("runas", file, parameters + L"|" + zelvar::win::wide(working_dir));
    }

private:
    void record(const char* kind, const std::string& program, const std::wstring& line) {
        log_ += std::string(kind) + "|" + program + "|" + zelvar::win::narrow(line) + "\n";
        (void)zelvar::win::write_whole_file(path_, log_);
    }
    std::string path_;
    std::string log_;
};

}  // namespace

int main(int argc, char** argv) {
    bool delete_settings = false;
    std::string log;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--delete-settings") delete_settings = true;
        else log = a;
    }
    if (log.empty()) {
        std::fprintf(stderr, "usage: uninstall-probe [--delete-settings] <launch log>\n");
        return 2;
    }
    RecordingLauncher launcher(log);
    zelvar::set_tool_launcher_for_tests(&launcher);
    PrintingSink sink;
    auto result = zelvar::run_uninstall_pipeline({delete_settings}, &sink);
    std::printf("result %s\n", result ? "ok" : result.error().text().c_str());
    return result ? 0 : 1;
}
