#pragma once

#include "PelwarnFoundation/Logging/SourceFile.hpp"
#include "Platform/core/Task.hpp"

#include <exception>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace pelwarn {

// The one logging facility of the system. Every entry goes to the system log under the
// configured subsystem and category, as one string of bracketed tags, an emoji segment and the
// message:
//
//     AppLogger::debug("Retiring");                   // [main] 🐞 [Agent.cpp:111] start(bool) Retiring
//     AppLogger::info("Sync done", "sync", "launch"); // [sync][flow:launch] Sync done
//     AppLogger::registerEmoji("🛰️", PELWARN_FILE_ID);
//
// Every call defaults its file, function and line to the call site; the explicit overloads take
// them as (file, function, line), where file is a source file identifier (PELWARN_FILE_ID).
// All operations may be called from any thread and never throw, except the exports.
class AppLogger {
public:
    AppLogger() = delete;

    struct Configuration {
        std::string subsystem;           // the main bundle's identifier, or "com.pelwarn.app"
        std::optional<std::string> role; // a tag on every line while set and not empty
        std::string category = "main";

        bool operator==(const Configuration&) const = default;
    };

    enum class LogLevel { debug, info, notice, warning, error, critical };

    // One source of entries to select in an export.
    struct LogSource {
        std::optional<std::string> subsystem;
        std::optional<std::string> process;
    };

    // The tools an export runs. The log tool reads the system log back
    // (show --style syslog --debug --info --predicate P --last Nh); the tail tool keeps the last
    // lines (-n N).
    struct ExportTools {
        std::string logTool;
        std::string tailTool;
    };

    // Replaces each present field; absent ones keep their value. A role can be changed but not
    // removed.
    static void configure(std::optional<std::string> subsystem = std::nullopt,
                          std::optional<std::string> role = std::nullopt,
                          std::optional<std::string> category = std::nullopt);
    static Configuration configuration();

    // Lines logged with exactly this file identifier use `emoji` in place of the level's, even
    // when it is empty (an empty emoji drops the whole location segment).
    static void registerEmoji(std::string emoji, std::string forFile);

    static std::string_view emoji(LogLevel level);

#define PELWARN_APPLOGGER_LEVEL(name, level)                                                                 \
    static void name(std::string_view message, std::source_location at = std::source_location::current()) {  \
        write(level, message, std::nullopt, std::nullopt, CallSite::from(at));                               \
    }                                                                                                        \
    static void name(std::string_view message, std::string_view category,                                    \
                     std::optional<std::string_view> flow = std::nullopt,                                    \
                     std::source_location at = std::source_location::current()) {                            \
        write(level, message, category, flow, CallSite::from(at));                                           \
    }                                                                                                        \
    static void name(std::string_view message, std::string_view file, std::string_view function, int line) { \
        write(level, message, std::nullopt, std::nullopt,                                                    \
              CallSite{std::string(file), std::string(function), line});                                     \
    }

    PELWARN_APPLOGGER_LEVEL(debug, LogLevel::debug)
    PELWARN_APPLOGGER_LEVEL(info, LogLevel::info)
    PELWARN_APPLOGGER_LEVEL(notice, LogLevel::notice)
    PELWARN_APPLOGGER_LEVEL(warning, LogLevel::warning)
    PELWARN_APPLOGGER_LEVEL(error, LogLevel::error)
    PELWARN_APPLOGGER_LEVEL(critical, LogLevel::critical)
#undef PELWARN_APPLOGGER_LEVEL

    // One `error` entry describing the error: "Type: what – localised description", or, for an
    // error whose text is only its type name, "Type: Error Domain=Type Code=N \"...\"".
    static void logError(const std::exception& error,
                         std::source_location at = std::source_location::current());
    static void logError(const std::exception& error, std::string_view category,
                         std::optional<std::string_view> flow = std::nullopt,
                         std::source_location at = std::source_location::current());
    static void logError(const std::exception& error, std::string_view file, std::string_view function,
                         int line);
    // The same for a caught exception of any type.
    static void logError(std::exception_ptr error, std::source_location at = std::source_location::current());

    // The message logError writes for an error.
    static std::string describe(const std::exception& error);

    // Runs the action; an exception it throws is logged through logError and not rethrown.
    static void logFailures(const std::function<void()>& action,
                            std::source_location at = std::source_location::current());
    static void logFailures(std::string_view file, std::string_view function, int line,
                            const std::function<void()>& action);

    // The predicate that selects the sources' entries for the log tool.
    static std::string predicate(const std::vector<LogSource>& sources);

    // The export: runs on the shared thread pool (its blocking read occupies one pool thread while
    // the tools run) and resumes the awaiting task on its own executor. Throws
    // platform::foundation::ProcessError when a tool cannot be started, std::system_error when its
    // output cannot be read.
    static platform::core::Task<std::vector<std::string>> exportLogs(std::string predicate, int hours,
                                                                     std::optional<int> maxEntries);
    static platform::core::Task<std::vector<std::string>>
    exportLogs(std::vector<LogSource> sources, int hours, std::optional<int> maxEntries);

    // The same export, blocking the calling thread while the tools run.
    static std::vector<std::string> exportLogsBlocking(const std::string& predicate, int hours,
                                                       std::optional<int> maxEntries);
    static std::vector<std::string> exportLogsBlocking(const std::vector<LogSource>& sources, int hours,
                                                       std::optional<int> maxEntries);

    // The export tools: $MARIVOLT_LOG_TOOL or the system log stand-in shipped beside the
    // executables, and $MARIVOLT_TAIL_TOOL or /usr/bin/tail. Tests point them at fakes.
    static ExportTools exportTools();
    static void setExportTools(ExportTools tools);

    // Splits exported text into lines (every Unicode line break; empty pieces dropped). Text that
    // is not valid UTF-8 gives no lines.
    static std::vector<std::string> splitExportedText(std::string_view text);

    // The shared writer behind every level.
    static void write(LogLevel level, std::string_view message, std::optional<std::string_view> category,
                      std::optional<std::string_view> flow, const CallSite& site);

    // The line an entry would carry, for the given configuration and registered emoji (absent when
    // none is registered for the file).
    static std::string formatLine(LogLevel level, std::string_view message,
                                  const Configuration& configuration,
                                  std::optional<std::string_view> categoryOverride,
                                  std::optional<std::string_view> flow, const CallSite& site,
                                  std::optional<std::string_view> registeredEmoji);

    // Restores the defaults and empties the emoji registry. Only tests call this.
    static void resetForTesting();
};

} // namespace pelwarn
