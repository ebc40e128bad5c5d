/*
 * Collects what the wallpaper extension left behind and passes it on. A drain takes the stored
 * markers, adds one marker per newly scanned crash report, groups them all by kind and reason,
 * sends the events to the crash reporter and then hands the groups to the registered handlers.
 * start() runs the first drain and sets up the repeating ones; handlers registered after it miss
 * that first drain. reportDailyFailures() has its own memory in the local defaults, which limits
 * each pair of kind and reason to one analytics event per day. Clock, reporter, folder and suites
 * come from the environment when it sets them.
 */
#include "MarivoltWallpaper/ExtensionBridge/ExtensionHealthDrain.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "MarivoltWallpaper/Trackers/DailyHeartbeat.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Analytics/Diagnostics.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

namespace analytics = platform::analytics;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaultsValue;

ExtensionHealthDrain& ExtensionHealthDrain::shared() {
    // Allocated once and not deleted, so the timer's and the wake observer's use of `this` stays
    // valid until the process ends.
    static auto* drain = new ExtensionHealthDrain;
    return *drain;
}

ExtensionHealthDrain::ExtensionHealthDrain() = default;
ExtensionHealthDrain::ExtensionHealthDrain(Environment environment) : environment_(std::move(environment)) {}

ExtensionHealthDrain::~ExtensionHealthDrain() {
    // The repeating work captures a bare `this`, so it has to be cancelled before the object goes
    // away.
    if (timer_)
        timer_->cancel();
}

std::vector<ExtensionHealthDrain::GroupHandler>& ExtensionHealthDrain::groupHandlers() {
    // One list for the whole class: a drain of a separately built instance calls the same handlers
    // as the shared one.
    static auto* handlers = new std::vector<GroupHandler>;
    return *handlers;
}

platform::core::Clock& ExtensionHealthDrain::clock() const {
    return environment_.clock ? *environment_.clock : platform::core::defaultClock();
}

std::shared_ptr<analytics::CrashReporter> ExtensionHealthDrain::reporter() const {
    return environment_.reporter ? environment_.reporter : pelwarn::Diagnostics::reporter();
}

std::filesystem::path ExtensionHealthDrain::reportsFolder() const {
    return environment_.reportsFolder
               ? *environment_.reportsFolder
               : platform::foundation::Paths::home() / "Library/Logs/DiagnosticReports";
}

void ExtensionHealthDrain::start() {
    if (timer_)
        return;
    // The first drain runs inside this call, before timer_ is set, so isStarted() is still false
    // for the handlers it calls.
    drain();
    auto& main = platform::core::MainExecutor::shared();
    timer_ = platform::core::postRepeating(
        main, interval, [this] { drain(); }, clock());
    auto events =
        environment_.systemEvents ? environment_.systemEvents : platform::system::SystemEvents::shared();
    wakeObserver_ = events->events(platform::system::SystemEvent::didWake)
                        .receiveOn(main)
                        .sink([this](const platform::system::SystemEvent&) { drain(); });
}

void ExtensionHealthDrain::drain() {
    UserDefaults shared = environment_.shared ? *environment_.shared
                                              : UserDefaults(std::string(UserDefaults::appGroupIdentifier));
    UserDefaults local = environment_.local ? *environment_.local : UserDefaults::standard();
    drain(shared, local);
}

void ExtensionHealthDrain::drain(UserDefaults& shared, UserDefaults& local) {
    // Taking the markers removes them from the suite, so what this drain does not pass on is not
    // seen again, even when there is no reporter.
    auto markers = takeMarkers(shared);
    const auto crashReporter = reporter();
    for (auto& report : scanCrashReports(local)) {
        // The report's marker joins the others before grouping, so crashes reach the handlers as
        // groups too, while its event goes out on its own here.
        markers.push_back(std::move(report.marker));
        if (crashReporter)
            crashReporter->captureEvent(report.event, analytics::Scope{});
    }
    const auto groups = group(markers);
    for (const auto& entry : groups) {
        // No warning for these kinds: a scanned report has already been captured above as its own
        // event. The group still goes to the handlers.
        if (entry.kind == "crash" || entry.kind == "killed")
            continue;
        if (crashReporter)
            crashReporter->captureEvent(warningEvent(entry));
    }
    // A handler may add handlers; those wait for the next drain.
    const auto handlers = groupHandlers();
    for (const auto& handler : handlers)
        handler(groups);
}

