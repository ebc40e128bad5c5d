#pragma once

// The encoder's log lines: every one carries the encoder's source path, whichever of its files
// logs it, and the calling function and line.

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Logging/SourceFile.hpp"

#include <source_location>
#include <string>
#include <string_view>

namespace marivolt::encoder_log {

inline constexpr std::string_view sourcePath = "MarivoltEditor/MarivoltVideoEncoder";

// The function text of a call site. Inside a coroutine the compiler names the coroutine's frame
// function, whose one parameter is the frame ("f(ns::T::f(int)::_ZN...Frame*)"): the function's
// own signature is inside it.
std::string functionText(std::string_view prettyFunction);

#define MARIVOLT_ENCODER_LOG_LEVEL(name)                                                                     \
    inline void name(std::string_view message, std::source_location at = std::source_location::current()) {  \
        pelwarn::AppLogger::name(message, sourcePath, functionText(at.function_name()),                      \
                                 static_cast<int>(at.line()));                                               \
    }
MARIVOLT_ENCODER_LOG_LEVEL(debug)
MARIVOLT_ENCODER_LOG_LEVEL(info)
MARIVOLT_ENCODER_LOG_LEVEL(warning)
MARIVOLT_ENCODER_LOG_LEVEL(error)
#undef MARIVOLT_ENCODER_LOG_LEVEL

} // namespace marivolt::encoder_log
