#pragma once

// The drain of the wallpaper extension's health (agent mode): the markers the sandboxed extension
// leaves in the application-group suite and the crash reports the system writes when the
// extension crashes or is killed. Every marker kind becomes a warning event of the crash
// reporter, every new crash report a fatal event with its stack and images, and each kind of
// failure is counted once a day in analytics as "extension_render_failed".

#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/analytics/CrashReporter.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"
#include "Platform/system/SystemEvents.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt::wallpaper {

// One distinct pair of kind and reason among the markers of one drain.
struct ExtensionHealthGroup {
    std::string kind;
    std::string reason;
    std::int64_t count = 0;
    std::optional<double> maxValue;
    std::set<std::string> builds;
    bool operator==(const ExtensionHealthGroup&) const = default;
};

// A crash report read back: the marker it adds to the drained ones ("kind", "reason", "build")
// and the fatal event it becomes.
struct ExtensionCrashReport {
    platform::foundation::PropertyList::Dictionary marker;
    platform::analytics::CrashEvent event;
};

class ExtensionHealthDrain {
public:
    using UserDefaults = platform::foundation::UserDefaults;
    using Dictionary = platform::foundation::PropertyList::Dictionary;
    using Json = platform::foundation::Json;
    using GroupHandler = std::function<void(const std::vector<ExtensionHealthGroup>&)>;

    static constexpr const char* markersKey = "extensionHealthMarkers";
    static constexpr const char* scannedUntilKey = "extensionCrashReportsScannedUntil";
    static constexpr const char* failuresDayKey = "analyticsExtensionFailuresDay";
    static constexpr const char* failuresSentKey = "analyticsExtensionFailuresSent";
    static constexpr const char* failureEvent = "extension_render_failed";
    static constexpr const char* processName = "MarivoltWallpaperExtension";
    static constexpr auto interval = std::chrono::seconds(3600);
    // A report is read only once it is this old, so a file still being written waits.
    static constexpr auto reportSettleTime = std::chrono::seconds(10);
    static constexpr auto firstScanWindow = std::chrono::seconds(86400);
    static constexpr std::size_t reportsPerDrain = 20;
    // Reports are outside input: a larger file is not read.
    static constexpr std::uint64_t maximumReportBytes = 8u << 20;
    static constexpr double maximumReportedValue = 86'400'000;

    // Where the drain reads and reports; every empty field takes the process's own.
    struct Environment {
        std::shared_ptr<platform::analytics::CrashReporter> reporter; // the diagnostics facade's
        platform::core::Clock* clock = nullptr;                       // the default clock
        std::shared_ptr<platform::system::SystemEvents> systemEvents; // wakes
        // "Library/Logs/DiagnosticReports" in the home folder.
        std::optional<std::filesystem::path> reportsFolder;
        std::function<bool()> analyticsEnabled;      // MarivoltAnalyticsSetup::isEnabled
        std::function<bool()> isExtensionPathActive; // the shared setting "activeWallpaperPath"
        std::optional<UserDefaults> shared;          // the application-group suite
        std::optional<UserDefaults> local;           // the agent's own defaults
    };

    static ExtensionHealthDrain& shared();
    ExtensionHealthDrain();
    explicit ExtensionHealthDrain(Environment environment);
    ~ExtensionHealthDrain();
    ExtensionHealthDrain(const ExtensionHealthDrain&) = delete;
    ExtensionHealthDrain& operator=(const ExtensionHealthDrain&) = delete;

    // The handlers every drain hands its groups to, in order (the agent's start-up adds the daily
    // failure report before it starts the shared drain). Main thread.
    static std::vector<GroupHandler>& groupHandlers();

    // Drains at once, then every hour on the main executor and after every wake. A second call
    // does nothing; there is no stop. Main thread.
    void start();
    bool isStarted() const { return timer_.has_value(); }

    // One drain over the two suites (the environment's by default). Main thread.
    void drain();
    void drain(UserDefaults& shared, UserDefaults& local);

    // The groups counted once a day in analytics, with the memory in the agent's defaults.
    void reportDailyFailures(const std::vector<ExtensionHealthGroup>& groups);
    void reportDailyFailures(const std::vector<ExtensionHealthGroup>& groups, UserDefaults& defaults,
                             platform::foundation::Date now);
    pelwarn::AnyDictionary analyticsProperties(const ExtensionHealthGroup& group) const;

    // --- the parts, each on its own -----------------------------------------------------------

    // Takes the marker list and removes it in one atomic step of the suite, so a marker that the
    // extension appends meanwhile is either taken now or kept for the next drain. A value that is
    // not a list of dictionaries counts as empty and stays.
    static std::vector<Dictionary> takeMarkers(UserDefaults& shared);
    // The reports of the window since the last scan (the newest 20), moving the window on.
    std::vector<ExtensionCrashReport> scanCrashReports(UserDefaults& defaults);
    // A report of the system's format: a JSON header line, then a JSON body. Nothing when it is
    // not a crash report (bug type "309") of `process`. `now` is the event's time when the report
    // gives none.
    static std::optional<ExtensionCrashReport> parseCrashReport(std::string_view data,
                                                                std::string_view process,
                                                                std::chrono::system_clock::time_point now);
    static std::vector<ExtensionHealthGroup> group(const std::vector<Dictionary>& markers);
    // "yyyy-MM-dd HH:mm:ss[.SSSS|.SS] Z" (Z: +HHMM or -HHMM).
    static std::optional<std::chrono::system_clock::time_point> parseCaptureTime(std::string_view text);
    // `images`: the report's "usedImages" that are objects, in their order.
    static std::optional<platform::analytics::StackFrame> makeFrame(const Json& frame,
                                                                    const std::vector<const Json*>& images);
    static std::optional<platform::analytics::DebugImage> makeDebugImage(const Json& image);
    // The warning event of a group whose kind is neither "crash" nor "killed".
    static platform::analytics::CrashEvent warningEvent(const ExtensionHealthGroup& group);

private:
    platform::core::Clock& clock() const;
    std::shared_ptr<platform::analytics::CrashReporter> reporter() const;
    std::filesystem::path reportsFolder() const;

    Environment environment_;
    std::optional<platform::core::WorkHandle> timer_;
    std::optional<platform::reactive::AnyCancellable> wakeObserver_;
};

} // namespace marivolt::wallpaper
