#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::system {
class WindowServer;
}

namespace marivolt::wallpaper {

// Whether a player's window can be seen: the stand-in for the window's occlusion state. Main
// thread only.
class OcclusionSource {
public:
    virtual ~OcclusionSource() = default;
    // True when some part of the window can be seen.
    virtual bool isVisible() const = 0;
    // Looks again now (the window was ordered in or out).
    virtual void refresh() {}
    // Whether anyone needs to know now: a source that polls stops while nobody does, and looks
    // again at once when watching resumes.
    virtual void setWatching(bool) {}
    // Called after `isVisible()` changed.
    std::function<void()> onChange;
};

// A source the test (or a caller that knows better) sets by hand.
class ManualOcclusionSource final : public OcclusionSource {
public:
    bool isVisible() const override { return visible_; }
    void setVisible(bool visible) {
        if (visible != visible_) {
            visible_ = visible;
            if (onChange) {
                onChange();
            }
        }
    }

private:
    bool visible_ = true;
};

// On X11: a window that is not on screen cannot be seen; one on screen counts as covered when the
// on-screen windows of ordinary or higher layers above it, fully opaque, together cover its whole
// frame (as the window list reports them; without a window list it counts as seen). The list is
// read at once when the window is ordered in or out, and after every change the window server
// announces; a server that announces nothing is asked again once a second. Only while the window
// is on screen, and not at all while nobody watches (a paused player has no use for it).
class WindowListOcclusionSource final : public OcclusionSource {
public:
    // `windowNumber` and `frame` give the window to watch; `onScreen` says whether it is shown.
    WindowListOcclusionSource(std::function<std::uint32_t()> windowNumber,
                              std::function<platform::graphics::Rect()> frame, std::function<bool()> onScreen,
                              std::shared_ptr<platform::system::WindowServer> server = nullptr,
                              platform::core::Clock* clock = nullptr);
    ~WindowListOcclusionSource() override;

    bool isVisible() const override { return visible_; }
    // Reads the window list now.
    void refresh() override;
    void setWatching(bool watching) override;

    // Whether the rectangles together cover `target` entirely.
    static bool covers(const std::vector<platform::graphics::Rect>& rects,
                       const platform::graphics::Rect& target);

private:
    std::function<std::uint32_t()> windowNumber_;
    std::function<platform::graphics::Rect()> frame_;
    std::function<bool()> onScreen_;
    std::shared_ptr<platform::system::WindowServer> server_;
    void startFollowing();
    void stopFollowing();

    platform::core::Clock* clock_;
    platform::core::WorkHandle poll_;
    platform::reactive::AnyCancellable changes_;
    bool watching_ = true;
    bool visible_ = true;
};

} // namespace marivolt::wallpaper
