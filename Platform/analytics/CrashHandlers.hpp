#pragma once

// The process's crash handlers: fatal signals and std::terminate write one text report (the
// cause, the crashing thread, the last published scope, a backtrace and the loaded images) into
// a folder, then the process ends as it would
// have. Everything the signal handler touches is prepared beforehand.

#include <filesystem>
#include <string>

namespace platform::analytics::crash_handlers {

/// Installs the handlers (once per process) and writes reports to `folder`.
void install(const std::filesystem::path& folder);
/// The text the next crash report carries as its scope.
void publishScope(const std::string& text);

} // namespace platform::analytics::crash_handlers
