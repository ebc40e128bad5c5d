#pragma once

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

/// The fixed shapes of what a scene host tells a running scene about its surroundings: its display
/// and the display arrangement, the screen lock, and the share of the desktop covered by windows.
/// The serialised forms are JSON values (they carry nulls).
namespace SceneHostInputs {

/// One display: its identifier (the display's UUID string) and its bounds in points.
struct Display {
    std::string id;
    platform::graphics::Rect frame;

    bool operator==(const Display&) const = default;

    /// {"id": id, "frame": [minX, minY, width, height]} of the standardised frame.
    platform::foundation::Json dictionary() const;
};

/// {"display": the display's dictionary or null, "arrangement": [dictionaries in order]}.
platform::foundation::Json payload(const std::optional<Display>& display,
                                   const std::vector<Display>& arrangement);

/// The screen-lock input with the times of the last lock and unlock.
struct Lock {
    std::optional<bool> locked;
    std::optional<platform::foundation::Date> lockedAt;
    std::optional<platform::foundation::Date> unlockedAt;

    bool operator==(const Lock&) const = default;

    /// Records a lock state observed at `at`; true when the recorded state changed. The first
    /// state recorded carries no time.
    bool update(bool nowLocked, platform::foundation::Date at);

    /// {"lockedAt": whole seconds since 1970 or null, "unlockedAt": the same}. Fractions are cut
    /// toward zero; the lock state itself is not part of it.
    platform::foundation::Json dictionary() const;
};

/// The smallest change of the covered fraction that is passed on.
inline constexpr double coverageStep = 0.02;

/// The covered fraction to report: clamped to 0...1 (NaN and infinities read 0) and rounded to
/// hundredths; a change of less than `coverageStep` from `previous` keeps `previous`, except that
/// the ends 0 and 1 are always reached.
double quantizedCoverage(double raw, std::optional<double> previous);

} // namespace SceneHostInputs

} // namespace marivolt
