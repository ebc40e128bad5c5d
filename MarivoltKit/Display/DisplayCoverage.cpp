/*
 * Turns window-list dictionaries into windows, pairs them with the active displays in a snapshot,
 * and answers two questions from it: which displays a single window hides almost entirely, and
 * what share of a display several windows hide together. Both answers put windows through the same
 * eligibility test and skip displays without a positive size. The forms that take no window or
 * display list fetch a new snapshot and hand it to the pure forms, so nothing is kept between
 * calls.
 */
#include "MarivoltKit/Display/DisplayCoverage.hpp"

#include "Platform/system/WindowServer.hpp"

#include <bit>
#include <limits>

namespace marivolt {

using platform::foundation::PropertyList;
using platform::graphics::Point;
using platform::graphics::Rect;

std::optional<DisplayCoverage::Window> DisplayCoverage::Window::fromInfo(const PropertyList& info) {
    const PropertyList* pid = info.find(platform::system::windowOwnerPIDKey);
    const PropertyList* layer = info.find(platform::system::windowLayerKey);
    const PropertyList* bounds = info.find(platform::system::windowBoundsKey);
    if (!pid || !layer || !bounds) {
        return std::nullopt;
    }
    std::optional<std::int64_t> pidValue = pid->integer();
    std::optional<std::int64_t> layerValue = layer->integer();
    // The range test must come before the narrowing to 32 bits below: a wrapped pid could equal an
    // excluded one and hide the wrong window. The layer stays 64 bits wide and needs no such test.
    if (!pidValue || !layerValue || *pidValue < std::numeric_limits<std::int32_t>::min() ||
        *pidValue > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    std::optional<Rect> rect = platform::system::rectFromBoundsDictionary(*bounds);
    if (!rect) {
        return std::nullopt;
    }
    Window window;
    window.ownerPID = std::int32_t(*pidValue);
    window.layer = *layerValue;
    window.bounds = *rect;
    // A missing or non-numeric alpha leaves the default of 1, so such a window counts as visible.
    if (const PropertyList* alpha = info.find(platform::system::windowAlphaKey)) {
        if (auto real = alpha->real()) {
            window.alpha = *real;
        } else if (auto integer = alpha->integer()) {
            window.alpha = double(*integer);
        }
    }
    return window;
}

std::vector<DisplayCoverage::Window> DisplayCoverage::windows(const PropertyList::Array& list) {
    std::vector<Window> out;
    for (const PropertyList& entry : list) {
        if (std::optional<Window> w = Window::fromInfo(entry)) {
            out.push_back(*w);
        }
    }
    return out;
}

DisplayCoverage::Snapshot DisplayCoverage::snapshot() {
    return snapshot(*platform::system::WindowServer::shared());
}

DisplayCoverage::Snapshot DisplayCoverage::snapshot(platform::system::WindowServer& server) {
    Snapshot s;
    // Without a window list the displays are still gathered, so coverage then reads as 0 for them,
    // not as absent.
    if (std::optional<PropertyList::Array> list = server.windowList(windowListOptions, 0)) {
        s.windows = windows(*list);
    }
    for (std::uint32_t id : server.activeDisplayList()) {
        if (std::optional<Rect> bounds = server.displayBounds(id)) { // a display may leave meanwhile
            s.displays.push_back({id, *bounds});
        }
    }
    return s;
}

bool DisplayCoverage::isEligible(const Window& window, std::int32_t excludingPID) {
    return window.layer == 0 && window.alpha > 0 && window.ownerPID != excludingPID;
}

std::set<std::uint32_t> DisplayCoverage::coveredDisplays(const std::vector<Window>& windows,
                                                         const std::vector<Display>& displays,
                                                         std::int32_t excludingPID, bool strict) {
    const double threshold = strict ? strictCoverageThreshold : coverageThreshold;
    std::set<std::uint32_t> covered;
    for (const Display& display : displays) {
        const Rect& d = display.bounds;
        // The negated comparisons also reject a NaN size, which `<= 0` would let through.
        if (!(d.width() > 0) || !(d.height() > 0)) {
            continue;
        }
        // A 1920 x 1080 display has 2,073,600 square points, so a window must cover 1,969,920 of
        // them, or 2,032,128 when strict.
        const double required = threshold * d.width() * d.height();
        for (const Window& window : windows) {
            // The top edge is tested apart from the area: on that display a full-width window
            // starting at y = 25 covers 2,025,600, enough for 0.95, yet is rejected because 25 > 0
            // + 1.
            if (!isEligible(window, excludingPID) || window.bounds.minY() > d.minY() + topEdgeTolerance) {
                continue;
            }
            Rect overlap = window.bounds.intersection(d);
            // The overlap of one window is measured alone; two windows covering half the display
            // each do not add up here.
            if (!overlap.isEmpty() && overlap.width() * overlap.height() >= required) {
                covered.insert(display.id);
                break;
            }
        }
    }
    return covered;
}

std::set<std::uint32_t> DisplayCoverage::coveredDisplays(std::int32_t excludingPID, bool strict) {
    Snapshot s = snapshot();
    return coveredDisplays(s.windows, s.displays, excludingPID, strict);
}

std::map<std::uint32_t, double>
DisplayCoverage::coverageFractions(const std::vector<Window>& windows, const std::vector<Display>& displays,
                                   std::int32_t excludingPID, const std::set<std::int32_t>& excludedPIDs) {
    std::map<std::uint32_t, double> fractions;
    for (const Display& display : displays) {
        const Rect& d = display.bounds;
        if (!(d.width() > 0) || !(d.height() > 0)) {
            continue;
        }
        std::vector<Rect> candidates;
        for (const Window& window : windows) {
            if (isEligible(window, excludingPID) && !excludedPIDs.count(window.ownerPID) &&
                window.bounds.intersects(d)) {
                candidates.push_back(window.bounds);
            }
        }
        if (candidates.empty()) {
            // A display nobody covers gets an explicit 0, so a missing key means a display without
            // a positive size.
            fractions[display.id] = 0.0;
            continue;
        }
        // The grid's x and y positions are shared by its rows and columns, and a point lies in a
        // window when its x and its y do: each window marks its columns in a 64-bit mask, ORed
        // into the rows it spans, which gives the same points as testing each one against each
        // window.
        static_assert(sampleColumns == 64, "one bit per column");
        double xs[sampleColumns], ys[sampleRows];
        for (int i = 0; i < sampleColumns; ++i) {
            // Samples sit at cell centres: a 1920-point width gives a step of 30 and positions 15,
            // 45, ... 1905, so none falls on the display's edge.
            xs[i] = d.minX() + (i + 0.5) * d.width() / sampleColumns;
        }
        for (int j = 0; j < sampleRows; ++j) {
            ys[j] = d.minY() + (j + 0.5) * d.height() / sampleRows;
        }
        std::uint64_t rows[sampleRows] = {};
        for (const Rect& r : candidates) {
            if (r.isEmpty()) {
                continue;
            }
            const double x0 = r.minX(), x1 = r.maxX(), y0 = r.minY(), y1 = r.maxY();
            std::uint64_t columns = 0;
            for (int i = 0; i < sampleColumns; ++i) {
                // The interval is half-open, so a point on the border between two adjoining
                // windows belongs to one of them. The cast comes before the shift because shifting
                // an int by 32 or more would be undefined.
                columns |= std::uint64_t(xs[i] >= x0 && xs[i] < x1) << i;
            }
            if (!columns) {
                continue;
            }
            for (int j = 0; j < sampleRows; ++j) {
                if (ys[j] >= y0 && ys[j] < y1) {
                    rows[j] |= columns;
                }
            }
        }
        int count = 0;
        for (std::uint64_t row : rows) {
            count += std::popcount(row);
        }
        // Overlapping windows set the same bits, so shared points count once. A window over the
        // left half of the display marks 32 columns in 36 rows: 1152 / 2304 = 0.5.
        fractions[display.id] = double(count) / (sampleColumns * sampleRows);
    }
    return fractions;
}

std::map<std::uint32_t, double>
DisplayCoverage::coverageFractions(std::int32_t excludingPID, const std::set<std::int32_t>& excludedPIDs) {
    Snapshot s = snapshot();
    return coverageFractions(s.windows, s.displays, excludingPID, excludedPIDs);
}

} // namespace marivolt
