#pragma once

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/graphics/Geometry.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace platform::system {
class WindowServer;
}

namespace marivolt {

// How far each display is hidden behind other applications' windows, from the window server's
// list of on-screen windows and the active displays. Pure functions over two value types, with
// live forms that take a fresh snapshot first.
class DisplayCoverage {
public:
    DisplayCoverage() = delete;

    struct Window {
        std::int32_t ownerPID = 0;
        std::int64_t layer = 0;          // 0 is the layer of ordinary application windows
        double alpha = 1;                // 0 is invisible
        platform::graphics::Rect bounds; // global coordinates of the window list

        bool operator==(const Window&) const = default;

        // From one window-list dictionary: needs the owner pid (a 32-bit integer), the layer (an
        // integer) and the bounds dictionary; the alpha is taken when it is a number, else 1.
        static std::optional<Window> fromInfo(const platform::foundation::PropertyList& info);
    };

    struct Display {
        std::uint32_t id = 0;
        platform::graphics::Rect bounds;
        bool operator==(const Display&) const = default;
    };

    struct Snapshot {
        std::vector<Window> windows;
        std::vector<Display> displays;
    };

    static constexpr double coverageThreshold = 0.95;
    static constexpr double strictCoverageThreshold = 0.98;
    static constexpr double topEdgeTolerance = 1.0;
    static constexpr int sampleColumns = 64;
    static constexpr int sampleRows = 36;
    // On-screen windows only, desktop elements excluded.
    static constexpr std::uint32_t windowListOptions = 17;

    // The windows of a window list in list order; entries that do not parse are skipped.
    static std::vector<Window> windows(const platform::foundation::PropertyList::Array& list);

    // The current windows (none when the list is unavailable) and active displays with their bounds.
    static Snapshot snapshot();
    static Snapshot snapshot(platform::system::WindowServer& server);

    // The displays that one eligible window covers to at least the threshold (0.98 when strict,
    // else 0.95) of their area, starting no more than 1 point below the display's top edge.
    static std::set<std::uint32_t> coveredDisplays(const std::vector<Window>& windows,
                                                   const std::vector<Display>& displays,
                                                   std::int32_t excludingPID, bool strict);
    static std::set<std::uint32_t> coveredDisplays(std::int32_t excludingPID, bool strict);

    // The covered share 0...1 of each display of positive size, sampled on a 64 x 36 grid against
    // the eligible windows that intersect it, the owners in `excludedPIDs` left out as well.
    static std::map<std::uint32_t, double> coverageFractions(const std::vector<Window>& windows,
                                                             const std::vector<Display>& displays,
                                                             std::int32_t excludingPID,
                                                             const std::set<std::int32_t>& excludedPIDs);
    static std::map<std::uint32_t, double> coverageFractions(std::int32_t excludingPID,
                                                             const std::set<std::int32_t>& excludedPIDs);

private:
    static bool isEligible(const Window& window, std::int32_t excludingPID);
};

} // namespace marivolt
