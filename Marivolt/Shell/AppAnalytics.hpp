#pragma once

// The main application's analytics vocabulary and its bookkeeping over the analytics facade:
// event names and property keys, the one function every screen sends events through, user
// properties sent once per value, counters and dates in the standard defaults, the global
// properties merged into every event, and the observers of the wallpaper path and the settings.
// Everything here runs on the main thread and nothing fails: events are fire-and-forget.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/SurfaceID.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "PelwarnFoundation/Coders/AnyValue.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Notification.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

enum class MarivoltEvent {
    searched,
    marivoltViewed,
    marivoltDownloaded,
    marivoltApplied,
    marivoltFavorited,
    marivoltUnfavorited,
    marivoltCreated,
    marivoltPublished,
    updateInstalled,
    onboardingStep,
    wallpapersShown,
    wallpaperPathChanged,
    browseFiltersChanged,
    settingChanged,
    onboardingCompleted,
    profileEdited,
    playlistCreated,
    playlistMarivoltAdded,
    discoverV3Fallback,
    appTranslocated,
    iPhoneInterestShown,
    iPhoneInterestAnswered,
};

enum class MarivoltEventProperty {
    marivoltId,
    category,
    contentType,
    searchTerm,
    published,
    trigger,
    field,
    stage,
    reason,
    secondsVisible,
    outcome,
    fromVersion,
    toVersion,
    step,
    resultCount,
    zeroResults,
    hasMore,
    wallpaperIDs,
    shelves,
    positions,
    shelfWallpapers,
    source,
    from,
    to,
    filter,
    value,
    activeFilters,
    sort,
    location,
    setting,
    inSubpage,
    surface,
    displayCount,
};

enum class MarivoltUserProperty { marivoltCount };

// The names sent to the facade (snake_case raw values).
std::string_view rawValue(MarivoltEvent event);
std::string_view rawValue(MarivoltEventProperty property);
std::string_view rawValue(MarivoltUserProperty property);
const std::vector<MarivoltEvent>& allMarivoltEvents();
const std::vector<MarivoltEventProperty>& allMarivoltEventProperties();
inline std::string analyticsName(MarivoltEvent event) {
    return std::string(rawValue(event));
}
inline std::string analyticsName(MarivoltEventProperty property) {
    return std::string(rawValue(property));
}

using MarivoltEventProperties = std::map<MarivoltEventProperty, pelwarn::AnyValue>;

// The one rendering of a value as text in analytics: true/false, integers in decimal, reals with
// a fraction ("2.0", "2.5"), strings as they are, lists as "[a, b]".
std::string analyticsText(const pelwarn::AnyValue& value);

// Hands the event to the facade, with the keys' raw names; the facade decides whether it is sent.
void trackEvent(MarivoltEvent event, const std::optional<MarivoltEventProperties>& properties = std::nullopt);

// The user properties whose printed value differs from the one last sent, across launches.
void sendUserProperties(const std::map<MarivoltUserProperty, pelwarn::AnyValue>& properties,
                        platform::foundation::UserDefaults& defaults);
void setAnalyticsUserId(const std::optional<std::string>& userId,
                        platform::foundation::UserDefaults& defaults);

// Launch bookkeeping, called in this order by the services container.
void startAnalyticsSession(platform::foundation::UserDefaults& defaults);
void updateDaysSinceInstall(platform::foundation::UserDefaults& defaults);
void recordAppOpen(platform::foundation::UserDefaults& defaults, platform::foundation::Date now);
void incrementAppliesTotal(platform::foundation::UserDefaults& defaults);

// Whole days from `from` to `to` in the current calendar and time zone (negative when `to` is
// earlier).
std::int64_t wholeDaysBetween(platform::foundation::Date from, platform::foundation::Date to);

// The "surface" property of an applied wallpaper.
std::string surfaceAnalyticsValue(std::optional<SurfaceTarget> target,
                                  const std::optional<SurfaceID>& surface);

void updateWallpaperPathProperties(ActiveWallpaperPath path,
                                   SharedSettings& settings = SharedSettings::shared());
void observeWallpaperPathForAnalytics(SharedSettings& settings = SharedSettings::shared());
void observeSettingsForAnalytics(SharedSettings& settings = SharedSettings::shared(),
                                 AppPreferences& preferences = AppPreferences::shared());
void observeSetting(const PreferenceKey<bool>& key, const std::string& name);
void trackSettingChanged(const std::string& name, const pelwarn::AnyValue& value);
// Drops the observers (tests).
void resetAnalyticsObserversForTesting();

// Whether a card counts as seen: at least half of its area inside the enclosing horizontal scroll
// view's bounds (when there is one) and inside the vertical one's (when there is one). The bounds
// are in the card's own coordinates.
bool isMostlyVisible(const platform::graphics::Rect& card,
                     const std::optional<platform::graphics::Rect>& horizontalScrollBounds,
                     const std::optional<platform::graphics::Rect>& verticalScrollBounds);
void recordImpression(bool isVisible, const std::string& id, const std::string& shelf,
                      const std::function<std::int64_t()>& position);

// The wallpapers shown since the last batch, sent as one event at 200, on termination, or on
// deactivation after 30 minutes.
class ImpressionLog {
public:
    static constexpr std::size_t batchSize = 200;
    static constexpr double staleSeconds = 1800;

    static ImpressionLog& shared();

    void record(const std::string& id, const std::string& shelf,
                const std::function<std::int64_t()>& position);
    void flush();
    void flushIfStale();

    const std::vector<std::string>& order() const { return order_; }
    platform::foundation::Date lastFlush() const { return lastFlush_; }

    ImpressionLog();
    ~ImpressionLog();
    ImpressionLog(const ImpressionLog&) = delete;
    ImpressionLog& operator=(const ImpressionLog&) = delete;

private:
    std::vector<std::string> order_;
    std::map<std::string, std::pair<std::string, std::int64_t>> placements_;
    platform::foundation::Date lastFlush_;
    std::vector<platform::foundation::NotificationObserverToken> observers_;
};

// Held by an onboarding page: sends "onboarding_step" whenever the page becomes (or starts as)
// the current one during the first run.
class OnboardingStepTracking {
public:
    OnboardingStepTracking(std::string step, bool isFirstRun)
        : step_(std::move(step)), isFirstRun_(isFirstRun) {}
    // The page's current flag, its initial value first.
    void setIsCurrent(bool isCurrent);
    bool isCurrent() const { return isCurrent_.value_or(false); }

private:
    std::string step_;
    bool isFirstRun_;
    std::optional<bool> isCurrent_;
};

} // namespace marivolt
