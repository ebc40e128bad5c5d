/*
 * Decides in two cached steps whether the pointer is covered: its position gives a window number,
 * and that number gives a level to compare with the desktop icons' layer. A failure in either step
 * ends as a value that means not covered, window 0 or the lowest int. The caller supplies the
 * time, so both caches age by its clock.
 */
#include "MarivoltWallpaper/Scenes/ScenePointerCache.hpp"

#include <chrono>
#include <cmath>

namespace marivolt::wallpaper {

namespace system = platform::system;
using Clock = platform::core::Clock;

namespace {

bool atLeast(Clock::TimePoint since, Clock::TimePoint now, double seconds) {
    // The minimum time point stands for "never happened". It is tested first because subtracting
    // it from a real time can overflow.
    if (since == Clock::TimePoint::min())
        return true;
    return std::chrono::duration<double>(now - since).count() >= seconds;
}

std::int64_t windowNumber(const platform::foundation::PropertyList::Dictionary& entry) {
    auto found = entry.find(system::windowNumberKey);
    if (found == entry.end())
        return 0;
    return found->second.integer().value_or(0);
}

} // namespace

ScenePointerCache& ScenePointerCache::shared() {
    static ScenePointerCache cache;
    return cache;
}

void ScenePointerCache::reset() {
    *this = ScenePointerCache();
}

bool ScenePointerCache::covered(system::WindowServer& server, Clock::TimePoint now) {
    // 1. The window under the pointer, looked up again when the pointer moved or the last lookup
    //    is 0.25 s old. An unknown pointer (no X server) is over no window.
    auto pointer = server.pointerLocation();
    const double x = pointer ? pointer->x : std::numeric_limits<double>::quiet_NaN();
    const double y = pointer ? pointer->y : std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal even to itself, so an unknown pointer enters this block on every call. That
    // stays cheap, since the window list is only asked for when there is a pointer.
    if (!(x == x_ && y == y_) || atLeast(lookedUpAt_, now, windowLookupInterval)) {
        x_ = x;
        y_ = y;
        lookedUpAt_ = now;
        window_ = 0;
        if (pointer) {
            window_ = windowAt(server, *pointer);
            ++windowLookups;
        }
    }
    // 2. No window there.
    if (window_ <= 0)
        return false;
    // 3. Levels are kept for 2 s.
    if (atLeast(levelsClearedAt_, now, levelLifetime)) {
        // The levels expire together, not by their own age: one stored 1.5 s after the last
        // clearing lives only about 0.5 s more. Clearing also keeps numbers of closed windows from
        // piling up.
        levels_.clear();
        levelsClearedAt_ = now;
    }
    // 4. and 5. The window's level against the desktop icons' level.
    auto found = levels_.find(window_);
    if (found == levels_.end()) {
        // A failed lookup is stored too, as the lowest int, so that window counts as not covering
        // until the next clearing.
        found = levels_.emplace(window_, levelOf(server, window_)).first;
        ++levelLookups;
    }
    return found->second > desktopIconWindowLayer;
}

std::int64_t ScenePointerCache::windowAt(system::WindowServer& server, platform::graphics::Point point) {
    auto list = server.windowList(system::windowListOptionOnScreenOnly, 0);
    if (!list)
        return 0;
    // The first hit wins, which is the frontmost window as long as the list runs from front to
    // back.
    for (const auto& item : *list) {
        const auto* entry = item.dictionary();
        if (!entry)
            continue;
        auto bounds = entry->find(system::windowBoundsKey);
        if (bounds == entry->end())
            continue;
        auto rect = system::rectFromBoundsDictionary(bounds->second);
        // The far edges are excluded: a window at x 100 with width 50 holds 100 up to but not
        // including 150, so two windows side by side never both claim their shared edge.
        if (rect && point.x >= rect->origin.x && point.y >= rect->origin.y &&
            point.x < rect->origin.x + rect->size.width && point.y < rect->origin.y + rect->size.height)
            return windowNumber(*entry);
    }
    return 0;
}

int ScenePointerCache::levelOf(system::WindowServer& server, std::int64_t window) {
    // A larger number would be cut by the cast below and ask about a different window: 4294967297
    // would become 1.
    if (window > std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<int>::min();
    auto list =
        server.windowList(system::windowListOptionIncludingWindow, static_cast<std::uint32_t>(window));
    if (!list)
        return std::numeric_limits<int>::min();
    for (const auto& item : *list) {
        const auto* entry = item.dictionary();
        if (!entry || windowNumber(*entry) != window)
            continue;
        auto layer = entry->find(system::windowLayerKey);
        if (layer == entry->end())
            break;
        if (auto value = layer->second.integer())
            return static_cast<int>(*value);
        break;
    }
    return std::numeric_limits<int>::min();
}

} // namespace marivolt::wallpaper
