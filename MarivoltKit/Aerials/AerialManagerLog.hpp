#pragma once

// The aerial manager's source files all log under its one file identifier, so that every line of
// the class carries the dove registered for it.

#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <source_location>
#include <string_view>

namespace marivolt::aerial_log {

inline void info(std::string_view message, std::source_location at = std::source_location::current()) {
    pelwarn::AppLogger::info(message, AerialManager::logFileID,
                             pelwarn::shortFunctionName(at.function_name()), static_cast<int>(at.line()));
}
inline void warning(std::string_view message, std::source_location at = std::source_location::current()) {
    pelwarn::AppLogger::warning(message, AerialManager::logFileID,
                                pelwarn::shortFunctionName(at.function_name()), static_cast<int>(at.line()));
}
inline void error(std::string_view message, std::source_location at = std::source_location::current()) {
    pelwarn::AppLogger::error(message, AerialManager::logFileID,
                              pelwarn::shortFunctionName(at.function_name()), static_cast<int>(at.line()));
}

} // namespace marivolt::aerial_log
