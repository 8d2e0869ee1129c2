// A second thread beside a download that one writer appends into a buffer sized up front.
//
// Ahead of the writer it makes the buffer's fresh pages ready, a block at a time: the first
// write to a fresh page costs a page fault, which would otherwise fall on the receiving
// thread. Behind the writer it feeds the digest with the bytes already written, so that the
// receiving thread does neither. It readies at most READY_LEAD bytes past what was written,
// so the memory in use still grows with the bytes received.
//
// Ownership of each block passes once, from this thread to the writer, through an atomic
// state: this thread writes only blocks it has claimed and not yet handed over, and the
// writer writes only blocks handed over to it, so no byte is ever written by both.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/minisign.h"

namespace zelvar {

class PageReadyingDigester {
public:
    static constexpr std::size_t BLOCK_BYTES = 256 * 1024;
    static constexpr std::size_t READY_LEAD = 32 * 1024 * 1024;

    // Starts the thread over buffer[0, capacity). The buffer must stay where it is until
    // finish() or the destructor.
    PageReadyingDigester(std::uint8_t* buffer, std::size_t capacity);
    PageReadyingDigester(const PageReadyingDigester&) = delete;
    PageReadyingDigester& operator=(const PageReadyingDigester&) = delete;
    // Stops the thread without waiting for the digest.
    ~PageReadyingDigester();

    // Writer: call before writing anything below `end` (the writer writes in order). Takes
    // over every block up to there; waits (briefly) while this thread is readying one of them.
    void before_write(std::size_t end);
    // Writer: buffer[0, end) is written and stays as it is.
    void written(std::size_t end);
    // Writer: no more bytes. Waits until every written byte is in the digest, stops the
    // thread and hands the digest over to go on with.
    minisign::StreamingDigest finish();

private:
    // A block is the writer's once `ready`: readied by this thread, or taken over untouched.
    enum BlockState : std::uint8_t { untouched, readying, ready };

    void run(std::stop_token stop);
    bool ready_next_block();
    bool digest_some();

    std::uint8_t* const buffer_;
    const std::size_t capacity_;
    const std::unique_ptr<std::atomic<std::uint8_t>[]> blocks_;
    const std::size_t block_count_;

    std::atomic<std::size_t> written_{0};  // published by the writer after its bytes
    std::atomic<bool> finishing_{false};   // no more bytes will come
    std::mutex wake_mutex_;                // an idle wait ends early at the finish or a stop
    std::condition_variable_any wake_;
    std::size_t handed_end_ = 0;           // writer only: blocks below this are its own

    // This thread only.
    std::size_t next_block_ = 0;
    std::size_t digested_ = 0;
    minisign::StreamingDigest digest_;

    std::jthread thread_;  // last: starts once everything above exists
};

}  // namespace zelvar
