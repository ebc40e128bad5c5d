/*
 * Turns log calls and caught exceptions into single text lines and hands them to the system log.
 * The error paths build a description first and then join the path plain messages take: snapshot
 * the configuration, ask whether the log type is enabled, look up the file's emoji, format, log.
 * Configuration and emoji registry live in one process-wide state behind a mutex, which is held
 * only for short copies and updates, not while a line is formatted or logged.
 */
#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include "PelwarnFoundation/Logging/MainBundleIdentifier.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <typeinfo>

namespace pelwarn {

namespace {

using platform::foundation::LogType;
using platform::foundation::SystemLog;

// Leaves the role unset, so lines carry no role tag until configure supplies one.
AppLogger::Configuration defaultConfiguration() {
    AppLogger::Configuration configuration;
    configuration.subsystem = mainBundleIdentifier().value_or("com.pelwarn.app");
    configuration.category = "main";
    return configuration;
}

// The configuration and the file emoji registry, both guarded by `mutex`. Made on first use.
struct LoggerState {
    std::mutex mutex;
    std::optional<AppLogger::Configuration> configuration; // made lazily under the lock
    std::map<std::string, std::string, std::less<>> fileEmoji;

    // The caller must hold `mutex` and keep it for as long as it uses the returned reference,
    // because other threads change the same object.
    AppLogger::Configuration& configurationLocked() {
        if (!configuration) {
            configuration = defaultConfiguration();
        }
        return *configuration;
    }
};

// A function-local static is constructed once, even when several threads arrive together, and is
// ready for logging done during the start-up of other static objects.
LoggerState& state() {
    static LoggerState instance;
    return instance;
}

// Warning and error share one log type, so only the emoji in the text tells them apart there.
LogType logTypeOf(AppLogger::LogLevel level) {
    switch (level) {
    case AppLogger::LogLevel::debug:
        return LogType::debug;
    case AppLogger::LogLevel::info:
        return LogType::info;
    case AppLogger::LogLevel::notice:
        return LogType::default_;
    case AppLogger::LogLevel::warning:
    case AppLogger::LogLevel::error:
        return LogType::error;
    case AppLogger::LogLevel::critical:
        return LogType::fault;
    }
    return LogType::default_;
}

bool usesLongLocation(AppLogger::LogLevel level) {
    return level != AppLogger::LogLevel::info && level != AppLogger::LogLevel::notice;
}

std::string_view lastPathComponent(std::string_view path) {
    // Trailing slashes go first, so "a/b/" gives "b" rather than an empty name; the size check
    // stops the loop at a lone "/".
    while (path.size() > 1 && path.ends_with('/')) {
        path.remove_suffix(1);
    }
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string demangledTypeName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it has to be released with free, not delete.
    // On failure the mangled name is used.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string localizedDescriptionOf(const std::exception& error) {
    // A cross-cast on the dynamic type: it finds the LocalizedError side of an error that was
    // caught as a plain std::exception.
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return localized->localizedDescription();
    }
    return error.what();
}

} // namespace

void AppLogger::configure(std::optional<std::string> subsystem, std::optional<std::string> role,
                          std::optional<std::string> category) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The lazy defaults are made before the fields are applied, so setting only a role still
    // leaves a complete subsystem and category.
    auto& configuration = s.configurationLocked();
    if (subsystem) {
        configuration.subsystem = std::move(*subsystem);
    }
    if (role) {
        configuration.role = std::move(*role);
    }
    if (category) {
        configuration.category = std::move(*category);
    }
}

AppLogger::Configuration AppLogger::configuration() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The copy for the caller is made before the lock is released.
    return s.configurationLocked();
}

void AppLogger::registerEmoji(std::string emoji, std::string forFile) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Registering the same file again replaces its earlier emoji.
    s.fileEmoji[std::move(forFile)] = std::move(emoji);
}

std::string_view AppLogger::emoji(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "\U0001F41E";
    case LogLevel::info:
        return "";
    case LogLevel::notice:
        return "\U0001F4E2";
    case LogLevel::warning:
        return "\u26A0\uFE0F";
    case LogLevel::error:
        return "\u274C";
    case LogLevel::critical:
        return "\U0001F525";
    }
    return "";
}

