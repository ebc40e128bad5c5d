/*
 * Decides whether opaque windows hide a given window. isWindowCovered() gathers the bounds of the
 * windows above it that count, and rectsCover() tests whether their union fills the frame, even
 * when no single one does.
 */
#include "Platform/system/WindowCoverage.hpp"

#include "Platform/system/WindowServer.hpp"

#include <algorithm>
#include <set>

namespace platform::system {

using graphics::Rect;

std::optional<bool> isWindowCovered(WindowServer& server, std::uint32_t windowNumber, const Rect& frame) {
    if (windowNumber == 0) {
        return std::nullopt;
    }
    auto list = server.windowList(windowListOptionOnScreenAboveWindow, windowNumber);
    if (!list) {
        return std::nullopt;
    }
    std::vector<Rect> above;
    for (const auto& entry : *list) {
        const auto* dictionary = entry.dictionary();
        if (!dictionary) {
            continue;
        }
        auto field = [&](const char* key) -> const foundation::PropertyList* {
            auto found = dictionary->find(key);
            return found == dictionary->end() ? nullptr : &found->second;
        };
        auto* layer = field(windowLayerKey);
        auto* alpha = field(windowAlphaKey);
        auto* bounds = field(windowBoundsKey);
        // An entry without a layer counts as ordinary and one without an alpha as opaque, but one
        // without bounds cannot cover anything.
        if (!bounds || (layer && layer->integer().value_or(0) < normalWindowLayer) ||
            (alpha && alpha->real().value_or(double(alpha->integer().value_or(1))) < 1.0)) {
            continue;
        }
        // Unreadable bounds drop the entry, which can only make the window look less covered.
        if (auto rect = rectFromBoundsDictionary(*bounds)) {
            above.push_back(*rect);
        }
    }
    return rectsCover(above, frame);
}

bool rectsCover(const std::vector<Rect>& rects, const Rect& target) {
    if (target.size.width <= 0 || target.size.height <= 0) {
        return false;
    }
    // The target cut at every edge of the rectangles inside it: it is covered when the middle of
    // every cell lies in some rectangle.
    const double left = target.origin.x, top = target.origin.y;
    const double right = left + target.size.width, bottom = top + target.size.height;
    // The sets sort the cuts and merge equal ones. Spans of 0 to 60 and 50 to 100 over a target
    // 100 wide give cuts 0, 50, 60, 100, with middles 25, 55 and 80.
    std::set<double> xs{left, right}, ys{top, bottom};
    for (const auto& r : rects) {
        for (double x : {r.origin.x, r.origin.x + r.size.width}) {
            if (x > left && x < right) {
                xs.insert(x);
            }
        }
        for (double y : {r.origin.y, r.origin.y + r.size.height}) {
            if (y > top && y < bottom) {
                ys.insert(y);
            }
        }
    }
    std::vector<double> xv(xs.begin(), xs.end()), yv(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xv.size(); ++i) {
        for (std::size_t j = 0; j + 1 < yv.size(); ++j) {
            const double cx = (xv[i] + xv[i + 1]) / 2, cy = (yv[j] + yv[j + 1]) / 2;
            // No edge runs through the inside of a cell, so a rectangle holding the middle holds
            // the whole cell. Without rectangles the target is one cell that nothing holds, and
            // the answer is false.
            bool inside = std::any_of(rects.begin(), rects.end(), [&](const Rect& r) {
                return cx >= r.origin.x && cx <= r.origin.x + r.size.width && cy >= r.origin.y &&
                       cy <= r.origin.y + r.size.height;
            });
            if (!inside) {
                return false;
            }
        }
    }
    return true;
}

} // namespace platform::system
