// The lock beside the install folder that keeps two updaters off one install.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zelvar {

// <install folder> with its last component's extension set to "update-lock".
std::string update_lock_path(std::string_view install_dir);

// Held while it lives; releasing deletes the file (failure ignored).
class UpdateLock {
public:
    explicit UpdateLock(std::string path) : path_(std::move(path)) {}
    UpdateLock(UpdateLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    UpdateLock& operator=(UpdateLock&&) = delete;
    UpdateLock(const UpdateLock&) = delete;
    ~UpdateLock();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct LockBusy {};
struct LockUnavailable {};
using LockOutcome = std::variant<UpdateLock, LockBusy, LockUnavailable>;

// Creates the lock exclusively with this process's ID; a stale lock is removed and the
// create tried once more. Writes the lines for stale and unavailable locks.
LockOutcome acquire_update_lock(const std::string& lock_path);

// Why an existing lock may be taken over; none while its owner is live.
std::optional<std::string> stale_lock_reason(const std::string& lock_path);

}  // namespace zelvar
