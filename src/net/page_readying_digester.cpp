#include "net/page_readying_digester.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace zelvar {
namespace {

constexpr std::size_t PAGE_BYTES = 4096;
// Digest pieces small enough that readying keeps pace between them.
constexpr std::size_t DIGEST_STEP = 256 * 1024;
// Nothing to do: look again soon, then less often while a slow download leaves it idle.
constexpr auto FIRST_IDLE_PAUSE = std::chrono::milliseconds(1);
constexpr auto LONGEST_IDLE_PAUSE = std::chrono::milliseconds(16);

std::size_t blocks_for(std::size_t capacity) {
    return (capacity + PageReadyingDigester::BLOCK_BYTES - 1) / PageReadyingDigester::BLOCK_BYTES;
}

}  // namespace

PageReadyingDigester::PageReadyingDigester(std::uint8_t* buffer, std::size_t capacity)
    : buffer_(buffer),
      capacity_(capacity),
      blocks_(std::make_unique<std::atomic<std::uint8_t>[]>(blocks_for(capacity))),
      block_count_(blocks_for(capacity)),
      thread_([this](std::stop_token stop) { run(stop); }) {}

PageReadyingDigester::~PageReadyingDigester() = default;  // the thread is asked to stop and joined

void PageReadyingDigester::before_write(std::size_t end) {
    if (end <= handed_end_) return;
    std::size_t k = handed_end_ / BLOCK_BYTES;
    for (; k < block_count_ && k * BLOCK_BYTES < end; ++k) {
        std::uint8_t state = untouched;
        if (blocks_[k].compare_exchange_strong(state, ready, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;  // taken over untouched: the writer's first writes fault its pages in
        while (state == readying) {
            std::this_thread::yield();
            state = blocks_[k].load(std::memory_order_acquire);
        }
    }
    handed_end_ = k * BLOCK_BYTES;
}

void PageReadyingDigester::written(std::size_t end) { written_.store(end, std::memory_order_release); }

minisign::StreamingDigest PageReadyingDigester::finish() {
    {
        std::lock_guard lock(wake_mutex_);
        finishing_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    thread_.join();
    return std::move(digest_);
}

void PageReadyingDigester::run(std::stop_token stop) {
    auto pause = FIRST_IDLE_PAUSE;
    while (!stop.stop_requested()) {
        const bool readied = ready_next_block();
        const bool digested = digest_some();
        if (readied || digested) {
            pause = FIRST_IDLE_PAUSE;
            continue;
        }
        if (finishing_.load(std::memory_order_acquire)) {
            if (digested_ == written_.load(std::memory_order_acquire)) return;
            continue;  // bytes written just before the end
        }
        std::unique_lock lock(wake_mutex_);
        wake_.wait_for(lock, stop, pause, [this] { return finishing_.load(std::memory_order_acquire); });
        pause = std::min(pause * 2, LONGEST_IDLE_PAUSE);
    }
}

bool PageReadyingDigester::ready_next_block() {
    if (finishing_.load(std::memory_order_relaxed)) return false;
    const std::size_t written = written_.load(std::memory_order_acquire);
    next_block_ = std::max(next_block_, written / BLOCK_BYTES);  // blocks behind the writer are its own
    if (next_block_ >= block_count_ || next_block_ * BLOCK_BYTES >= written + READY_LEAD) return false;
    const std::size_t k = next_block_++;
    std::uint8_t state = untouched;
    if (!blocks_[k].compare_exchange_strong(state, readying, std::memory_order_acquire)) return true;
    // One write per page, and one at the end for a page the stride may step over; each
    // starts the life of the byte it writes, which the writer then overwrites.
    const std::size_t from = k * BLOCK_BYTES;
    const std::size_t to = std::min(from + BLOCK_BYTES, capacity_);
    for (std::size_t at = from; at < to; at += PAGE_BYTES) std::construct_at(buffer_ + at, std::uint8_t{0});
    std::construct_at(buffer_ + to - 1, std::uint8_t{0});
    blocks_[k].store(ready, std::memory_order_release);
    return true;
}

bool PageReadyingDigester::digest_some() {
    const std::size_t written = written_.load(std::memory_order_acquire);
    if (digested_ >= written) return false;
    const std::size_t n = std::min(written - digested_, DIGEST_STEP);
    digest_.update({buffer_ + digested_, n});
    digested_ += n;
    return true;
}

}  // namespace zelvar
