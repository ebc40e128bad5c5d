#pragma once

// Measures how long a wallpaper stays on a desktop before the user replaces it, and reports each
// replacement as "wallpaper_replaced" with the hours it was kept. Only desktops that play a
// wallpaper chosen directly (not from a playlist) are tracked, and nothing is kept or sent while
// the user does not share usage data.
//
// The record lives in the agent's own defaults under "analyticsWallpaperKeeps": surface key
// ("desktops", or "desktop/<UUID>") to {"id": marivoltId, "since": date first seen, "type": kind}.

#include "Marivolt/Model/PlayerConfiguration.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

class PlayerManager;

class WallpaperKeepTracker : public std::enable_shared_from_this<WallpaperKeepTracker> {
public:
    using UUID = platform::foundation::UUID;
    using UserDefaults = platform::foundation::UserDefaults;
    using Date = platform::foundation::Date;

    static constexpr const char* keepsKey = "analyticsWallpaperKeeps";
    static constexpr const char* replacedEvent = "wallpaper_replaced";

    // The process's tracker over the standard defaults and the default clock; never destroyed.
    static std::shared_ptr<WallpaperKeepTracker> shared();

    // A tracker that `start` feeds with `defaults` and the wall time of `clock`.
    explicit WallpaperKeepTracker(std::optional<UserDefaults> defaults = std::nullopt,
                                  platform::core::Clock* clock = nullptr);

    // Follows the manager's configuration, delivered on the main executor (the current one first,
    // then every change). A second call does nothing. The subscription holds the tracker weakly
    // and the manager strongly.
    void start(std::shared_ptr<PlayerManager> playerManager);
    bool isStarted() const { return observer_.has_value(); }

    // One step: brings the record in line with what `configuration` shows on `displays` at `now`,
    // reporting every replaced wallpaper.
    void update(const PlayerConfiguration& configuration, const std::vector<UUID>& displays,
                UserDefaults& defaults, Date now);

    // Whether usage data may be shared (the analytics set-up's opt-in state unless replaced).
    std::function<bool()> isSharingUsageData;

    // (now - since) in hours, to the nearest tenth, halves away from zero.
    static double keptHours(Date since, Date now);

private:
    UserDefaults defaults() const;
    Date currentDate() const;

    std::optional<platform::reactive::AnyCancellable> observer_;
    std::optional<UserDefaults> defaults_;
    platform::core::Clock* clock_;
};

// The wall time of a clock as a date.
platform::foundation::Date dateFromClock(const platform::core::Clock& clock);

} // namespace marivolt
