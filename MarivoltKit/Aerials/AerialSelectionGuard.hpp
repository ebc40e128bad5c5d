#pragma once

// The aerial manager's memory against two faults: re-applying the same Lock Screen state in an
// endless loop of service restarts, and overriding a wallpaper the user just chose in the system's
// settings. A plain value inside the manager, in memory only.

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UUID.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

struct AerialSelectionGuard {
    // The counted re-applies that start a pause, within how long, and how long it lasts.
    static constexpr int pauseAfterReasserts = 9;
    static constexpr double reassertWindowSeconds = 60;
    static constexpr double pauseSeconds = 120;
    // A store write of the manager's own younger than this never counts as the user's choice.
    static constexpr double recentWriteSeconds = 15;

    struct Established {
        std::set<std::string> displays;
        std::map<std::string, std::set<std::string>> storeChoices;
        bool operator==(const Established&) const = default;
    };

    bool hasObservedRequest = false;
    std::optional<platform::foundation::UUID> recoveryRequestID;
    std::optional<Established> established;
    bool yieldedToUser = false;
    std::optional<std::string> restartSignature;
    std::vector<platform::foundation::Date> reasserts; // oldest first
    std::optional<platform::foundation::Date> pausedUntil;

    // True when the guard was reset for a new request (always for the first call).
    bool observeRequest(const std::optional<platform::foundation::UUID>& identifier);
    // Counts one re-apply that restarted services; nine within 60 s start a 120 s pause.
    void recordReassert(const std::string& signature, platform::foundation::Date at);
    // The end of the pause in force for the signature at that time, or none.
    std::optional<platform::foundation::Date> pauseInForce(const std::string& signature,
                                                           platform::foundation::Date at) const;

    // Whether the manager may yield to the user's choice: a baseline whose displays now hold a
    // choice that is not Marivolt's, the system's settings application running, and no write of
    // the manager's own within the last 15 s.
    static bool shouldYield(bool hasBaseline, bool storeGainedForeignChoice, bool systemSettingsRunning,
                            const std::optional<platform::foundation::Date>& lastWallpaperWriteDate,
                            platform::foundation::Date now);

    bool operator==(const AerialSelectionGuard&) const = default;
};

} // namespace marivolt
