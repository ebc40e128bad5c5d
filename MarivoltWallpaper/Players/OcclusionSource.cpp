/*
 * Tracks whether a window can be seen and calls onChange when the answer flips. Server
 * announcements or, failing those, a one-second poll lead to refresh(), which compares a new
 * reading with visible_. setWatching() starts and stops that flow.
 */
#include "MarivoltWallpaper/Players/OcclusionSource.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/WindowCoverage.hpp"
#include "Platform/system/WindowServer.hpp"

namespace marivolt::wallpaper {

using platform::graphics::Rect;
namespace system = platform::system;

WindowListOcclusionSource::WindowListOcclusionSource(std::function<std::uint32_t()> windowNumber,
                                                     std::function<Rect()> frame,
                                                     std::function<bool()> onScreen,
                                                     std::shared_ptr<system::WindowServer> server,
                                                     platform::core::Clock* clock)
    : windowNumber_(std::move(windowNumber)), frame_(std::move(frame)), onScreen_(std::move(onScreen)),
      server_(server ? std::move(server) : system::WindowServer::shared()) {
    // Only a first estimate: a covered window counts as visible until the first refresh().
    visible_ = onScreen_();
    // Must be set before startFollowing(), whose poll dereferences it.
    clock_ = clock ? clock : &platform::core::defaultClock();
    startFollowing();
}

void WindowListOcclusionSource::startFollowing() {
    if (auto changes = server_->changes()) {
        // Announced on the main executor once the server's list holds the change.
        changes_ = changes->sink([this](system::WindowServerChange) { refresh(); });
        return;
    }
    // Once a second, and only a read of the window list: nothing else runs while covered.
    poll_ = platform::core::postRepeating(
        platform::core::MainExecutor::shared(), std::chrono::seconds(1), [this] { refresh(); }, *clock_);
}

void WindowListOcclusionSource::stopFollowing() {
    changes_.cancel();
    poll_.cancel();
    poll_ = {};
}

void WindowListOcclusionSource::setWatching(bool watching) {
    // A repeated true would otherwise subscribe or start the poll again.
    if (watching == watching_) {
        return;
    }
    watching_ = watching;
    if (!watching) {
        stopFollowing();
        return;
    }
    startFollowing();
    // Catches up on what changed while nobody watched.
    refresh();
}

WindowListOcclusionSource::~WindowListOcclusionSource() {
    // The callbacks capture a bare this, so they must be cancelled before the object goes.
    stopFollowing();
}

void WindowListOcclusionSource::refresh() {
    bool visible = false;
    // An off-screen window is hidden without reading the window list.
    if (onScreen_()) {
        // The shared rule; without a window list the window counts as seen.
        visible = !system::isWindowCovered(*server_, windowNumber_(), frame_()).value_or(false);
    }
    if (visible != visible_) {
        // Stored before the callback, so isVisible() already gives the new answer inside onChange.
        visible_ = visible;
        if (onChange) {
            onChange();
        }
    }
}

bool WindowListOcclusionSource::covers(const std::vector<Rect>& rects, const Rect& target) {
    return system::rectsCover(rects, target);
}

} // namespace marivolt::wallpaper
