/*
 * Turns events, messages and exception reports into JSON files in one folder, and keeps the scope
 * that they and a crash report can carry. A capture first passes sampled(), which also refuses
 * everything before start(); it then builds its JSON and ends in write(), which adds the event id,
 * a missing timestamp and the file name. Changes to the shared scope end in publishScope(), so the
 * crash handlers hold a current text of it. One non-recursive mutex guards the state, so a method
 * must let go of it before calling another that locks it.
 */
#include "Platform/analytics/CrashReporter.hpp"

#include "Platform/analytics/CrashHandlers.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::analytics {

using foundation::Json;

std::string_view toString(CrashLevel level) {
    switch (level) {
    case CrashLevel::debug:
        return "debug";
    case CrashLevel::info:
        return "info";
    case CrashLevel::warning:
        return "warning";
    case CrashLevel::error:
        return "error";
    case CrashLevel::fatal:
        return "fatal";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default, so a compiler can warn when a new level lacks its case.
    return "error";
}

// Absent and empty parts get no key at all, so an untouched scope becomes {} rather than an object
// of nulls. A user that is set has all three of its strings written, even empty ones.
Json Scope::toJSON() const {
    Json json = Json::object();
    if (level)
        json["level"] = toString(*level);
    if (!tags.empty())
        json["tags"] = tags;
    if (!contexts.empty())
        json["contexts"] = contexts;
    if (user)
        json["user"] = {{"id", user->id}, {"email", user->email}, {"username", user->username}};
    if (!breadcrumbs.empty()) {
        json["breadcrumbs"] = Json::array();
        for (const auto& crumb : breadcrumbs) {
            json["breadcrumbs"].push_back(
                {{"level", toString(crumb.level)}, {"category", crumb.category}, {"message", crumb.message}});
        }
    }
    return json;
}

LocalCrashReporter::LocalCrashReporter() {
    // The function holds the engine through a shared pointer, so copies of it draw from one
    // sequence instead of each repeating the same numbers. The engine has no lock of its own;
    // sampled() draws from it under mutex_.
    auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
    random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

LocalCrashReporter::~LocalCrashReporter() = default;

void LocalCrashReporter::start(const std::function<void(CrashReporterOptions&)>& configure) {
    CrashReporterOptions options;
    // Runs before the lock is taken, on a local copy, so the callback may use the reporter.
    configure(options);
    if (!options.reportsFolder) {
        options.reportsFolder = foundation::Paths::applicationSupport() / "crash-reports";
    }
    // Throws if the folder can't be made. That happens before started_ is set, so a first start
    // that fails here leaves the reporter refusing captures.
    std::filesystem::create_directories(*options.reportsFolder);
    ::chmod(options.reportsFolder->c_str(), 0700);
    {
        std::lock_guard lock(mutex_);
        // The options and the flag change under one lock: whoever sees started_ as true also finds
        // a reports folder in options_, which write() depends on.
        options_ = options;
        started_ = true;
    }
    if (options.installCrashHandlers) {
        crash_handlers::install(*options.reportsFolder);
    }
    // Publishes even a scope nobody has touched, and one that was filled before start().
    publishScope();
}

bool LocalCrashReporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

CrashReporterOptions LocalCrashReporter::options() const {
    std::lock_guard lock(mutex_);
    return options_;
}

Scope LocalCrashReporter::currentScope() const {
    std::lock_guard lock(mutex_);
    return scope_;
}

// The source is called with mutex_ held, so it must not call back into this reporter.
void LocalCrashReporter::setRandomSource(std::function<double()> source) {
    std::lock_guard lock(mutex_);
    random_ = std::move(source);
}

bool LocalCrashReporter::sampled() {
    std::lock_guard lock(mutex_);
    if (!started_) {
        return false; // nothing is reported before the reporter runs
    }
    // Rates outside the range are pulled in: 1.7 counts as 1 and -0.5 as 0. At 1 no draw is made;
    // at 0 a draw of 0.0 is still not below the rate, so nothing is kept.
    double rate = std::clamp(options_.sampleRate, 0.0, 1.0);
    return rate >= 1.0 || random_() < rate;
}

// Callers must have passed sampled() first, since the folder is dereferenced without a check. The
// lock covers the sequence number and the name only; the disk work comes after it, so a slow disk
// doesn't hold up other threads.
void LocalCrashReporter::write(Json report) {
    std::filesystem::path file;
    {
        std::lock_guard lock(mutex_);
        auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
        char name[64];
        // Zero padding makes the order of names the order of writing, which reports() sorts by.
        // The first report at 1767225600123 ms is report-1767225600123-000001.json; a second in
        // the same millisecond ends in 000002 and sorts after it.
        std::snprintf(name, sizeof name, "report-%013lld-%06llu.json", static_cast<long long>(millis),
                      static_cast<unsigned long long>(++sequence_));
        file = *options_.reportsFolder / name;
        report["event_id"] = foundation::UUID().uuidString();
        // An event that brings its own time keeps it; only the file name uses the time of writing.
        if (!report.contains("timestamp"))
            report["timestamp"] = millis;
    }
    std::string text = report.dump(2);
    // O_EXCL refuses a name that already exists, so an earlier report is not overwritten, and mode
    // 0600 keeps the file to its owner. If the open fails, no report is written and the caller
    // isn't told.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

namespace {

// Each frame has in_app, and the trace has registers even when there are none; the optional fields
// appear only when set. The order of the frames is kept, as readers take the last one for the
// crashing call.
Json stackTraceJSON(const StackTrace& trace) {
    Json frames = Json::array();
    for (const auto& frame : trace.frames) {
        Json json{{"in_app", frame.inApp}};
        if (frame.instructionAddress)
            json["instruction_addr"] = *frame.instructionAddress;
        if (frame.imageAddress)
            json["image_addr"] = *frame.imageAddress;
        if (frame.package)
            json["package"] = *frame.package;
        if (frame.function)
            json["function"] = *frame.function;
        frames.push_back(std::move(json));
    }
    return Json{{"frames", std::move(frames)}, {"registers", trace.registers}};
}

} // namespace

// Kind, level and message are always present, and the rest only when filled. The event's own tags
// go to the top level, apart from those of the scope, which captureEvent puts under "scope", so
// equal keys don't collide.
Json CrashEvent::toJSON() const {
    Json json{{"kind", "event"}, {"level", platform::analytics::toString(level)}, {"message", message}};
    if (extra)
        json["extra"] = *extra;
    if (releaseName)
        json["release"] = *releaseName;
    if (distribution)
        json["dist"] = *distribution;
    if (!tags.empty())
        json["tags"] = tags;
    if (!fingerprint.empty())
        json["fingerprint"] = fingerprint;
    if (!exceptions.empty()) {
        Json values = Json::array();
        for (const auto& exception : exceptions) {
            Json value{{"value", exception.value}, {"type", exception.type}};
            if (exception.mechanism) {
                Json mechanism{{"type", exception.mechanism->type}};
                if (exception.mechanism->handled)
                    mechanism["handled"] = *exception.mechanism->handled;
                value["mechanism"] = std::move(mechanism);
            }
            if (exception.stacktrace)
                value["stacktrace"] = stackTraceJSON(*exception.stacktrace);
            values.push_back(std::move(value));
        }
        json["exception"] = {{"values", std::move(values)}};
    }
    if (!threads.empty()) {
        Json values = Json::array();
        for (const auto& thread : threads) {
            Json value{{"id", thread.threadId}, {"crashed", thread.crashed}, {"current", thread.current}};
            if (thread.stacktrace)
                value["stacktrace"] = stackTraceJSON(*thread.stacktrace);
            values.push_back(std::move(value));
        }
        json["threads"] = {{"values", std::move(values)}};
    }
    if (!debugImages.empty()) {
        Json images = Json::array();
        for (const auto& image : debugImages) {
            Json value{{"debug_id", image.debugID}, {"type", image.type}, {"image_addr", image.imageAddress}};
            if (image.imageSize)
                value["image_size"] = *image.imageSize;
            if (image.codeFile)
                value["code_file"] = *image.codeFile;
            images.push_back(std::move(value));
        }
        json["debug_meta"] = {{"images", std::move(images)}};
    }
    return json;
}

void LocalCrashReporter::captureEvent(const CrashEvent& event) {
    // The copy is taken under the lock and then used without it, so later scope changes don't
    // reach this event.
    captureEvent(event, currentScope());
}

void LocalCrashReporter::captureEvent(const CrashEvent& event, const Scope& scope) {
    if (!sampled()) {
        return;
    }
    Json report = event.toJSON();
    if (event.timestamp) {
        // Set before write(), which fills in the time only when the key is missing.
        report["timestamp"] =
            std::chrono::duration_cast<std::chrono::milliseconds>(event.timestamp->time_since_epoch())
                .count();
    }
    report["scope"] = scope.toJSON();
    write(std::move(report));
}

// Carries just the scope passed in; the reporter's own is not merged into it.
void LocalCrashReporter::captureMessage(const std::string& message, const Scope& scope) {
    if (!sampled()) {
        return;
    }
    write(Json{{"kind", "message"}, {"message", message}, {"scope", scope.toJSON()}});
}

void LocalCrashReporter::addBreadcrumb(const Breadcrumb& breadcrumb) {
    {
        std::lock_guard lock(mutex_);
        scope_.breadcrumbs.push_back(breadcrumb);
        // Keeps the latest 100: the 101st breadcrumb pushes out the first. This bounds the text
        // that is serialised again on each scope change.
        if (scope_.breadcrumbs.size() > 100) {
            scope_.breadcrumbs.erase(scope_.breadcrumbs.begin());
        }
    }
    publishScope();
}

void LocalCrashReporter::setUser(std::optional<CrashUser> user) {
    {
        std::lock_guard lock(mutex_);
        scope_.user = std::move(user);
    }
    publishScope();
}

void LocalCrashReporter::captureException(const ExceptionReport& exception,
                                          const std::function<void(Scope&)>& adjust) {
    if (!sampled()) {
        return;
    }
    // A copy, so what adjust sets, such as a tag on how this exception was handled, stays with
    // this one report. It also runs without the lock, unlike the callback of configureScope().
    Scope scope = currentScope();
    if (adjust) {
        adjust(scope);
    }
    Json addresses = Json::array();
    for (auto address : exception.returnAddresses) {
        addresses.push_back(address);
    }
    Json report{
        {"kind", "exception"},
        {"exception",
         {{"name", exception.name}, {"reason", exception.reason.value_or("")}, {"addresses", addresses}}},
        {"scope", scope.toJSON()}};
    write(std::move(report));
}

void LocalCrashReporter::configureScope(const std::function<void(Scope&)>& configure) {
    {
        std::lock_guard lock(mutex_);
        // Edits the live scope with mutex_ held: the callback must not call this reporter, or it
        // would wait for a lock its own thread holds.
        configure(scope_);
    }
    publishScope();
}

// Call it with mutex_ released, since currentScope() takes it.
void LocalCrashReporter::publishScope() {
    crash_handlers::publishScope(currentScope().toJSON().dump());
}

// Returns an empty list before start() or when the folder is gone. The listing comes in no set
// order, so the sort by name is what gives the oldest first.
std::vector<Json> LocalCrashReporter::reports() const {
    std::vector<std::filesystem::path> files;
    auto folder = options().reportsFolder;
    if (!folder || !std::filesystem::is_directory(*folder)) {
        return {};
    }
    for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
        // The folder is also where the crash handlers write their text reports, which are not for
        // the JSON parser.
        if (entry.path().extension() == ".json") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<Json> out;
    for (const auto& file : files) {
        std::ifstream in(file);
        out.push_back(Json::parse(in));
    }
    return out;
}

} // namespace platform::analytics
