#pragma once

#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <string>
#include <utility>

namespace pelwarn {

// An error that carries nothing but a human-readable sentence. The sentence is the whole
// localised description: no prefix, no type name.
//
//     throw SimpleError("The wallpaper could not be found.");
class SimpleError : public LocalizedError {
public:
    explicit SimpleError(std::string message) : LocalizedError(message), message_(std::move(message)) {}

    // The single case of the error, spelled as a factory for call sites that read like the model.
    static SimpleError error(std::string message) { return SimpleError(std::move(message)); }

    const std::string& message() const noexcept { return message_; }

    bool operator==(const SimpleError& other) const { return message_ == other.message_; }

private:
    std::string message_;
};

} // namespace pelwarn
