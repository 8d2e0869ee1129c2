#include "net/payload_buffer.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "core/test_memory_limit.h"
#include "win/system_error.h"
#include "win/unicode.h"

namespace zelvar {
namespace {

// Below this a helper thread costs more than it saves.
constexpr std::uint64_t HELPER_FROM_BYTES = 4 * 1024 * 1024;

Error out_of_memory() { return win::os_error(ERROR_NOT_ENOUGH_MEMORY).context("allocate the download buffer"); }

// Throws as the allocator does when the machine cannot give `size` bytes.
void ensure_room(std::vector<std::uint8_t>& bytes, std::uint64_t size) {
#ifdef ZELVAR_DEV_BUILD
    // The size, not the reservation: the same body fails at the same byte however it grows.
    if (auto limit = test_memory_limit(); limit && size > *limit) throw std::bad_alloc();
#endif
    if (size > bytes.max_size()) throw std::bad_alloc();
    if (size > bytes.capacity()) bytes.reserve(std::max<std::size_t>(static_cast<std::size_t>(size), bytes.capacity() * 2));
}

}  // namespace

Status PayloadBuffer::reserve(std::uint64_t capacity) {
    try {
        ensure_room(bytes_, capacity);
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory());
    }
    if (!helper_ && bytes_.empty() && capacity >= HELPER_FROM_BYTES && std::thread::hardware_concurrency() > 1) {
        try {
            helper_ = std::make_unique<PageReadyingDigester>(bytes_.data(), static_cast<std::size_t>(capacity));
            helper_capacity_ = static_cast<std::size_t>(capacity);
        } catch (const std::system_error&) {
            // No thread to be had: the receiving thread does it all, as on one core.
        } catch (const std::bad_alloc&) {
            // Likewise; the payload's own memory is already there.
        }
    }
    return {};
}

Status PayloadBuffer::append(std::span<const std::uint8_t> chunk) {
    const std::size_t end = bytes_.size() + chunk.size();
    // The helper works on the buffer where it is; stop it before the buffer can move.
    if (helper_ && end > helper_capacity_) stop_helper();
    try {
        ensure_room(bytes_, end);
        if (helper_) helper_->before_write(end);
        bytes_.insert(bytes_.end(), chunk.begin(), chunk.end());
    } catch (const std::bad_alloc&) {
        return fail(out_of_memory());
    }
    if (helper_) helper_->written(end);
    else digest_.update(chunk);
    return {};
}

PayloadBuffer::Received PayloadBuffer::take() {
    stop_helper();
    return {std::move(bytes_), digest_.finish()};
}

void PayloadBuffer::stop_helper() {
    if (!helper_) return;
    digest_ = helper_->finish();  // the digest of every byte so far, to go on with here
    helper_.reset();
}

}  // namespace zelvar
