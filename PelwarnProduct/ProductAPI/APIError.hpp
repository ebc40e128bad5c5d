#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <compare>
#include <string>

namespace pelwarn {

/// The one error of product API and feedback backend calls: a message for the user (its
/// description). Errors with the same message are equal; they order by their messages.
class APIError : public LocalizedError {
public:
    explicit APIError(std::string message) : LocalizedError(message), message_(std::move(message)) {}
    static APIError error(std::string message) { return APIError(std::move(message)); }

    const std::string& message() const { return message_; }
    bool operator==(const APIError& other) const { return message_ == other.message_; }
    std::strong_ordering operator<=>(const APIError& other) const { return message_ <=> other.message_; }

private:
    std::string message_;
};

} // namespace pelwarn
