// The memory a downloaded payload is received into, and the digest of the bytes kept. The
// payload is the one allocation of a run that can reach a gigabyte, so running out of memory
// there is an error chain ("allocate the download buffer" over the system's text), never an
// exception.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/minisign.h"
#include "net/page_readying_digester.h"

namespace zelvar {

// Dev builds: under ZELVAR_TEST_MEMORY_LIMIT=<bytes> (core/test_memory_limit.h) the buffer
// fails to grow past that size as an allocation does on a machine without the memory.
class PayloadBuffer {
public:
    // Room for the announced length up front, so that the body never regrows the buffer. A
    // large one gets a helper thread (page_readying_digester.h) when the machine has a core to spare.
    Status reserve(std::uint64_t capacity);
    Status append(std::span<const std::uint8_t> chunk);

    struct Received {
        std::vector<std::uint8_t> bytes;
        minisign::Digest blake2b;  // of exactly those bytes
    };
    Received take();

private:
    void stop_helper();

    std::vector<std::uint8_t> bytes_;
    minisign::StreamingDigest digest_;        // taken here while there is no helper
    std::unique_ptr<PageReadyingDigester> helper_;   // over bytes_[0, helper_capacity_); after bytes_,
                                              // so it stops before that memory goes
    std::size_t helper_capacity_ = 0;
};

}  // namespace zelvar
