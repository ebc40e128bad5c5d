#pragma once

#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/ScreenDisplayLink.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScreen;

namespace platform::ui {

/// One display. Frames are in one global space whose origin is the top-left corner of the
/// primary display, y growing downwards (a display left of or above the primary one has a
/// negative origin). The UUID and display id are derived from what the display reports about
/// itself (maker, model, serial number, connector name), so they are the same on every start
/// and for every process. Main thread only.
class Screen : public std::enable_shared_from_this<Screen> {
public:
    /// Every connected display, the primary one first.
    static std::vector<std::shared_ptr<Screen>> screens();
    /// The primary display, or null without any.
    static std::shared_ptr<Screen> main();
    /// The Screen object of a Qt screen (the same object for as long as it stays connected).
    static std::shared_ptr<Screen> forQScreen(QScreen* screen);

    /// The stable identifier for a display reporting these values.
    static foundation::UUID uuidFor(const std::string& manufacturer, const std::string& model,
                                    const std::string& serialNumber, const std::string& name);

    std::string localizedName() const { return name_; }
    graphics::Rect frame() const;
    /// The frame less the panels and docks the desktop reserves.
    graphics::Rect visibleFrame() const;
    double backingScaleFactor() const;
    const foundation::UUID& uuid() const { return uuid_; }
    std::uint32_t displayID() const { return displayID_; }
    bool isConnected() const { return qscreen_ != nullptr; }
    /// Frames per second the display refreshes at (60 when it does not say).
    double refreshRate() const;
    /// A display link of this screen calling `target`; it runs once added to the run loop.
    std::shared_ptr<ScreenDisplayLink> displayLink(std::function<void()> target) const;
    /// "<name> <uuid> {{x, y}, {w, h}}", for log lines.
    std::string description() const;

    QScreen* qscreen() const { return qscreen_; }

    /// Drops the Qt screen (it went away); the values stay as last seen. Used by Application.
    void disconnect();

private:
    explicit Screen(QScreen* screen);

    QScreen* qscreen_;
    std::string name_;
    foundation::UUID uuid_;
    std::uint32_t displayID_ = 0;
    graphics::Rect lastFrame_;
    graphics::Rect lastVisibleFrame_;
    double lastScale_ = 1;
    double lastRefreshRate_ = 60;
};

} // namespace platform::ui
