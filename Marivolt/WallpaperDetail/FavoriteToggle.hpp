#pragma once

// What a tap on a favourite heart does, shared by the library's heart and the detail screen's
// round heart: toggle the wallpaper through the profile manager, record the analytics event of the
// change that was asked for, and on failure show why in the status overlay. The heart itself
// redraws from the profile manager's published list, so it flips as soon as the manager changes
// that list (before the cloud write) and stays as it was when the manager refuses.

#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Platform/core/Task.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace marivolt {

class ProfileManager;
class StatusOverlay;

// The services a heart reaches; `shared()` takes them from the application's container.
struct FavoriteServices {
    std::shared_ptr<ProfileManager> profileManager;
    std::shared_ptr<StatusOverlay> statusOverlay;
    std::function<void(MarivoltEvent, const MarivoltEventProperties&)> track;

    static FavoriteServices shared();
};

struct FavoriteToggle {
    static constexpr const char* failureSymbol = "wifi.exclamationmark";
    static constexpr const char* savedLocallyMessage =
        "Favorite saved locally. Cloud sync will retry when the connection recovers.";
    static constexpr const char* needsAccountMessage =
        "Favorites need an available iCloud account. Check your connection and try again.";

    // How much the heart reports on standard output: the library heart writes a line before the
    // toggle, one on success and the details of a failure; the detail heart one failure line.
    enum class Reporting { verbose, brief };

    // Toggles `marivoltId`. `adding` is whether the wallpaper was not a favourite at the tap.
    // `onSuccess` runs after the analytics event of a successful change.
    static platform::core::Task<void> run(FavoriteServices services, std::string marivoltId, bool adding,
                                          Reporting reporting, std::function<void()> onSuccess = {});

    // The status message of a failed toggle: by whether an iCloud identity is active, whatever
    // the error.
    static void showFailure(const FavoriteServices& services);

    // The error as "Failed to toggle favorite: " prints it, and its localised description.
    static std::string description(std::exception_ptr error);
    static std::string localizedDescription(std::exception_ptr error);
};

} // namespace marivolt
