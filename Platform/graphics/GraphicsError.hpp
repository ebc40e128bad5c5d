#pragma once

#include <stdexcept>
#include <string>

namespace platform::graphics {

// Every failure of the image layer: bad arguments, unreadable or unsupported bytes, a codec that
// refused. The message says what and, where it helps, why.
class GraphicsError : public std::runtime_error {
public:
    enum class Code { invalidArgument, unsupportedFormat, corruptData, codecFailure, io };

    GraphicsError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }
    std::string localizedDescription() const { return what(); }

private:
    Code code_;
};

} // namespace platform::graphics
