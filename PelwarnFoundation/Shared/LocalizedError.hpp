#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace pelwarn {

// Base of the system's error types. `what()` and `localizedDescription()` give the same
// user-facing sentence; the optional extras stay absent unless a subclass supplies them.
class LocalizedError : public std::runtime_error {
public:
    explicit LocalizedError(const std::string& description) : std::runtime_error(description) {}

    virtual std::string localizedDescription() const { return what(); }
    virtual std::optional<std::string> failureReason() const { return std::nullopt; }
    virtual std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
    virtual std::optional<std::string> helpAnchor() const { return std::nullopt; }
};

} // namespace pelwarn
