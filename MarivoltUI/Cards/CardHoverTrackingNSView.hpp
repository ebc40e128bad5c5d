#pragma once

// The platform view a card that follows its own pointer keeps behind itself, with the card's
// bounds: one tracking area (entered, exited and moved) tells it when the pointer comes and goes,
// and while it is hovered a local event monitor for moved and dragged events keeps reporting the
// pointer also while a button is held (drags reach no tracking area). A refresh asks the window
// where the pointer is without an event, for a card that moved under a resting pointer.
//
// Points are the view's own (top-left origin, y downwards), as the declarative layer's are. The
// monitor exists exactly while hovering; it and a queued refresh hold the view weakly. Main
// thread only.

#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class CardHoverTrackingNSView : public platform::ui::View {
public:
    static std::shared_ptr<CardHoverTrackingNSView> make(platform::graphics::Rect frame = {});
    explicit CardHoverTrackingNSView(platform::graphics::Rect frame) : View(frame) {}
    ~CardHoverTrackingNSView() override;

    std::function<void(bool)> onHoverChanged = [](bool) {};
    std::function<void(platform::graphics::Point)> onLocationChanged = [](platform::graphics::Point) {};
    std::optional<std::uint64_t> trackingArea;
    std::optional<std::uint64_t> hoverEventMonitor;
    bool isHovering = false;
    bool isTrackingEnabled = true;

    void updateTrackingAreas() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    void viewDidMoveToWindow() override;

    void handlePointerEvent(const platform::ui::Event& event);
    void handleMonitoredEvent(const platform::ui::Event& event);
    // Hover again from where the pointer is now, without an event.
    void refreshHoverFromPointer();
    // The refresh on the main executor's next turn (nothing when the view is gone by then).
    void scheduleHoverRefresh();
    void removeHoverEventMonitor();

    // The representable's update: the callbacks, then tracking on or off. Switching off ends
    // hover silently (the owners report it); switching on schedules a refresh.
    void update(bool enabled, std::function<void(bool)> hoverChanged,
                std::function<void(platform::graphics::Point)> locationChanged);

    // The event types the monitor watches.
    static std::uint64_t monitoredEvents();

private:
    void beginHover();
    void endHover();
    // A pointer position in the window: hover and report it inside the bounds, end hover outside.
    void followPointer(platform::graphics::Point inWindow);
};

} // namespace marivolt
