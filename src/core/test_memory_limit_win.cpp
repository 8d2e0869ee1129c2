// The limit as a replacement of the global operator new: the array, nothrow and sized forms
// of the standard library all come here, and operator delete stays the library's free().
#include "core/test_memory_limit.h"
#ifdef ZELVAR_DEV_BUILD
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/dev_seams.h"

namespace zelvar {
namespace {

constexpr std::size_t NO_LIMIT = SIZE_MAX;

// Read without allocating: an allocation is what asks.
std::size_t limit_from_environment() {
    char name[64] = {};
    const std::string_view wanted = dev_setting_name(DevSetting::test_memory_limit);
    if (wanted.size() >= sizeof name) return NO_LIMIT;
    wanted.copy(name, wanted.size());
    char text[32];
    const DWORD n = ::GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text) return NO_LIMIT;
    std::size_t value = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9' || value > (NO_LIMIT - 9) / 10) return NO_LIMIT;
        value = value * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    return value;
}

std::atomic<std::size_t>& limit() {
    static std::atomic<std::size_t> value{limit_from_environment()};
    return value;
}

}  // namespace

std::optional<std::size_t> test_memory_limit() {
    const std::size_t value = limit().load(std::memory_order_relaxed);
    if (value == NO_LIMIT) return std::nullopt;
    return value;
}

void set_test_memory_limit_for_tests(std::optional<std::size_t> value) {
    limit().store(value.value_or(NO_LIMIT), std::memory_order_relaxed);
}

}  // namespace zelvar

void* operator new(std::size_t size) {
    if (size > zelvar::limit().load(std::memory_order_relaxed)) throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

#endif
