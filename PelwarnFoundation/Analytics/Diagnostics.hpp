#pragma once

// The facade through which the system reports crashes, errors and exceptions that escape into an
// event loop: starting the crash reporter with the system's options, errors, messages,
// breadcrumbs, the user, and the capture of escaped exceptions with its limits (3 reports per
// exception, 20 per process).

#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/analytics/CrashReporter.hpp"
#include "Platform/analytics/ExceptionHooks.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

class Diagnostics {
public:
    using Reporter = platform::analytics::CrashReporter;
    using Level = platform::analytics::CrashLevel;

    static constexpr int kReportsPerException = 3;
    static constexpr int kReportsPerProcess = 20;
    static constexpr std::size_t kMaximumReturnAddresses = 64;

    /// Starts the reporter: the DSN, app-hang tracking off, trace sample rate 1.0 with debug (else
    /// 0.2), failed-request capture off, and with debug the reporter's own output at info. Then,
    /// with `captureExceptions`, installs the exception capture.
    static void start(const std::string& dsn, bool debug, bool captureExceptions);

    /// One error-level event whose message is the error's localised description.
    static void capture(const std::exception& error,
                        const std::optional<AnyDictionary>& extras = std::nullopt);
    /// A message with a new, empty scope.
    static void captureMessage(const std::string& message);
    static void addBreadcrumb(const std::string& message, const std::string& category, Level level);
    static void setUser(const std::optional<std::string>& id, const std::optional<std::string>& email,
                        const std::optional<std::string>& username);
    static void clearUser();

    /// Hooks the points where exceptions escape into the event loop; once per process.
    static void installExceptionCapture();
    static bool isExceptionCaptureInstalled();

    /// The handlers behind the hooks: a survived exception is reported within the limits; an
    /// exception the process is about to crash on tags the current scope for the crash report.
    static void handleSurvivedException(const platform::analytics::EscapedException& exception);
    static void handleCrashOnException(const platform::analytics::EscapedException& exception);

    /// name + "|" + reason (empty without one).
    static std::string exceptionKey(const platform::analytics::EscapedException& exception);
    /// {"name", "reason", "return_addresses": at most 64, as "0x%llx"}.
    static platform::foundation::Json
    exceptionContext(const platform::analytics::EscapedException& exception);

    /// The reporter the facade uses (a LocalCrashReporter unless replaced).
    static std::shared_ptr<Reporter> reporter();
    static void setReporterForTesting(std::shared_ptr<Reporter> reporter);
    /// Clears the capture's counts (the hooks stay installed).
    static void resetCountsForTesting();
};

} // namespace pelwarn
