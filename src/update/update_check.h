// Keeping the setup program current: ask the download server for a newer setup
// program and, when one is verified, hand over to it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/error.h"

namespace zelvar {

struct NewerSetup {
    std::string version;                 // exactly as latest.json wrote it
    std::vector<std::uint8_t> installer; // verified bytes
};

// None: nothing newer (or nothing to compare); a NewerSetup; or the failure.
using UpdateCheckOutcome = Result<std::optional<NewerSetup>>;

// latest.json (8 s limit), then the newer setup program (120 s limit) and its signature.
UpdateCheckOutcome check_for_newer_setup();

// Writes the outcome's lines; true when a newer setup program was started and this
// process should end with exit code 0.
bool hand_over(const UpdateCheckOutcome& outcome, const CommandLine& cmd);

}  // namespace zelvar
