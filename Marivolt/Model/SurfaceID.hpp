#pragma once

#include "Marivolt/Model/ModelCoding.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marivolt {

// What a queue plays on: all desktops (the mirrored desktop queue), one display's desktop, all
// Lock Screens (the mirrored Lock Screen queue) or one display's Lock Screen.
class SurfaceID {
public:
    enum class Case { desktops, desktop, lockScreens, lockScreen };
    using UUID = platform::foundation::UUID;

    static SurfaceID desktops() { return SurfaceID(Case::desktops, std::nullopt); }
    static SurfaceID desktop(const UUID& display) { return SurfaceID(Case::desktop, display); }
    static SurfaceID lockScreens() { return SurfaceID(Case::lockScreens, std::nullopt); }
    static SurfaceID lockScreen(const UUID& display) { return SurfaceID(Case::lockScreen, display); }

    Case kind() const { return case_; }
    // The display of `desktop` and `lockScreen`; none for the shared surfaces.
    const std::optional<UUID>& display() const { return display_; }
    bool isDesktop() const { return case_ == Case::desktops || case_ == Case::desktop; }
    bool isLockScreen() const { return !isDesktop(); }

    // "desktops", "lockScreens", "desktop/<UUID>" or "lockScreen/<UUID>" (upper case).
    std::string stringValue() const;
    // The identity in lists of surfaces.
    std::string id() const { return stringValue(); }
    static std::optional<SurfaceID> fromStringValue(std::string_view text);

    bool operator==(const SurfaceID&) const = default;

    coding::Json toJSON() const;
    // Throws coding::DecodingError "Bad surface <text>".
    static SurfaceID fromJSON(const coding::Json& json);

private:
    SurfaceID(Case c, std::optional<UUID> display) : case_(c), display_(display) {}

    Case case_;
    std::optional<UUID> display_;
};

// Which places of a display an assignment addresses.
enum class SurfaceTarget { desktopAndLockScreen, desktop, lockScreen };

} // namespace marivolt
