// Failures as values: a message, or a context phrase over a cause.
#pragma once
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace zelvar {

class Error {
public:
    // An error that is a text of its own.
    static Error message(std::string text) { return Error(std::move(text)); }

    // This error placed under a context phrase: "context: cause".
    Error context(std::string ctx) const& {
        Error e = *this;
        e.chain_.insert(e.chain_.begin(), std::move(ctx));
        return e;
    }
    Error context(std::string ctx) && {
        chain_.insert(chain_.begin(), std::move(ctx));
        return std::move(*this);
    }
    // The same, or this error as it is when ctx is empty (a caller with nothing to add).
    Error context_unless_empty(std::string ctx) && {
        if (ctx.empty()) return std::move(*this);
        return std::move(*this).context(std::move(ctx));
    }

    // The whole chain, outermost first, joined by ": ".
    std::string text() const;
    // Only the outermost text.
    const std::string& outermost() const { return chain_.front(); }
    // The innermost cause's own text.
    const std::string& root_cause() const { return chain_.back(); }
    std::size_t depth() const { return chain_.size(); }

    bool operator==(const Error&) const = default;

private:
    explicit Error(std::string text) { chain_.push_back(std::move(text)); }
    std::vector<std::string> chain_;  // outermost first, never empty
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }
inline std::unexpected<Error> fail(Error e) { return std::unexpected(std::move(e)); }

// Adds a context phrase to a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> r, std::string ctx) {
    if (!r) return std::unexpected(std::move(r.error()).context(std::move(ctx)));
    return r;
}

}  // namespace zelvar
