#pragma once

// The crash reporter: events, messages, breadcrumbs, the user, and exception reports are written
// as JSON files to a local reports folder; a crash (a fatal signal, or std::terminate) writes a
// text report with the backtrace and the current scope's tags and context. CrashReporter is the
// interface the facade uses; LocalCrashReporter the implementation.

#include "Platform/foundation/Json.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::analytics {

/// Levels of the reporter's scale.
enum class CrashLevel { debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };
std::string_view toString(CrashLevel level);

struct CrashUser {
    std::string id;
    std::string email;
    std::string username;
    bool operator==(const CrashUser&) const = default;
};

struct Breadcrumb {
    CrashLevel level = CrashLevel::info;
    std::string category;
    std::string message;
    bool operator==(const Breadcrumb&) const = default;
};

/// What reports carry besides their own content.
struct Scope {
    std::optional<CrashLevel> level;
    std::map<std::string, std::string> tags;
    std::map<std::string, foundation::Json> contexts;
    std::optional<CrashUser> user;
    std::vector<Breadcrumb> breadcrumbs;

    void setTag(const std::string& key, const std::string& value) { tags[key] = value; }
    void setContext(const std::string& key, foundation::Json value) { contexts[key] = std::move(value); }
    foundation::Json toJSON() const;
};

/// One frame of a stack trace. Addresses are text ("0x" and lower-case hexadecimal).
struct StackFrame {
    std::optional<std::string> instructionAddress;
    std::optional<std::string> imageAddress;
    std::optional<std::string> package;
    std::optional<std::string> function;
    bool inApp = false;
    bool operator==(const StackFrame&) const = default;
};

/// Frames with the outermost call first and the crashing one last, and the registers.
struct StackTrace {
    std::vector<StackFrame> frames;
    std::map<std::string, std::string> registers;
    bool operator==(const StackTrace&) const = default;
};

/// How an exception reached the reporter: the mechanism's name and whether it was handled.
struct ExceptionMechanism {
    std::string type;
    std::optional<bool> handled;
    bool operator==(const ExceptionMechanism&) const = default;
};

/// An exception of an event: its value (what happened) and type (what kind of failure).
struct EventException {
    std::string value;
    std::string type;
    std::optional<ExceptionMechanism> mechanism;
    std::optional<StackTrace> stacktrace;
    bool operator==(const EventException&) const = default;
};

struct EventThread {
    std::int64_t threadId = 0;
    bool crashed = false;
    bool current = false;
    std::optional<StackTrace> stacktrace;
    bool operator==(const EventThread&) const = default;
};

/// A loaded image that the addresses of an event's frames fall into.
struct DebugImage {
    std::string debugID;
    std::string type;
    std::string imageAddress;
    std::optional<std::uint64_t> imageSize;
    std::optional<std::string> codeFile;
    bool operator==(const DebugImage&) const = default;
};

/// An event: a level and a message, and what an event may carry beyond them (a crash read back
/// from another process's report carries its time, release, exception, threads and images).
struct CrashEvent {
    CrashEvent() = default;
    CrashEvent(CrashLevel level, std::string message, std::optional<foundation::Json> extra = std::nullopt)
        : level(level), message(std::move(message)), extra(std::move(extra)) {}

    CrashLevel level = CrashLevel::error;
    std::string message;
    std::optional<foundation::Json> extra;
    /// When it happened; absent means when it is captured.
    std::optional<std::chrono::system_clock::time_point> timestamp;
    std::optional<std::string> releaseName;
    std::optional<std::string> distribution;
    std::map<std::string, std::string> tags;
    /// Events with the same fingerprint are grouped as one issue; empty: the default grouping.
    std::vector<std::string> fingerprint;
    std::vector<EventException> exceptions;
    std::vector<EventThread> threads;
    std::vector<DebugImage> debugImages;

    /// The event as the reports hold it (without the scope, the event id and the timestamp).
    foundation::Json toJSON() const;
};

/// An exception as reports carry it: its name (the type), its reason and its call stack.
struct ExceptionReport {
    std::string name;
    std::optional<std::string> reason;
    std::vector<std::uint64_t> returnAddresses;
};

struct CrashReporterOptions {
    std::string dsn;
    bool enableAppHangTracking = true;
    double tracesSampleRate = 0.0;
    bool enableCaptureFailedRequests = true;
    bool debug = false;
    CrashLevel diagnosticLevel = CrashLevel::debug;
    /// Share of events, messages and exception reports that are kept (0 to 1).
    double sampleRate = 1.0;
    /// Absent: Application Support/crash-reports.
    std::optional<std::filesystem::path> reportsFolder;
    /// Signal and std::terminate handlers that write a crash report.
    bool installCrashHandlers = true;
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start(const std::function<void(CrashReporterOptions&)>& configure) = 0;
    /// Captures the event with the reporter's current scope.
    virtual void captureEvent(const CrashEvent& event) = 0;
    /// Captures the event with the given scope in place of the current one (a new, empty scope
    /// keeps the current tags and breadcrumbs off an event that happened elsewhere). A reporter
    /// that keeps no scope of its own may leave it to captureEvent(event).
    virtual void captureEvent(const CrashEvent& event, const Scope& scope) {
        (void)scope;
        captureEvent(event);
    }
    virtual void captureMessage(const std::string& message, const Scope& scope) = 0;
    virtual void addBreadcrumb(const Breadcrumb& breadcrumb) = 0;
    virtual void setUser(std::optional<CrashUser> user) = 0;
    virtual void captureException(const ExceptionReport& exception,
                                  const std::function<void(Scope&)>& adjust) = 0;
    virtual void configureScope(const std::function<void(Scope&)>& configure) = 0;
};

class LocalCrashReporter final : public CrashReporter {
public:
    LocalCrashReporter();
    ~LocalCrashReporter() override;

    void start(const std::function<void(CrashReporterOptions&)>& configure) override;
    void captureEvent(const CrashEvent& event) override;
    void captureEvent(const CrashEvent& event, const Scope& scope) override;
    void captureMessage(const std::string& message, const Scope& scope) override;
    void addBreadcrumb(const Breadcrumb& breadcrumb) override;
    void setUser(std::optional<CrashUser> user) override;
    void captureException(const ExceptionReport& exception,
                          const std::function<void(Scope&)>& adjust) override;
    void configureScope(const std::function<void(Scope&)>& configure) override;

    bool isStarted() const;
    CrashReporterOptions options() const;
    Scope currentScope() const;
    /// The JSON reports written so far, oldest first.
    std::vector<foundation::Json> reports() const;
    /// The source of the sampling draws (uniform in [0, 1)); tests make it fixed.
    void setRandomSource(std::function<double()> source);

private:
    bool sampled();
    void write(foundation::Json report);
    void publishScope(); // hands the crash handlers a text copy of the scope

    mutable std::mutex mutex_; // guards every field
    bool started_ = false;
    CrashReporterOptions options_;
    Scope scope_;
    std::function<double()> random_;
    std::uint64_t sequence_ = 0;
};

} // namespace platform::analytics
