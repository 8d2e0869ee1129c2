// Helpers shared by the engine tests that run under Wine.
#pragma once
#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/progress.h"
#include "win/handles.h"

namespace zelvar::test {

// A fresh, empty folder under the prefix's temporary folder; removed at destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const;

private:
    std::string path_;
};

// Folder of the test executable (C:\zt\bin): the stand-in programs lie beside it.
std::string test_bin_dir();

void write_file(const std::string& path, std::string_view bytes);
// Sets an environment variable of this process (children inherit it) and restores its
// earlier value, or its absence, at destruction.
class ScopedEnv {
public:
    ScopedEnv(std::wstring name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_;
    std::optional<std::wstring> saved_;
};

// No single allocation of more than `bytes` succeeds while it lives (core/test_memory_limit.h).
class ScopedMemoryLimit {
public:
    explicit ScopedMemoryLimit(std::size_t bytes);
    ~ScopedMemoryLimit();
    ScopedMemoryLimit(const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator=(const ScopedMemoryLimit&) = delete;
};

// The folder held open without delete sharing, so that it cannot be renamed or removed
// while the handle lives (an invalid handle when it cannot be opened).
win::Handle hold_folder(const std::string& dir);

// Records every event as "<event> <payload>", from any thread; every emit fails with
// `fail_with` when it is set.
class EventLines : public EventSink {
public:
    Status emit(const std::string& event, const std::string& payload) override;
    std::vector<std::string> sent() const;  // a copy
    std::optional<std::string> fail_with;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
};

// Whether the key exists under HKEY_CURRENT_USER.
bool user_key_exists(const std::wstring& subkey);

// The whole file, or `missing` when it cannot be opened.
std::string read_text(const std::string& path, std::string_view missing = "");
// The names in a folder (none when it cannot be listed).
std::set<std::string> names_in(const std::string& dir);
bool path_exists(const std::string& path);
void make_dir(const std::string& path);
// Removes a folder tree that the test made (plain files and folders only).
void remove_tree(const std::string& path);

// A process started by the test; ended and closed at destruction.
class RunningProcess {
public:
    RunningProcess(const std::string& exe, const std::string& args = {});
    ~RunningProcess();
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    bool started() const { return info_.hProcess != nullptr; }
    DWORD id() const { return info_.dwProcessId; }
    // Waits for the process to exit by itself; false on timeout.
    bool wait(DWORD timeout_ms) const { return ::WaitForSingleObject(info_.hProcess, timeout_ms) == WAIT_OBJECT_0; }
    void end();

private:
    PROCESS_INFORMATION info_{};
};

// Collects every log line written while it lives.
class LogLines {
public:
    LogLines();
    ~LogLines();
    std::vector<std::string> lines() const;

private:
    struct Store {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    LogCapture previous_;
    std::shared_ptr<Store> store_;
};

}  // namespace zelvar::test
