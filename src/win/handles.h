// RAII owners for Win32 handles and system-allocated memory.
#pragma once
#include <windows.h>

#include <utility>

namespace zelvar::win {

// Owns a value released by Close(value) unless it equals Invalid.
template <class T, auto Close, auto Invalid>
class Owner {
public:
    Owner() = default;
    explicit Owner(T value) : value_(value) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : value_(std::exchange(other.value_, T(Invalid))) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, T(Invalid)));
        return *this;
    }
    ~Owner() { reset(); }

    T get() const { return value_; }
    T* out() { reset(); return &value_; }
    explicit operator bool() const { return value_ != T(Invalid); }
    T release() { return std::exchange(value_, T(Invalid)); }
    void reset(T value = T(Invalid)) {
        if (value_ != T(Invalid)) Close(value_);
        value_ = value;
    }

private:
    T value_ = T(Invalid);
};

inline void close_handle(HANDLE h) { ::CloseHandle(h); }
inline void close_key(HKEY k) { ::RegCloseKey(k); }
inline void free_co_task_mem(void* p) { ::CoTaskMemFree(p); }
inline void free_local(void* p) { ::LocalFree(p); }
inline void close_find(HANDLE h) { ::FindClose(h); }

// Process, thread, token, snapshot and file handles (INVALID_HANDLE_VALUE and null are both empty).
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) { reset(); h_ = std::exchange(o.h_, nullptr); }
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void reset() { if (h_) ::CloseHandle(h_); h_ = nullptr; }

private:
    HANDLE h_ = nullptr;
};

using RegKey = Owner<HKEY, close_key, nullptr>;
using CoTaskString = Owner<wchar_t*, free_co_task_mem, nullptr>;
using LocalMemory = Owner<void*, free_local, nullptr>;
using FindHandle = Owner<HANDLE, close_find, INVALID_HANDLE_VALUE>;

}  // namespace zelvar::win
