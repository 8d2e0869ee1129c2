/*
 * Collects the download in one byte vector and turns a failed allocation into an error value. Both
 * methods go through ensure_room, which throws std::bad_alloc when there is no room; they catch
 * it, and the bytes received so far stay intact.
 */
#include "install/payload_buffer.h"

#include <windows.h>

#include <algorithm>
#include <charconv>
#include <new>
#include <optional>
#include <string>

#include "win/environment.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

Error out_of_memory() { return win::os_error(ERROR_NOT_ENOUGH_MEMORY).context("allocate the download buffer"); }

#ifdef ZELVAR_DEV_BUILD
std::optional<std::uint64_t> test_memory_limit() {
    auto value = win::environment_variable(L"ZELVAR_TEST_MEMORY_LIMIT");
    if (!value) return std::nullopt;
    const std::string text = win::narrow(*value);
    std::uint64_t limit = 0;
    // The whole text has to be a number: "64MB" stops at the M and sets no limit.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return limit;
}
#endif

// Throws as the allocator does when the machine cannot give `size` bytes.
void ensure_room(std::vector<std::uint8_t>& bytes, std::uint64_t size) {
#ifdef ZELVAR_DEV_BUILD
    static const auto limit = test_memory_limit();
    if (limit && size > *limit) throw std::bad_alloc();
#endif
    // Beyond max_size() reserve would throw std::length_error, which the callers do not catch.
    if (size > bytes.max_size()) throw std::bad_alloc();
    // At least doubling keeps small chunks from copying the buffer each time: at capacity 1000, a
    // need of 1001 reserves 2000, a need of 5000 reserves 5000.
    if (size > bytes.capacity()) bytes.reserve(std::max<std::size_t>(static_cast<std::size_t>(size), bytes.capacity() * 2));
}

}  // namespace

Status PayloadBuffer::reserve(std::uint64_t capacity) {
    try {
        ensure_room(bytes_, capacity);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory());
    }
    return {};
}

Status PayloadBuffer::append(std::span<const std::uint8_t> chunk) {
    try {
        ensure_room(bytes_, bytes_.size() + chunk.size());
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory());
    }
    return {};
}

}  // namespace zelvar
