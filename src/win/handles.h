// RAII owners for Win32 handles and system-allocated memory.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace zelvar::win {

// Owns a value described by Traits (T value_type, invalid(), close(value)).
template <class Traits>
class Owner {
public:
    using T = typename Traits::value_type;
    Owner() = default;
    explicit Owner(T value) : value_(value) {}
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
    Owner(Owner&& other) noexcept : value_(std::exchange(other.value_, Traits::invalid())) {}
    Owner& operator=(Owner&& other) noexcept {
        if (this != &other) reset(std::exchange(other.value_, Traits::invalid()));
        return *this;
    }
    ~Owner() { reset(); }

    T get() const { return value_; }
    // Frees the held value first, so an API writing through the pointer cannot leak it. The slot
    // then reads empty, and stays so if the call fails without writing.
    T* out() { reset(); return &value_; }
    explicit operator bool() const { return value_ != Traits::invalid(); }
    T release() { return std::exchange(value_, Traits::invalid()); }
    void reset(T value = Traits::invalid()) {
        if (value_ != Traits::invalid()) Traits::close(value_);
        value_ = value;
    }

private:
    T value_ = Traits::invalid();
};

// Close is part of the type, so memory for CoTaskMemFree and memory for LocalFree cannot be moved
// into each other's owner.
template <class T, auto Close>
struct NullTraits {
    using value_type = T;
    static T invalid() { return nullptr; }
    static void close(T v) { Close(v); }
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
    // CreateFileW fails with INVALID_HANDLE_VALUE and other calls with null; folding both into
    // null lets one test cover them. The pseudo-handle of GetCurrentProcess has the same value as
    // INVALID_HANDLE_VALUE, so it too becomes empty.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept {
        // Without the self check, reset would close the handle and the exchange would then read
        // null, losing it.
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

// FindFirstFileW reports failure as INVALID_HANDLE_VALUE and its handles need FindClose, so
// neither NullTraits nor Handle fits.
struct FindTraits {
    using value_type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { close_find(h); }
};

using RegKey = Owner<NullTraits<HKEY, close_key>>;
using CoTaskString = Owner<NullTraits<wchar_t*, free_co_task_mem>>;
using LocalMemory = Owner<NullTraits<void*, free_local>>;
using FindHandle = Owner<FindTraits>;

}  // namespace zelvar::win
