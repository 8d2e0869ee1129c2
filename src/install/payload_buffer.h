// The memory a downloaded payload is received into. The payload is the one allocation of
// a run that can reach a gigabyte, so running out of memory there is an error chain
// ("allocate the download buffer" over the system's text), never an exception.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.h"

namespace zelvar {

// Dev builds: ZELVAR_TEST_MEMORY_LIMIT=<bytes> makes the buffer fail to grow past that
// size as an allocation does on a machine without the memory (Wine does not start under
// an address-space limit of 1 GiB, so a real limit cannot single out the payload).
class PayloadBuffer {
public:
    // Room for the announced length up front, so that the body never regrows the buffer.
    Status reserve(std::uint64_t capacity);
    Status append(std::span<const std::uint8_t> chunk);
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace zelvar