std::vector<ExtensionHealthDrain::Dictionary> ExtensionHealthDrain::takeMarkers(UserDefaults& shared) {
    std::vector<Dictionary> taken;
    try {
        shared.update(markersKey, [&taken](const UserDefaultsValue& stored) {
            // Cleared on entry, so if the update runs this callback more than once, records of an
            // earlier run are not kept twice.
            taken.clear();
            const auto* list = stored ? stored->array() : nullptr;
            if (!list || list->empty())
                return stored;
            // All or nothing: the records are gathered aside and reach `taken` only when every
            // element is a dictionary. With two records and one string in the list, nothing is
            // taken and the list stays as it was.
            std::vector<Dictionary> records;
            records.reserve(list->size());
            for (const auto& element : *list) {
                const auto* record = element.dictionary();
                if (!record)
                    return stored; // not a list of records: left for the writer to replace
                records.push_back(*record);
            }
            taken = std::move(records);
            // The empty value is what removes the key; the other paths return `stored` and so
            // leave it unchanged.
            return UserDefaultsValue();
        });
    } catch (const std::exception&) {
        // An unreadable suite counts as an empty list; nothing was removed.
        taken.clear();
    }
    return taken;
}

std::vector<ExtensionHealthGroup> ExtensionHealthDrain::group(const std::vector<Dictionary>& markers) {
    // An ordered map, so the result is sorted by kind and then reason, whatever the order of the
    // markers.
    std::map<std::pair<std::string, std::string>, ExtensionHealthGroup> groups;
    for (const auto& marker : markers) {
        const auto kind = marker.find("kind");
        const auto reason = marker.find("reason");
        // A marker without both strings belongs to no group and is skipped; it is not put back
        // into the suite.
        if (kind == marker.end() || reason == marker.end() || !kind->second.string() ||
            !reason->second.string())
            continue;
        auto& entry = groups[{*kind->second.string(), *reason->second.string()}];
        entry.kind = *kind->second.string();
        entry.reason = *reason->second.string();
        ++entry.count;
        // The value is optional and may be stored as a real or an integer. Markers of one pair
        // with 3, 7.5 and no value give a count of 3 and a maxValue of 7.5; if none has a number,
        // maxValue stays empty.
        if (const auto value = marker.find("value"); value != marker.end()) {
            std::optional<double> number = value->second.real();
            if (!number && value->second.integer())
                number = static_cast<double>(*value->second.integer());
            if (number)
                entry.maxValue = entry.maxValue ? std::max(*entry.maxValue, *number) : *number;
        }
        if (const auto build = marker.find("build"); build != marker.end() && build->second.string())
            entry.builds.insert(*build->second.string());
    }
    std::vector<ExtensionHealthGroup> result;
    result.reserve(groups.size());
    for (auto& [key, entry] : groups)
        result.push_back(std::move(entry));
    return result;
}

analytics::CrashEvent ExtensionHealthDrain::warningEvent(const ExtensionHealthGroup& group) {
    analytics::CrashEvent event;
    event.level = analytics::CrashLevel::warning;
    event.message = "Wallpaper extension: " + group.kind + " (" + group.reason + ")";
    event.tags = {{"process", "wallpaper_extension"},
                  {"extension_kind", group.kind},
                  {"extension_reason", group.reason}};
    Json extra{{"count", group.count}, {"builds", Json::array()}};
    for (const auto& build : group.builds)
        extra["builds"].push_back(build);
    if (group.maxValue)
        extra["max_value"] = *group.maxValue;
    event.extra = std::move(extra);
    // Built from kind and reason alone, so two drains with different counts or builds give the
    // same fingerprint; those details travel in `extra`.
    event.fingerprint = {"wallpaper-extension", group.kind, group.reason};
    return event;
}

