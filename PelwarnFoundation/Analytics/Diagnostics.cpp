/*
 * Passes errors, messages, breadcrumbs and user data on to one replaceable reporter, and turns
 * escaped exceptions into reports or scope tags. Two process-wide states, the reporter slot and
 * the capture's counts, each have their own mutex. Starting configures the reporter and can then
 * register the two exception handlers, which the hooks call from then on. A handler looks up the
 * reporter at the time of the exception, so a replaced reporter receives later ones without new
 * hooks.
 */
#include "PelwarnFoundation/Analytics/Diagnostics.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

namespace pelwarn {

using platform::analytics::EscapedException;
using platform::analytics::Scope;
using platform::foundation::Json;

namespace {

// Holds a local reporter from the beginning, so calls made before start also have a reporter to go
// to.
struct ReporterSlot {
    std::mutex mutex; // guards reporter
    std::shared_ptr<Diagnostics::Reporter> reporter =
        std::make_shared<platform::analytics::LocalCrashReporter>();
};
ReporterSlot& slot() {
    static auto* s = new ReporterSlot; // lives until the process ends: crashes report at exit
    return *s;
}

// The capture lock guards the installed flag, the count per key and the total.
struct Capture {
    std::mutex mutex;
    bool installed = false;
    std::map<std::string, int> counts;
    int total = 0;
};
Capture& captureState() {
    // Never deleted, like the slot, so a handler that runs during static destruction still finds a
    // valid mutex and map.
    static auto* c = new Capture;
    return *c;
}

std::string localizedDescriptionOf(const std::exception& error) {
    if (auto* localized = dynamic_cast<const LocalizedError*>(&error)) {
        return localized->localizedDescription();
    }
    return error.what();
}

} // namespace

std::shared_ptr<Diagnostics::Reporter> Diagnostics::reporter() {
    std::lock_guard lock(slot().mutex);
    // The caller gets its own shared_ptr: the lock ends with the copy, and the reporter stays
    // alive through the caller's use even if it is replaced meanwhile.
    return slot().reporter;
}

void Diagnostics::setReporterForTesting(std::shared_ptr<Reporter> reporter) {
    std::lock_guard lock(slot().mutex);
    // Null puts a new local reporter in place, so the slot never holds null and callers use the
    // result unchecked.
    slot().reporter =
        reporter ? std::move(reporter) : std::make_shared<platform::analytics::LocalCrashReporter>();
}

void Diagnostics::resetCountsForTesting() {
    std::lock_guard lock(captureState().mutex);
    // The installed flag is left alone: clearing it would let the next installation add the
    // handlers again, and each exception would be handled twice.
    captureState().counts.clear();
    captureState().total = 0;
}

void Diagnostics::start(const std::string& dsn, bool debug, bool captureExceptions) {
    // The callback holds dsn and debug by reference, so it must run before this call returns.
    reporter()->start([&](platform::analytics::CrashReporterOptions& options) {
        options.dsn = dsn;
        options.enableAppHangTracking = false;
        options.tracesSampleRate = debug ? 1.0 : 0.2;
        options.enableCaptureFailedRequests = false;
        if (debug) {
            options.debug = true;
            options.diagnosticLevel = Level::info;
        }
    });
    if (captureExceptions) {
        installExceptionCapture();
    }
}

void Diagnostics::capture(const std::exception& error, const std::optional<AnyDictionary>& extras) {
    platform::analytics::CrashEvent event;
    event.level = Level::error;
    event.message = localizedDescriptionOf(error);
    if (extras) {
        event.extra = Analytics::clientValue(AnyValue(*extras));
    }
    reporter()->captureEvent(event);
}

void Diagnostics::captureMessage(const std::string& message) {
    reporter()->captureMessage(message, Scope{});
}

void Diagnostics::addBreadcrumb(const std::string& message, const std::string& category, Level level) {
    reporter()->addBreadcrumb({level, category, message});
}

void Diagnostics::setUser(const std::optional<std::string>& id, const std::optional<std::string>& email,
                          const std::optional<std::string>& username) {
    // Missing values become empty strings, so three absent values still set a user; removing the
    // user takes clearUser, which passes no user at all.
    reporter()->setUser(
        platform::analytics::CrashUser{id.value_or(""), email.value_or(""), username.value_or("")});
}

void Diagnostics::clearUser() {
    reporter()->setUser(std::nullopt);
}

void Diagnostics::installExceptionCapture() {
    std::lock_guard lock(captureState().mutex);
    // Test and set happen under one lock, so two threads that start together cannot both register
    // the handlers.
    if (captureState().installed) {
        return;
    }
    captureState().installed = true;
    platform::analytics::ExceptionHooks::addReportHandler(handleSurvivedException);
    platform::analytics::ExceptionHooks::addCrashHandler(handleCrashOnException);
}

bool Diagnostics::isExceptionCaptureInstalled() {
    std::lock_guard lock(captureState().mutex);
    return captureState().installed;
}

std::string Diagnostics::exceptionKey(const EscapedException& exception) {
    // A missing reason and an empty one give the same key and so share one count.
    return exception.name + "|" + exception.reason.value_or("");
}

Json Diagnostics::exceptionContext(const EscapedException& exception) {
    Json addresses = Json::array();
    for (std::size_t i = 0; i < exception.returnAddresses.size() && i < kMaximumReturnAddresses; ++i) {
        // "0x", at most 16 hexadecimal digits and the terminator take 19 characters, so a 64-bit
        // address is never cut.
        char text[24];
        std::snprintf(text, sizeof text, "0x%llx",
                      static_cast<unsigned long long>(exception.returnAddresses[i]));
        addresses.push_back(text);
    }
    return Json{
        {"name", exception.name}, {"reason", exception.reason.value_or("")}, {"return_addresses", addresses}};
}

void Diagnostics::handleSurvivedException(const EscapedException& exception) {
    auto key = exceptionKey(exception);
    {
        std::lock_guard lock(captureState().mutex);
        auto& count = captureState().counts[key];
        // Both limits are tested before either count changes, so a refused exception uses up
        // nothing: the fourth "disk" error finds its count at 3 and leaves the total as it was.
        if (count >= kReportsPerException || captureState().total >= kReportsPerProcess) {
            return;
        }
        ++count;
        ++captureState().total;
    }
    // Sent outside the lock, so a slow send never holds up another thread's exception.
    auto context = exceptionContext(exception);
    platform::analytics::ExceptionReport report{exception.name, exception.reason, {}};
    // The context is captured by value, so the callback does not depend on this function's locals.
    reporter()->captureException(report, [context](Scope& scope) {
        scope.level = Level::error;
        scope.setTag("exception.handling", "survived");
        scope.setContext("nsexception", context);
    });
}

void Diagnostics::handleCrashOnException(const EscapedException& exception) {
    auto context = exceptionContext(exception);
    auto name = exception.name;
    // Changes no counts and sends nothing itself, so the limits for survived exceptions do not
    // apply here.
    reporter()->configureScope([context, name](Scope& scope) {
        scope.setTag("exception.handling", "crashOnException");
        scope.setTag("exception.name", name);
        scope.setContext("nsexception", context);
    });
}

} // namespace pelwarn
