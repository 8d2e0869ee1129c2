/*
 * Sets up the files, processes and process-wide state that tests need, and takes them away again
 * through destructors. Paths and text come in as narrow strings and are widened at each Win32
 * call. A failure while preparing a folder or opening a file for writing throws, while cleanup and
 * queries report nothing or fall back to a plain answer. The memory limit, the environment and the
 * log capture belong to the whole process, so the objects that change them affect every thread,
 * and overlapping ones must end in reverse order.
 */
#include "support/test_support.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "core/test_memory_limit.h"
#include "core/win_path.h"
#include "win/file_contents.h"
#include "win/file_system.h"
#include "win/handles.h"
#include "win/known_folders.h"
#include "win/unicode.h"

namespace zelvar::test {

ScopedMemoryLimit::ScopedMemoryLimit(std::size_t bytes) { set_test_memory_limit_for_tests(bytes); }
// Lifts the limit altogether instead of returning to an earlier one, so an inner instance also
// ends the limit of an outer one.
ScopedMemoryLimit::~ScopedMemoryLimit() { set_test_memory_limit_for_tests(std::nullopt); }

// The process id keeps parallel test programs apart and the counter keeps folders within one
// program apart: process 812 gets "zt-812-0", then "zt-812-1".
ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    auto temp = win::temp_folder();
    if (!temp) throw std::runtime_error("no temp folder");
    path_ = path_join(win::narrow(*temp), "zt-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                              std::to_string(counter++));
    // Process ids are reused, so an earlier run may have left this name behind. make_dir accepts
    // an existing folder, so this removal is what makes it empty.
    remove_tree(path_);
    make_dir(path_);
}

ScratchDir::~ScratchDir() { remove_tree(path_); }

std::string ScratchDir::operator/(std::string_view name) const { return path_join(path_, name); }

// A null module means the running executable. The cut drops the last backslash too:
// "C:\zt\bin\a.exe" gives "C:\zt\bin".
std::string test_bin_dir() {
    wchar_t self[1024];
    DWORD n = ::GetModuleFileNameW(nullptr, self, 1024);
    std::string path = win::narrow(std::wstring_view(self, n));
    return path.substr(0, path.find_last_of('\\'));
}

// Replaces the earlier contents completely. The parent folder must exist, and share mode 0 makes
// the open fail while someone else holds the file.
void write_file(const std::string& path, std::string_view bytes) {
    HANDLE f = ::CreateFileW(win::wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(f);
}

namespace {

std::optional<std::wstring> environment_variable(const wchar_t* name) {
    wchar_t buffer[2048];
    const DWORD n = ::GetEnvironmentVariableW(name, buffer, 2048);
    // Zero comes back for an unset variable and for an empty one. A result of 2048 or more is the
    // size needed, and the buffer then holds no value.
    if (n == 0 || n >= 2048) return std::nullopt;
    return std::wstring(buffer, n);
}

}  // namespace

// name_ is declared before saved_, so it is ready when the old value is looked up, and that lookup
// comes before the body overwrites the variable.
ScopedEnv::ScopedEnv(std::wstring name, const std::string& value)
    : name_(std::move(name)), saved_(environment_variable(name_.c_str())) {
    ::SetEnvironmentVariableW(name_.c_str(), win::wide(value).c_str());
}

ScopedEnv::~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), saved_ ? saved_->c_str() : nullptr); }

win::Handle hold_folder(const std::string& dir) {
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    return win::Handle(::CreateFileW(win::wide(dir).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Records first and fails second, so a test also sees the events whose emit was refused.
Status EventLines::emit(const std::string& event, const std::string& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back(event + " " + payload);
    if (fail_with) return fail(*fail_with);
    return {};
}

std::vector<std::string> EventLines::sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// Any failure to open counts as absent, including a key that denies reading.
bool user_key_exists(const std::wstring& subkey) {
    win::RegKey key;
    return ::RegOpenKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

std::string read_text(const std::string& path, std::string_view missing) {
    auto bytes = win::read_whole_file(path);
    return bytes ? std::move(*bytes) : std::string(missing);
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> out;
    if (auto listing = win::list_directory(win::wide(dir)))
        for (const auto& e : listing->entries) out.insert(win::narrow(e.name));
    return out;
}

bool path_exists(const std::string& path) {
    return ::GetFileAttributesW(win::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void make_dir(const std::string& path) {
    // Creates only the last level, so the parent must exist.
    if (!::CreateDirectoryW(win::wide(path).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        throw std::runtime_error("cannot create " + path);
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. Failures are ignored: a
// file still held open stays, and so do the folders above it.
void remove_tree(const std::string& path) {
    std::wstring w = win::wide(path);
    DWORD attrs = ::GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return;
    // Test folders hold no links; refuse to walk into one all the same.
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return;
    // DeleteFileW refuses a read-only file, so the attributes are reset first.
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(w.c_str());
        return;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((w + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Following "." would walk the same folder without end, and ".." would climb out of
            // the tree.
            if (name == L"." || name == L"..") continue;
            remove_tree(path_join(path, win::narrow(name)));
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    ::RemoveDirectoryW(w.c_str());
}

RunningProcess::RunningProcess(const std::string& exe, const std::string& args) {
    // The quotes keep a program path with spaces as one argument. The string is a named variable
    // because CreateProcessW may write into its command line.
    std::wstring cmd = L"\"" + win::wide(exe) + L"\" " + win::wide(args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // A failed start does not throw: the zeroed info_ makes started() false and the steps below do
    // nothing.
    if (!::CreateProcessW(win::wide(exe).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &info_))
        info_ = {};
    if (info_.hThread) ::CloseHandle(info_.hThread);
    info_.hThread = nullptr;
    // Give the loader time to map the image before tests look at it.
    if (info_.hProcess) ::Sleep(300);
}

// The null handle marks a process already ended, so a test may call this and the destructor may
// repeat it. TerminateProcess returns before the process is gone; the wait lets it release its
// files before a scratch folder is removed.
void RunningProcess::end() {
    if (!info_.hProcess) return;
    ::TerminateProcess(info_.hProcess, 0);
    ::WaitForSingleObject(info_.hProcess, 5000);
    ::CloseHandle(info_.hProcess);
    info_.hProcess = nullptr;
}

RunningProcess::~RunningProcess() { end(); }

LogLines::LogLines() : store_(std::make_shared<Store>()) {
    // The callback holds its own share of the store, not `this`, so a line still being logged on
    // another thread has somewhere to go after this object is destroyed.
    previous_ = set_log_capture([store = store_](std::string_view line) {
        std::lock_guard lock(store->mutex);
        store->lines.emplace_back(line);
    });
}

LogLines::~LogLines() { set_log_capture(previous_); }

std::vector<std::string> LogLines::lines() const {
    std::lock_guard lock(store_->mutex);
    return store_->lines;
}

}  // namespace zelvar::test
