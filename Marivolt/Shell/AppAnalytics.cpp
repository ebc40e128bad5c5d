/*
 * Keeps the analytics state that outlives a single event and turns application activity into calls
 * on pelwarn::Analytics. Values needed across launches live in UserDefaults, while values for the
 * running session are pushed as global properties. startAnalyticsSession has to come before later
 * day counts, since it stores the install date they start from. Subscriptions to settings and the
 * wallpaper path sit in one process-wide holder and compare each value with the previous one
 * before sending an event. Impressions take a separate path: visible cards gather in ImpressionLog
 * and leave together as one event.
 */
#include "Marivolt/Shell/AppAnalytics.hpp"

#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Calendar.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/ui/Application.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace marivolt {

using pelwarn::AnyDictionary;
using pelwarn::AnyValue;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;

namespace {

// These strings address values already stored by earlier launches. Changing one abandons its
// value: with a new install date key, for example, startAnalyticsSession would work the date out
// again.
constexpr const char* kInstallDate = "analyticsInstallDate";
constexpr const char* kAppliesTotal = "analyticsAppliesTotal";
constexpr const char* kLastOpen = "analyticsLastOpen";
constexpr const char* kLastVersion = "analyticsLastVersion";
constexpr const char* kSentUserProperties = "analyticsSentUserProperties";
constexpr const char* kLastUserId = "analyticsLastUserId";

// Indexed by the numeric value of MarivoltEvent, so both lists must keep the same order:
// marivoltApplied is 3 and finds "marivolt_applied". The size rejects surplus names at compile
// time, but a missing one still compiles and leaves an empty name at the end.
constexpr std::array<std::string_view, 22> kEventNames{
    "searched",
    "marivolt_viewed",
    "marivolt_downloaded",
    "marivolt_applied",
    "marivolt_favorited",
    "marivolt_unfavorited",
    "marivolt_created",
    "marivolt_published",
    "update_installed",
    "onboarding_step",
    "wallpapers_shown",
    "wallpaper_path_changed",
    "browse_filters_changed",
    "setting_changed",
    "onboarding_completed",
    "profile_edited",
    "playlist_created",
    "playlist_marivolt_added",
    "discover_v3_fallback",
    "app_translocated",
    "iphone_interest_shown",
    "iphone_interest_answered",
};

// Positional in the same way for MarivoltEventProperty: step is 13 and finds "step". Add an
// enumerator and its name at the same position, and raise the size.
constexpr std::array<std::string_view, 33> kPropertyNames{
    "marivolt_id",
    "category",
    "content_type",
    "search_term",
    "published",
    "trigger",
    "field",
    "stage",
    "reason",
    "seconds_visible",
    "outcome",
    "from_version",
    "to_version",
    "step",
    "result_count",
    "zero_results",
    "has_more",
    "wallpaper_ids",
    "shelves",
    "positions",
    "shelf_wallpapers",
    "source",
    "from",
    "to",
    "filter",
    "value",
    "active_filters",
    "sort",
    "location",
    "setting",
    "in_subpage",
    "surface",
    "display_count",
};

// Guards the bookkeeping functions that write to the defaults. trackEvent does not consult it and
// leaves the decision to the facade.
bool enabled() {
    return MarivoltAnalyticsSetup::isEnabled();
}

// Wall time rather than steady time, so it can jump backwards when the system clock is set. The
// day counts sent from here are therefore clamped at zero.
Date now() {
    const auto wall = platform::core::defaultClock().wallNow();
    const double seconds = std::chrono::duration<double>(wall.time_since_epoch()).count();
    return Date::fromUnixTime(seconds);
}

// Everything the observers hold for the life of the process.
struct Observers {
    std::vector<platform::reactive::AnyCancellable> wallpaperPath;
    // observeSetting only appends here, unlike the wallpaper path list, which is cleared before
    // subscribing again. Each key is meant to be observed once per process.
    std::vector<platform::reactive::AnyCancellable> settings;
    std::optional<platform::foundation::NotificationObserverToken> didBecomeActive;
};

Observers& observers() {
    static Observers value;
    return value;
}

// The creation (birth) time of a folder, when the file system keeps one.
std::optional<Date> birthTime(const std::filesystem::path& folder) {
    struct statx info {};
    // statx can succeed without supplying a birth time, so the returned mask is tested as well as
    // the result code.
    if (::statx(AT_FDCWD, folder.c_str(), 0, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return Date::fromUnixTime(static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9);
}

std::optional<std::string> bundleIdentifier() {
    return pelwarn::Bundle::main().bundleIdentifier();
}

// Whole numbers below 1e15 keep one decimal, so 2 gives "2.0". Others try growing precision until
// the text parses back to the same double: 2.5 fails at one digit and stops at two. NaN never
// equals itself, so it runs through all 17 precisions and still prints as a NaN text.
std::string realText(double value) {
    char buffer[40];
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.1f", value);
        return buffer;
    }
    // The shortest text that reads back as the same number.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

} // namespace

// The value is used as an index without a range check, so only declared enumerators may be passed.
std::string_view rawValue(MarivoltEvent event) {
    return kEventNames[static_cast<std::size_t>(event)];
}

std::string_view rawValue(MarivoltEventProperty property) {
    return kPropertyNames[static_cast<std::size_t>(property)];
}

// The argument is ignored because the enum has a single member; a second one needs a real lookup
// here, or both would share a name.
std::string_view rawValue(MarivoltUserProperty) {
    return "marivolt_count";
}

// Built once, on the first call, by counting through the name table. It covers the enum only as
// long as the table has one entry per enumerator.
const std::vector<MarivoltEvent>& allMarivoltEvents() {
    static const std::vector<MarivoltEvent> cases = [] {
        std::vector<MarivoltEvent> list;
        for (std::size_t i = 0; i < kEventNames.size(); ++i)
            list.push_back(static_cast<MarivoltEvent>(i));
        return list;
    }();
    return cases;
}

const std::vector<MarivoltEventProperty>& allMarivoltEventProperties() {
    static const std::vector<MarivoltEventProperty> cases = [] {
        std::vector<MarivoltEventProperty> list;
        for (std::size_t i = 0; i < kPropertyNames.size(); ++i)
            list.push_back(static_cast<MarivoltEventProperty>(i));
        return list;
    }();
    return cases;
}

// Containers recurse, so a dictionary holding a list prints as "[a: [1, 2.5]]". An empty list
// gives "[]" and an empty dictionary "[:]". sendUserProperties compares this text with what it
// stored earlier, so a change of format makes the affected properties go out once more.
std::string analyticsText(const AnyValue& value) {
    struct Printer {
        std::string operator()(std::nullptr_t) const { return "nil"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return realText(d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const platform::foundation::Data& d) const {
            return std::to_string(d.size()) + " bytes";
        }
        std::string operator()(const Date& d) const { return d.iso8601String(); }
        std::string operator()(const pelwarn::AnyArray& a) const {
            std::string text = "[";
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i > 0)
                    text += ", ";
                text += analyticsText(a[i]);
            }
            return text + "]";
        }
        std::string operator()(const AnyDictionary& m) const {
            std::string text = "[";
            bool first = true;
            for (const auto& [key, element] : m) {
                if (!first)
                    text += ", ";
                first = false;
                text += key + ": " + analyticsText(element);
            }
            return text + (m.empty() ? ":]" : "]");
        }
    };
    return std::visit(Printer{}, value.storage());
}

// Absent properties use the facade's one-argument call, whereas a present but empty map still
// passes an empty dictionary.
void trackEvent(MarivoltEvent event, const std::optional<MarivoltEventProperties>& properties) {
    if (!properties) {
        pelwarn::Analytics::track(analyticsName(event));
        return;
    }
    AnyDictionary named;
    for (const auto& [key, value] : *properties)
        named.emplace(analyticsName(key), value);
    pelwarn::Analytics::track(analyticsName(event), named);
}

// Compares printed texts but sends the typed values. With "3" stored, a count of 3 is skipped,
// while 4 is sent as a number and stored as "4".
void sendUserProperties(const std::map<MarivoltUserProperty, AnyValue>& properties, UserDefaults& defaults) {
    if (!enabled())
        return;
    PropertyList::Dictionary sent;
    if (auto stored = defaults.object(kSentUserProperties); stored && stored->dictionary()) {
        // One entry that is not a string discards the whole stored dictionary, after which every
        // property passed in counts as new.
        bool allStrings = true;
        for (const auto& [key, value] : *stored->dictionary())
            allStrings = allStrings && value.string() != nullptr;
        if (allStrings)
            sent = *stored->dictionary();
    }
    AnyDictionary toSend;
    for (const auto& [property, value] : properties) {
        const std::string name(rawValue(property));
        const std::string text = analyticsText(value);
        auto it = sent.find(name);
        if (it != sent.end() && it->second.string() && *it->second.string() == text)
            continue;
        sent[name] = text;
        toSend.emplace(name, value);
    }
    if (toSend.empty())
        return;
    pelwarn::Analytics::setUserProperties(toSend);
    // The stored dictionary started as a copy of the old one, so properties not passed in this
    // time keep their last text for later comparisons.
    defaults.set(PropertyList(std::move(sent)), kSentUserProperties);
}

// The facade receives the id on each call, even with analytics disabled; only the stored id and
// the resend below depend on the switch. While it is off the stored id stays as it was, so a
// change made then is noticed by the first call after it is on again.
void setAnalyticsUserId(const std::optional<std::string>& userId, UserDefaults& defaults) {
    pelwarn::Analytics::setUserId(userId);
    if (!enabled())
        return;
    const std::optional<std::string> last = defaults.string(kLastUserId);
    // Two absent ids compare equal, so repeated calls without a user stop here.
    if (last == userId)
        return;
    if (userId)
        defaults.set(PropertyList(*userId), kLastUserId);
    else
        defaults.removeObject(kLastUserId);
    // The properties last sent belong to the user now known too.
    if (auto stored = defaults.object(kSentUserProperties);
        stored && stored->dictionary() && !stored->dictionary()->empty()) {
        // sendUserProperties would skip these values because their texts match the stored ones, so
        // they are sent directly for the new id. They go out as the stored text, a count of 4 as
        // "4".
        AnyDictionary resend;
        for (const auto& [key, value] : *stored->dictionary()) {
            if (const auto* text = value.string())
                resend.emplace(key, *text);
        }
        pelwarn::Analytics::setUserProperties(resend);
    }
}

// When the calendar gives no answer, the count falls back to elapsed seconds in days of 86400.
// Floor rounds towards the past: 36 hours give 1, and one hour backwards gives -1.
std::int64_t wholeDaysBetween(Date from, Date to) {
    auto calendar = platform::foundation::Calendar::current();
    calendar.setDate(from);
    return calendar.wholeDaysUntil(to).value_or(
        static_cast<std::int64_t>(std::floor(to.timeIntervalSince(from) / 86400.0)));
}

// Without a stored install date the global property is left untouched. An install date later than
// the present reports 0 instead of a negative count.
void updateDaysSinceInstall(UserDefaults& defaults) {
    const auto installed = defaults.date(kInstallDate);
    if (!installed)
        return;
    const std::int64_t days = wholeDaysBetween(*installed, now());
    pelwarn::Analytics::setGlobalProperty("days_since_install", std::max<std::int64_t>(days, 0));
}

// The install date must be stored before updateDaysSinceInstall runs, because that function
// returns early without one. Calling this again replaces the activation observer and leaves the
// stored date alone.
void startAnalyticsSession(UserDefaults& defaults) {
    if (!enabled())
        return;
    // Written once and then kept. Creating the support folder first means a fresh install gets a
    // birth time of about now, while an existing folder yields its older date. A creation error is
    // ignored: if no birth time can be read, the current time is stored.
    if (!defaults.object(kInstallDate)) {
        std::optional<Date> created;
        if (auto identifier = bundleIdentifier()) {
            const auto folder = platform::foundation::Paths::applicationSupport() / *identifier;
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            created = birthTime(folder);
        }
        defaults.set(PropertyList(created.value_or(now())), kInstallDate);
    }
    updateDaysSinceInstall(defaults);
    pelwarn::Analytics::setGlobalProperty("applies_total", defaults.integer(kAppliesTotal));
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto& kept = observers().didBecomeActive;
    // Removing the earlier observer keeps a second session start from refreshing the count twice
    // per activation.
    if (kept)
        center.removeObserver(*kept);
    // The defaults object outlives the session: callers pass the standard defaults.
    UserDefaults* observed = &defaults;
    // A process may stay open across several days, so the day count is refreshed on each
    // activation and not just at launch.
    kept = center.addObserver(
        platform::ui::Application::didBecomeActiveNotification, std::nullopt,
        static_cast<platform::core::Executor&>(platform::core::MainExecutor::shared()).shared(),
        [observed](const platform::foundation::Notification&) { updateDaysSinceInstall(*observed); });
}

// The previous open is read before it is overwritten; the other order would always report 0 days.
// On the first open there is no earlier date, so the property is not set.
void recordAppOpen(UserDefaults& defaults, Date now) {
    if (!enabled())
        return;
    if (auto last = defaults.date(kLastOpen))
        pelwarn::Analytics::setGlobalProperty("days_since_last_open",
                                              std::max<std::int64_t>(wholeDaysBetween(*last, now), 0));
    defaults.set(PropertyList(now), kLastOpen);
    const auto version = pelwarn::Bundle::Info(pelwarn::Bundle::main()).version;
    if (!version)
        return;
    // With no stored version nothing is sent and the current one is merely remembered. Any
    // difference counts as an update, so moving from 2.0 back to 1.9 sends the event too.
    const auto stored = defaults.string(kLastVersion);
    if (stored && *stored != *version) {
        trackEvent(MarivoltEvent::updateInstalled,
                   MarivoltEventProperties{{MarivoltEventProperty::fromVersion, *stored},
                                           {MarivoltEventProperty::toVersion, *version}});
    }
    defaults.set(PropertyList(*version), kLastVersion);
}

// Stores the new total and publishes the same number, so events sent later in this session agree
// with the value startAnalyticsSession reads at the next launch.
void incrementAppliesTotal(UserDefaults& defaults) {
    if (!enabled())
        return;
    const std::int64_t total = defaults.integer(kAppliesTotal) + 1;
    defaults.set(PropertyList(total), kAppliesTotal);
    pelwarn::Analytics::setGlobalProperty("applies_total", total);
}

// A concrete surface takes precedence over the target, and one that is not a desktop counts as the
// lock screen. "default" means neither was given.
std::string surfaceAnalyticsValue(std::optional<SurfaceTarget> target,
                                  const std::optional<SurfaceID>& surface) {
    if (surface)
        return surface->isDesktop() ? "desktop" : "lock_screen";
    if (!target)
        return "default";
    switch (*target) {
    case SurfaceTarget::desktopAndLockScreen:
        return "desktop_and_lock_screen";
    case SurfaceTarget::desktop:
        return "desktop";
    case SurfaceTarget::lockScreen:
        return "lock_screen";
    }
    return "default";
}

// "classic_reason" exists only while the path is classic and a reason is known. Otherwise it is
// erased, because a global property left in place would attach the old reason to later events.
void updateWallpaperPathProperties(ActiveWallpaperPath path, SharedSettings& settings) {
    pelwarn::Analytics::setGlobalProperty("wallpaper_path", std::string(toString(path)));
    const auto reason =
        path == ActiveWallpaperPath::classic ? settings.wallpaperClassicPathReason().get() : std::nullopt;
    if (reason) {
        pelwarn::Analytics::setGlobalProperty("classic_reason", *reason);
    } else {
        pelwarn::Analytics::modifyGlobalProperties(
            [](AnyDictionary& properties) { properties.erase("classic_reason"); });
    }
}

// Clearing first makes a repeated call replace the subscriptions. The settings object is captured
// by pointer and must outlive them.
void observeWallpaperPathForAnalytics(SharedSettings& settings) {
    auto& kept = observers().wallpaperPath;
    kept.clear();
    updateWallpaperPathProperties(settings.activeWallpaperPath().get(), settings);
    auto* observed = &settings;
    // Seeded with the current path, so a first delivery of that same value sends no event. The
    // shared pointer lets the sink update it although a lambda's own captures are const.
    auto last = std::make_shared<ActiveWallpaperPath>(settings.activeWallpaperPath().get());
    kept.push_back(
        settings.activeWallpaperPath()
            .publisher()
            .receiveOn(platform::core::MainExecutor::shared())
            .sink([observed, last](const ActiveWallpaperPath& path) {
                const ActiveWallpaperPath old = *last;
                *last = path;
                // Runs before the event is sent, so the global properties already describe the new
                // path when "wallpaper_path_changed" goes out.
                updateWallpaperPathProperties(path, *observed);
                if (old == path)
                    return;
                // A move to the extension path is reported as "selected"; any other path takes the
                // stored classic reason, or "unknown" when there is none.
                std::string reason = "selected";
                if (path != ActiveWallpaperPath::extension)
                    reason = observed->wallpaperClassicPathReason().get().value_or("unknown");
                trackEvent(MarivoltEvent::wallpaperPathChanged,
                           MarivoltEventProperties{{MarivoltEventProperty::from, std::string(toString(old))},
                                                   {MarivoltEventProperty::to, std::string(toString(path))},
                                                   {MarivoltEventProperty::reason, reason}});
            }));
    // The reason can change while the path stays the same, so it has its own subscription. This
    // one refreshes the global properties and sends no event.
    kept.push_back(settings.wallpaperClassicPathReason()
                       .publisher()
                       .receiveOn(platform::core::MainExecutor::shared())
                       .sink([observed](const std::optional<std::string>&) {
                           updateWallpaperPathProperties(observed->activeWallpaperPath().get(), *observed);
                       }));
}

// The sink keeps the last value per subscription, starting from the key's current one, so
// redelivery of an unchanged value is silent.
void observeSetting(const PreferenceKey<bool>& key, const std::string& name) {
    auto last = std::make_shared<bool>(key.get());
    observers().settings.push_back(
        key.publisher()
            .receiveOn(platform::core::MainExecutor::shared())
            .sink([last, name](const bool& value) {
                const bool old = *last;
                *last = value;
                // The remembered value was updated before this test, so a change made while
                // analytics is off is not reported later.
                if (old == value || !enabled())
                    return;
                trackEvent(MarivoltEvent::settingChanged,
                           MarivoltEventProperties{
                               {MarivoltEventProperty::setting, name},
                               {MarivoltEventProperty::value, std::string(value ? "true" : "false")}});
            }));
}

// The strings are the names sent with the event and need not match the accessors:
// enableAerialCreation is reported as "lock_screen_support".
void observeSettingsForAnalytics(SharedSettings& settings, AppPreferences& preferences) {
    observeSetting(settings.pauseDesktopOnBattery(), "pause_on_battery");
    observeSetting(settings.pauseDesktopInLowPowerMode(), "pause_in_low_power_mode");
    observeSetting(settings.scenesReactToClicks(), "scenes_react_to_clicks");
    observeSetting(settings.scenesReactToSound(), "scenes_react_to_sound");
    observeSetting(settings.enableAerialCreation(), "lock_screen_support");
    observeSetting(preferences.enableTagBlocking(), "tag_blocking");
}

// For changes reported by the caller instead of a subscription. No old value is compared here, so
// each call sends an event while analytics is enabled. A bool becomes the text "true" or "false",
// as in observeSetting.
void trackSettingChanged(const std::string& name, const AnyValue& value) {
    if (!enabled())
        return;
    trackEvent(MarivoltEvent::settingChanged,
               MarivoltEventProperties{{MarivoltEventProperty::setting, name},
                                       {MarivoltEventProperty::value, analyticsText(value)}});
}

// Covers only the holder above; ImpressionLog owns its observers and keeps them.
void resetAnalyticsObserversForTesting() {
    auto& kept = observers();
    kept.wallpaperPath.clear();
    kept.settings.clear();
    if (kept.didBecomeActive)
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(*kept.didBecomeActive);
    kept.didBecomeActive.reset();
}

// ---- impressions --------------------------------------------------------------------------------

bool isMostlyVisible(const platform::graphics::Rect& card,
                     const std::optional<platform::graphics::Rect>& horizontalScrollBounds,
                     const std::optional<platform::graphics::Rect>& verticalScrollBounds) {
    const double area = card.size.width * card.size.height;
    // Written as a negated comparison so that a NaN area is rejected along with zero and negative
    // ones.
    if (!(area > 0))
        return false;
    auto coveredArea = [&](const platform::graphics::Rect& bounds) {
        const auto overlap = card.intersection(bounds);
        if (overlap.isNull() || overlap.isEmpty())
            return 0.0;
        return overlap.size.width * overlap.size.height;
    };
    // Each scroll view is judged separately, and exactly half passes in both tests. A 200 by 100
    // card has an area of 20000, so at least 10000 must lie within each given bounds.
    if (horizontalScrollBounds && coveredArea(*horizontalScrollBounds) < area / 2)
        return false;
    if (!verticalScrollBounds)
        return true;
    return coveredArea(*verticalScrollBounds) >= area / 2;
}

void recordImpression(bool isVisible, const std::string& id, const std::string& shelf,
                      const std::function<std::int64_t()>& position) {
    if (isVisible)
        ImpressionLog::shared().record(id, shelf, position);
}

// Created on first use, which is also when its termination and deactivation observers are
// registered.
ImpressionLog& ImpressionLog::shared() {
    static ImpressionLog log;
    return log;
}

// The stale period starts at construction, so deactivation sends nothing until 30 minutes after
// the log was created or last flushed.
ImpressionLog::ImpressionLog() : lastFlush_(now()) {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto main = static_cast<platform::core::Executor&>(platform::core::MainExecutor::shared()).shared();
    observers_.push_back(center.addObserver(platform::ui::Application::willTerminateNotification,
                                            std::nullopt, main,
                                            [this](const platform::foundation::Notification&) { flush(); }));
    observers_.push_back(
        center.addObserver(platform::ui::Application::willResignActiveNotification, std::nullopt, main,
                           [this](const platform::foundation::Notification&) { flushIfStale(); }));
}

// The callbacks capture this, so they have to be unregistered before the log goes away.
ImpressionLog::~ImpressionLog() {
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    for (const auto& token : observers_)
        center.removeObserver(token);
}

// An id counts once per batch and its first placement wins, even if it later appears on another
// shelf. The position callback runs only for a new id. The 200th distinct id triggers the flush
// straight away.
void ImpressionLog::record(const std::string& id, const std::string& shelf,
                           const std::function<std::int64_t()>& position) {
    if (placements_.contains(id))
        return;
    placements_.emplace(id, std::pair{shelf, position()});
    order_.push_back(id);
    if (order_.size() >= batchSize)
        flush();
}

// Restarts the stale period even when there is nothing to send.
void ImpressionLog::flush() {
    lastFlush_ = now();
    if (order_.empty())
        return;
    // Four parallel lists in the order of first appearance: index i describes the same wallpaper
    // in each. Id "42" on shelf "new" at position 3 adds "42", "new", "new|42" and 3. An id
    // without a placement would get an empty shelf and -1, though record fills both containers
    // together.
    pelwarn::AnyArray ids, shelves, shelfWallpapers, positions;
    for (const auto& id : order_) {
        auto it = placements_.find(id);
        const std::string shelf = it == placements_.end() ? std::string() : it->second.first;
        ids.emplace_back(id);
        shelves.emplace_back(shelf);
        shelfWallpapers.emplace_back(shelf + "|" + id);
        positions.emplace_back(it == placements_.end() ? std::int64_t{-1} : it->second.second);
    }
    trackEvent(MarivoltEvent::wallpapersShown,
               MarivoltEventProperties{{MarivoltEventProperty::wallpaperIDs, ids},
                                       {MarivoltEventProperty::shelves, shelves},
                                       {MarivoltEventProperty::shelfWallpapers, shelfWallpapers},
                                       {MarivoltEventProperty::positions, positions}});
    // Both containers are emptied together, so a wallpaper seen again can be recorded in the next
    // batch.
    order_.clear();
    placements_.clear();
}

// The limit is inclusive: 1799 seconds after the last flush does nothing, 1800 sends the batch.
void ImpressionLog::flushIfStale() {
    if (now().timeIntervalSince(lastFlush_) >= staleSeconds)
        flush();
}

// The flag is unset until the first call, so a page that starts as current counts as a change.
// During a first run the calls true, true, false, true send two events: one for the start and one
// for the return.
void OnboardingStepTracking::setIsCurrent(bool isCurrent) {
    const bool changed = !isCurrent_ || *isCurrent_ != isCurrent;
    isCurrent_ = isCurrent;
    if (changed && isCurrent && isFirstRun_)
        trackEvent(MarivoltEvent::onboardingStep,
                   MarivoltEventProperties{{MarivoltEventProperty::step, step_}});
}

} // namespace marivolt
