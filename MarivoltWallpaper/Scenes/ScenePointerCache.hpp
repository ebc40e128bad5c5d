#pragma once
// Whether the pointer rests on another application's window: the "covered" flag every scene tick
// carries. One cache for the whole process, so views ticking together share the window lookups:
// the window under the pointer is looked up again only when the pointer moved or 0.25 s passed,
// and window levels are kept for 2 s. Main thread only.
#include "Platform/core/Clock.hpp"
#include "Platform/system/WindowServer.hpp"

#include <cstdint>
#include <limits>
#include <unordered_map>

namespace marivolt::wallpaper {

class ScenePointerCache {
public:
    static constexpr double windowLookupInterval = 0.25;
    static constexpr double levelLifetime = 2;
    // The level above which a window covers the desktop: the desktop icons' level, 20 above the
    // desktop's in the window list's numbering.
    static constexpr int desktopIconWindowLayer = platform::system::desktopWindowLayer + 20;

    static ScenePointerCache& shared();

    bool covered(platform::system::WindowServer& server, platform::core::Clock::TimePoint now);

    // Forgets everything (tests start from a fresh process's cache).
    void reset();

    // For inspection: how often the window server was asked.
    std::uint64_t windowLookups = 0;
    std::uint64_t levelLookups = 0;

private:
    // The frontmost on-screen window at the point, 0 when there is none.
    static std::int64_t windowAt(platform::system::WindowServer& server, platform::graphics::Point point);
    static int levelOf(platform::system::WindowServer& server, std::int64_t window);

    double x_ = std::numeric_limits<double>::quiet_NaN();
    double y_ = std::numeric_limits<double>::quiet_NaN();
    platform::core::Clock::TimePoint lookedUpAt_ = platform::core::Clock::TimePoint::min();
    std::int64_t window_ = 0;
    std::unordered_map<std::int64_t, int> levels_;
    platform::core::Clock::TimePoint levelsClearedAt_ = platform::core::Clock::TimePoint::min();
};

} // namespace marivolt::wallpaper