void ExtensionHealthDrain::reportDailyFailures(const std::vector<ExtensionHealthGroup>& groups) {
    UserDefaults local = environment_.local ? *environment_.local : UserDefaults::standard();
    // The day is derived from the drain's own clock, so a clock set in the environment also
    // decides when a new day begins.
    reportDailyFailures(
        groups, local,
        Date::fromUnixTime(std::chrono::duration<double>(clock().wallNow().time_since_epoch()).count()));
}

void ExtensionHealthDrain::reportDailyFailures(const std::vector<ExtensionHealthGroup>& groups,
                                               UserDefaults& defaults, Date now) {
    const bool enabled =
        environment_.analyticsEnabled ? environment_.analyticsEnabled() : MarivoltAnalyticsSetup::isEnabled();
    // Returns before the memory is touched, so groups that arrive while analytics is off do not
    // use up their report for the day.
    if (!enabled || groups.empty())
        return;
    const auto today = DailyHeartbeat::dayString(now);
    std::set<std::string> sent;
    // The stored keys count only for the day they were written on. On another day `sent` starts
    // empty and every pair may be reported again.
    if (defaults.string(failuresDayKey) == today) {
        if (auto stored = defaults.stringArray(failuresSentKey))
            sent.insert(stored->begin(), stored->end());
    }
    for (const auto& entry : groups) {
        const auto key = entry.kind + "|" + entry.reason;
        // insert() tells whether the key is new. If "stall|timeout" was sent this morning, the
        // same pair this afternoon tracks nothing, and its count is not added to the earlier
        // event.
        if (sent.insert(key).second)
            pelwarn::Analytics::track(failureEvent, analyticsProperties(entry));
    }
    PropertyList::Array list;
    for (const auto& key : sent) // a set: sorted ascending
        list.emplace_back(key);
    // Day and keys are written together, since keys stored beside the wrong day would be ignored
    // or would hold back a report. The list replaces that of an earlier day.
    defaults.setValues({{failuresDayKey, UserDefaultsValue(PropertyList(today))},
                        {failuresSentKey, UserDefaultsValue(PropertyList(std::move(list)))}});
}

pelwarn::AnyDictionary ExtensionHealthDrain::analyticsProperties(const ExtensionHealthGroup& group) const {
    // The path is the one active at the time of reporting, not the one in use when the marker was
    // written.
    const bool extensionPath =
        environment_.isExtensionPathActive
            ? environment_.isExtensionPathActive()
            : SharedSettings::shared().activeWallpaperPath().get() == ActiveWallpaperPath::extension;
    pelwarn::AnyDictionary properties{{"kind", pelwarn::AnyValue(group.kind)},
                                      {"reason", pelwarn::AnyValue(group.reason)},
                                      {"count", pelwarn::AnyValue(group.count)},
                                      {"path", pelwarn::AnyValue(extensionPath ? "extension" : "classic")}};
    // A value that is not finite has no meaningful integer, so the property is left out rather
    // than rounded.
    if (group.maxValue && std::isfinite(*group.maxValue)) {
        const double value = *group.maxValue;
        // Capped before rounding, which keeps the result within the integer's range: 2.5 becomes
        // 3, 90,000,000 becomes 86,400,000 and -4 becomes 0.
        const std::int64_t reported =
            value > 0 ? static_cast<std::int64_t>(std::llround(std::min(value, maximumReportedValue))) : 0;
        properties["max_value"] = pelwarn::AnyValue(reported);
    }
    return properties;
}

} // namespace marivolt::wallpaper
