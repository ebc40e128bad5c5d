/*
 * Keeps a small stored record of which wallpaper each desktop surface shows and since when, and
 * sends an event when another one takes its place. start() subscribes to the player configuration
 * and passes each delivery to update(), which reads the record, drops entries that no longer
 * apply, compares the rest with the current queue items and writes the record back. Because the
 * state lives in the defaults and not in the object, a keep can span several runs of the process.
 * An exception from a step is logged and the subscription goes on.
 */
#include "MarivoltWallpaper/Trackers/WallpaperKeepTracker.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace marivolt {

using platform::foundation::PropertyList;

// Wall time is used because the date is stored and compared in later runs, where a monotonic
// reading would have no common origin.
platform::foundation::Date dateFromClock(const platform::core::Clock& clock) {
    const auto sinceEpoch = clock.wallNow().time_since_epoch();
    return platform::foundation::Date::fromUnixTime(std::chrono::duration<double>(sinceEpoch).count());
}

std::shared_ptr<WallpaperKeepTracker> WallpaperKeepTracker::shared() {
    // The shared_ptr itself sits on the heap, so no destructor runs for it at exit. The static is
    // set up once even when first calls race.
    static auto* tracker =
        new std::shared_ptr<WallpaperKeepTracker>(std::make_shared<WallpaperKeepTracker>());
    return *tracker;
}

// The opt-in state is asked for at each update, so a change takes effect with the next one.
WallpaperKeepTracker::WallpaperKeepTracker(std::optional<UserDefaults> defaults, platform::core::Clock* clock)
    : isSharingUsageData([] { return MarivoltAnalyticsSetup::isEnabled(); }), defaults_(std::move(defaults)),
      clock_(clock) {}

WallpaperKeepTracker::UserDefaults WallpaperKeepTracker::defaults() const {
    return defaults_ ? *defaults_ : UserDefaults::standard();
}

WallpaperKeepTracker::Date WallpaperKeepTracker::currentDate() const {
    return dateFromClock(clock_ ? *clock_ : platform::core::defaultClock());
}

void WallpaperKeepTracker::start(std::shared_ptr<PlayerManager> playerManager) {
    if (observer_)
        return;
    // The tracker owns the subscription and the subscription owns the callback, so a strong
    // capture here would keep the tracker alive for good. The tracker must already be held by a
    // shared_ptr, otherwise this pointer is empty and the callback returns at once.
    std::weak_ptr<WallpaperKeepTracker> weak = weak_from_this();
    observer_ =
        playerManager->configuration.publisher()
            .receiveOn(platform::core::MainExecutor::shared())
            .sink([weak, playerManager](const PlayerConfiguration& configuration) {
                auto self = weak.lock();
                if (!self)
                    return;
                // A defaults file that cannot be written costs this update only.
                try {
                    auto defaults = self->defaults();
                    self->update(configuration, playerManager->connectedDisplayIDs(), defaults,
                                 self->currentDate());
                } catch (const std::exception& error) {
                    pelwarn::AppLogger::error(std::string("Wallpaper keep tracking failed: ") + error.what());
                }
            });
}

// 5 h 20 min is 5.333 hours, which becomes 53.33, then 53, then 5.3. The result is negative if the
// wall clock was set back past the stored date.
double WallpaperKeepTracker::keptHours(Date since, Date now) {
    const double hours = now.timeIntervalSince(since) / 3600.0;
    return std::round(hours * 10.0) / 10.0;
}

namespace {

// The record as stored, or an empty one when it is missing or not the expected shape.
PropertyList::Dictionary readRecord(const platform::foundation::UserDefaults& defaults) {
    auto stored = defaults.object(WallpaperKeepTracker::keepsKey);
    if (!stored || !stored->dictionary())
        return {};
    const auto& record = *stored->dictionary();
    // One entry of the wrong shape discards the whole record, so tracking starts again from empty.
    for (const auto& [key, entry] : record) {
        if (!entry.dictionary())
            return {};
    }
    return record;
}

// The result points into the entry and is valid only while that entry lives unchanged.
const std::string* entryString(const PropertyList& entry, const char* key) {
    const auto* dictionary = entry.dictionary();
    if (!dictionary)
        return nullptr;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? nullptr : it->second.string();
}

std::optional<platform::foundation::Date> entryDate(const PropertyList& entry, const char* key) {
    const auto* dictionary = entry.dictionary();
    if (!dictionary)
        return std::nullopt;
    auto it = dictionary->find(key);
    return it == dictionary->end() ? std::nullopt : it->second.date();
}

} // namespace

