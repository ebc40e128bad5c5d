#pragma once

// The crash report the simulated system writes when a wallpaper extension's process ends by a
// signal: "<executable name>-<yyyy-MM-dd-HHmmss>.ips" in the user's
// "Library/Logs/DiagnosticReports", in the other system's form: one line with the JSON header
// ("bug_type" "309", "name", "app_name", "app_version", "build_version", "os_version", ...), a
// line break, then the JSON body ("captureTime", "exception" {"type", "signal"}, "termination"
// {"namespace": "SIGNAL", "code", "indicator"}, "bundleInfo", "faultingThread", "threads",
// "usedImages"). The threads and images are those the process's own crash handler
// (Platform/analytics) wrote for it, when it did.

#include "Platform/foundation/Json.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::host {

/// What a process's crash handler wrote ("crash-<pid>-<time>.txt"): the crashing thread, its
/// return addresses (with the symbols the handler found) and the loaded images.
struct CrashHandlerRecord {
    struct Frame {
        std::uint64_t address = 0;
        std::string symbol; // empty when the handler found none
        bool operator==(const Frame&) const = default;
    };
    struct Image {
        std::uint64_t base = 0;
        std::uint64_t size = 0;
        std::string buildID; // lower-case hexadecimal; empty when the image has none
        std::string path;
        bool operator==(const Image&) const = default;
    };
    std::string cause;
    std::int64_t thread = 0;
    std::vector<Frame> frames;
    std::vector<Image> images;

    /// Reads a report's text; nothing when it is no crash handler report.
    static std::optional<CrashHandlerRecord> parse(const std::string& text);
    /// The report written for process `pid` in `folder` (the newest when there are several).
    static std::optional<CrashHandlerRecord> find(const std::filesystem::path& folder, pid_t pid);
};

struct ExtensionCrash {
    std::string executableName;
    std::filesystem::path executablePath;
    pid_t pid = 0;
    int signal = 0;
    std::string bundleIdentifier;
    std::string shortVersion;  // CFBundleShortVersionString
    std::string bundleVersion; // CFBundleVersion
    std::string osVersion;
    std::chrono::system_clock::time_point when = std::chrono::system_clock::now();
    std::optional<CrashHandlerRecord> record;
};

class ExtensionCrashReport {
public:
    ExtensionCrashReport() = delete;
    /// The user's "Library/Logs/DiagnosticReports" (under Paths::home()).
    static std::filesystem::path defaultFolder();
    static foundation::Json header(const ExtensionCrash& crash);
    static foundation::Json body(const ExtensionCrash& crash);
    /// The other system's exception type of a signal ("EXC_BAD_ACCESS" for SIGSEGV and SIGBUS,
    /// "EXC_BAD_INSTRUCTION", "EXC_ARITHMETIC", "EXC_BREAKPOINT", else "EXC_CRASH").
    static std::string exceptionType(int signal);
    /// "SIGSEGV" and the like (the number as text for one without a name).
    static std::string signalName(int signal);
    /// Writes the report (created exclusively, 0600; the folder made 0700) and returns its path.
    /// Throws std::runtime_error when it cannot be written or the executable name is no safe
    /// file name.
    static std::filesystem::path write(const ExtensionCrash& crash,
                                       const std::filesystem::path& folder = defaultFolder());
};

} // namespace platform::host
