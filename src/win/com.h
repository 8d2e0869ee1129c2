// COM on the calling thread, and an owning interface pointer.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace zelvar::win {

// Initialises COM for this thread while it lives (apartment-threaded unless asked otherwise);
// balanced on exit.
class ComApartment {
public:
    enum class Kind { single_threaded, multithreaded };
    explicit ComApartment(Kind kind = Kind::single_threaded)
        : kind_(kind),
          hr_(::CoInitializeEx(nullptr, (kind == Kind::multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED) |
                                            COINIT_DISABLE_OLE1DDE)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_)) ::CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    // A thread already in another apartment still has COM: only hard failures count.
    bool usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }
    // Asked for a single-threaded apartment and got it (or the thread already had one).
    bool single_threaded() const { return kind_ == Kind::single_threaded && SUCCEEDED(hr_); }
    HRESULT result() const { return hr_; }

private:
    Kind kind_;
    HRESULT hr_;
};

template <class I>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    I* get() const { return p_; }
    I* operator->() const { return p_; }
    I** out() { reset(); return &p_; }
    void** out_void() { return reinterpret_cast<void**>(out()); }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    I* p_ = nullptr;
};

}  // namespace zelvar::win