void WallpaperKeepTracker::update(const PlayerConfiguration& configuration, const std::vector<UUID>& displays,
                                  UserDefaults& defaults, Date now) {
    // Comes before the display check so that opting out clears the record even with no display
    // connected. After opting in again, the old wallpapers are not reported.
    if (!isSharingUsageData()) {
        defaults.removeObject(keepsKey);
        return;
    }
    // Leaves the record as it is, so the dates survive a time without displays.
    if (displays.empty())
        return;

    auto record = readRecord(defaults);
    const std::string mirroredKey = SurfaceID::desktops().stringValue();
    // Mirrored desktops share one key and separate desktops have their own. Entries of the other
    // mode are dropped without an event, so switching modes does not count as a replacement.
    if (configuration.mode == DisplayMode::mirrored) {
        std::erase_if(record, [&](const auto& entry) { return entry.first != mirroredKey; });
    } else {
        record.erase(mirroredKey);
    }

    // Displays that map to the same surface are listed once, so one replacement is not reported
    // for each of them.
    std::vector<SurfaceID> active;
    for (const auto& display : displays) {
        auto surface = configuration.surface(display, false);
        if (std::find(active.begin(), active.end(), surface) == active.end())
            active.push_back(surface);
    }

    // Clears the own entry of a connected display that now shows another surface. Displays that
    // are not connected are not visited here, so their entries wait for their return.
    for (const auto& display : displays) {
        auto own = SurfaceID::desktop(display);
        if (std::find(active.begin(), active.end(), own) == active.end())
            record.erase(own.stringValue());
    }

    for (const auto& surface : active) {
        const std::string key = surface.stringValue();
        std::optional<PropertyList> existing;
        if (auto it = record.find(key); it != record.end())
            existing = it->second;

        // A surface stays tracked while at least one of its displays is not excluded.
        const bool hasEnabledDisplay =
            std::any_of(displays.begin(), displays.end(), [&](const UUID& display) {
                return configuration.surface(display, false) == surface && !configuration.isExcluded(display);
            });
        if (!hasEnabledDisplay) {
            record.erase(key);
            continue;
        }
        auto queue = configuration.queue(surface);
        // The current-item test must come before items is indexed below. Dropping the entry means
        // that a wallpaper chosen directly later starts with a new date and reports nothing.
        if (!queue || queue->sourcePlaylistId || !queue->hasCurrentItem()) {
            record.erase(key);
            continue;
        }
        const auto& item = queue->items[static_cast<std::size_t>(queue->index)];

        const std::string* existingID = existing ? entryString(*existing, "id") : nullptr;
        // The same wallpaper keeps its first date, so repeated configuration changes do not
        // shorten the keep.
        if (existingID && *existingID == item.marivoltId)
            continue;
        if (existingID) {
            // A first sighting, or an entry without a usable date, is overwritten below without an
            // event.
            if (auto since = entryDate(*existing, "since")) {
                const std::string* type = entryString(*existing, "type");
                pelwarn::Analytics::track(replacedEvent,
                                          pelwarn::AnyDictionary{
                                              {"kept_hours", keptHours(*since, now)},
                                              {"content_type", type ? *type : std::string("unknown")},
                                          });
            }
        }
        // The new keep starts at the moment the old one ended: a change at 15:20 from a wallpaper
        // recorded at 10:00 reports 5.3 hours and stores 15:20.
        record[key] = PropertyList::Dictionary{
            {"id", item.marivoltId},
            {"since", now},
            {"type", item.type.rawValue()},
        };
    }

    defaults.set(PropertyList(std::move(record)), keepsKey);
}

} // namespace marivolt