std::string AppLogger::formatLine(LogLevel level, std::string_view message,
                                  const Configuration& configuration,
                                  std::optional<std::string_view> categoryOverride,
                                  std::optional<std::string_view> flow, const CallSite& site,
                                  std::optional<std::string_view> registeredEmoji) {
    std::string_view category =
        categoryOverride ? *categoryOverride : std::string_view(configuration.category);
    std::string line;
    // The extra 64 bytes are room for tags and location; a longer line simply reallocates.
    line.reserve(message.size() + 64);

    bool anyTag = false;
    // With role "agent", category "main" and flow "launch" the tags read
    // "[agent][main][flow:launch]", followed by one blank. Without any tag the blank is left out
    // too.
    auto tag = [&](std::string_view prefix, std::string_view text) {
        line += '[';
        line += prefix;
        line += text;
        line += ']';
        anyTag = true;
    };
    if (configuration.role && !configuration.role->empty()) {
        tag("", *configuration.role);
    }
    if (!category.empty()) {
        tag("", category);
    }
    if (flow && !flow->empty()) {
        tag("flow:", *flow);
    }
    if (anyTag) {
        line += ' ';
    }

    // Presence decides, not content: a registered empty emoji still wins over the level's. The
    // location is nested under the emoji test, so it is written only behind a visible emoji, and
    // for info and notice not even then.
    std::string_view chosenEmoji = registeredEmoji ? *registeredEmoji : emoji(level);
    if (!chosenEmoji.empty()) {
        line += chosenEmoji;
        line += ' ';
        if (usesLongLocation(level)) {
            line += '[';
            line += lastPathComponent(site.file);
            line += ':';
            line += std::to_string(site.line);
            line += "] ";
            line += site.function;
            line += ' ';
        }
    }
    line += message;
    return line;
}

void AppLogger::write(LogLevel level, std::string_view message, std::optional<std::string_view> category,
                      std::optional<std::string_view> flow, const CallSite& site) {
    // Works on a snapshot. The mutex is not recursive, so configuration() must have returned
    // before this function locks it again below.
    Configuration configuration = AppLogger::configuration();
    SystemLog logger(configuration.subsystem, category ? std::string(*category) : configuration.category);
    LogType type = logTypeOf(level);
    // Leaving here spares disabled levels the registry lookup and the formatting.
    if (!logger.isEnabled(type)) {
        return;
    }
    std::optional<std::string> registered;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (auto found = s.fileEmoji.find(site.file); found != s.fileEmoji.end()) {
            // Copied out because another thread may replace or clear the entry once the lock is
            // gone.
            registered = found->second;
        }
    }
    logger.log(type, formatLine(level, message, configuration, category, flow, site, registered));
}

std::string AppLogger::describe(const std::exception& error) {
    // typeid on a reference to a polymorphic object gives the thrown type, not std::exception.
    std::string typeName = demangledTypeName(typeid(error));
    std::string description = error.what();
    if (description == typeName) {
        // The error says nothing beyond its type: describe it by its domain and code instead.
        int code = 0;
        // Only a std::system_error carries a code; every other error keeps 0.
        if (auto* systemError = dynamic_cast<const std::system_error*>(&error)) {
            code = systemError->code().value();
        }
        std::string localized = localizedDescriptionOf(error);
        // A type E that says nothing more gives: E: Error Domain=E Code=0 "(null)".
        return typeName + ": Error Domain=" + typeName + " Code=" + std::to_string(code) + " \"" +
               (localized == typeName ? std::string("(null)") : localized) + "\"";
    }
    return typeName + ": " + description + " \u2013 " + localizedDescriptionOf(error);
}

void AppLogger::logError(const std::exception& error, std::source_location at) {
    write(LogLevel::error, describe(error), std::nullopt, std::nullopt, CallSite::from(at));
}

void AppLogger::logError(const std::exception& error, std::string_view category,
                         std::optional<std::string_view> flow, std::source_location at) {
    write(LogLevel::error, describe(error), category, flow, CallSite::from(at));
}

void AppLogger::logError(const std::exception& error, std::string_view file, std::string_view function,
                         int line) {
    write(LogLevel::error, describe(error), std::nullopt, std::nullopt,
          CallSite{std::string(file), std::string(function), line});
}

namespace {

// An exception_ptr cannot be inspected directly, so the exception is thrown again here and sorted
// by the handlers. The site comes from the caller, so the entry points at the original location
// rather than at this helper.
void logCaught(std::exception_ptr error, const CallSite& site) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        AppLogger::logError(e, site.file, site.function, site.line);
    } catch (...) {
        AppLogger::write(AppLogger::LogLevel::error,
                         "unknown exception: an exception of a type not derived from std::exception",
                         std::nullopt, std::nullopt, site);
    }
}

} // namespace

void AppLogger::logError(std::exception_ptr error, std::source_location at) {
    // Rethrowing a null pointer is undefined, so a null one logs nothing.
    if (error) {
        logCaught(error, CallSite::from(at));
    }
}

void AppLogger::logFailures(const std::function<void()>& action, std::source_location at) {
    try {
        action();
    } catch (...) {
        // current_exception must be taken inside the handler, while the exception is still being
        // handled.
        logCaught(std::current_exception(), CallSite::from(at));
    }
}

void AppLogger::logFailures(std::string_view file, std::string_view function, int line,
                            const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        logCaught(std::current_exception(), CallSite{std::string(file), std::string(function), line});
    }
}

void AppLogger::resetForTesting() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Emptying the optional makes the next access build the defaults again.
    s.configuration.reset();
    s.fileEmoji.clear();
}

} // namespace pelwarn
