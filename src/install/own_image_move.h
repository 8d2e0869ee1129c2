// A setup program that runs from inside the folder it is about to replace (the uninstaller
// copy, started for an update or an install) holds that folder: Windows refuses to rename or
// remove a folder while a running program's image lies in it. A running image may itself be
// renamed, so it moves out of the way first, into a folder of its own beside the install
// folder (the same volume, so the rename never becomes a copy); that folder goes once the
// process has exited.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace zelvar {

class OwnImageMove {
public:
    // Moves the running image out of install_dir when it lies inside it; does nothing
    // otherwise. The error when the image could not be moved.
    static Result<OwnImageMove> out_of(std::string_view install_dir);

    OwnImageMove(OwnImageMove&& other) noexcept;
    OwnImageMove& operator=(OwnImageMove&&) = delete;
    // Puts the image back where it was, unless keep() was called: the folder was not
    // replaced and still wants its uninstaller.
    ~OwnImageMove();

    // The folder was replaced or removed: the image stays where it went.
    void keep();

private:
    struct Moved {
        std::string from;
        std::string to;
    };
    explicit OwnImageMove(std::optional<Moved> moved) : moved_(std::move(moved)) {}
    std::optional<Moved> moved_;
};

}  // namespace zelvar
