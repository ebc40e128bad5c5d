#pragma once

// The one place the promotion overlay meets raw pointer input: a transparent platform view over
// a card grid that is handed the cards' frames and reports which card the pointer is over and
// where inside it (hover), a completed click on a card (tap), a card's context menu and the raw
// pointer location. It refuses to act outside its interaction bounds, inside exclusion frames,
// outside the window's content area (the title bar) and over registered exclusion markers.
//
// Tolerances: the active card keeps the pointer within its frame grown by 2 points (1 point for
// taps and menus), another card takes it within 1 point; a hover ends 0.06 s after the pointer
// left, so crossing the gap between two cards never reports "none"; a tap travels at most 5
// points; pointer locations are reported when they move half a point. Where frames overlap,
// the card that comes last in the host's list wins.
//
// Taps are recognised, and their release consumed, only when the host gave a tap handler: a
// host without one lets the click reach the card beneath whole. A right click is consumed only
// when a menu was shown.
//
// Points are the view's own (top-left origin, y down). The grace period, queued refreshes,
// resets and taps are main-executor work (the grace period on the injected clock) holding the
// view weakly. Main thread only.

#include "MarivoltUI/Promotion/CardPromotionSignatures.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marivolt {

class CardPromotionDiagnostics;

class CardPromotionTrackingNSView : public platform::ui::View {
public:
    using Point = platform::graphics::Point;
    using Rect = platform::graphics::Rect;
    // The trackable cards in the host's order (a later entry is drawn above an earlier one).
    using Frames = std::vector<std::pair<CardPromotionID, Rect>>;
    using HoverChanged =
        std::function<void(const std::optional<CardPromotionID>&, const std::optional<Point>&)>;
    using Tap = std::function<void(const CardPromotionID&)>;
    using ContextMenu = std::function<std::shared_ptr<platform::ui::Menu>(const CardPromotionID&)>;
    using PointerLocationChanged = std::function<void(const std::optional<Point>&)>;

    static constexpr double hoverClearDelaySeconds = 0.06;
    static constexpr double tapMovementTolerance = 5;

    // What the host hands over on every update.
    struct Inputs {
        Frames frames;
        std::optional<CardPromotionID> activeID;
        bool isEnabled = false;
        Rect interactionBounds = Rect::null(); // null: the view's own bounds
        std::vector<Rect> interactionExclusionFrames;
        std::optional<std::string> diagnosticsContext;
        HoverChanged onHoverChanged;
        Tap onTap; // empty: taps are not recognised and clicks pass through whole
        ContextMenu contextMenu;
        PointerLocationChanged onPointerLocationChanged;
    };

    explicit CardPromotionTrackingNSView(platform::core::Clock& clock = platform::core::defaultClock());
    CardPromotionTrackingNSView(platform::core::Clock& clock, CardPromotionDiagnostics& diagnostics);
    ~CardPromotionTrackingNSView() override;

    // The update pass: compares, copies, records diagnostics and queues what follows (a refresh
    // or a pointer-location reset), never running it inside the update.
    void update(Inputs inputs);

    // Platform view overrides.
    void updateTrackingAreas() override;
    void viewDidMoveToWindow() override;
    void mouseEntered(const platform::ui::Event& event) override;
    void mouseMoved(const platform::ui::Event& event) override;
    void mouseExited(const platform::ui::Event& event) override;
    // Transparent to clicks: presses go to the cards beneath (the monitor sees them first).
    platform::ui::View* hitTest(Point) override { return nullptr; }
    // It only tracks the pointer and draws nothing: the window need not repaint what it covers
    // (the whole grid) when its frame or tracking changes, and a scroll beneath it still shifts.
    bool drawsOwnContent() const override { return false; }

    // The rules, public for the host and the tests.
    std::optional<std::pair<CardPromotionID, Rect>> hitCard(Point p) const;
    std::optional<CardPromotionID> tapTarget(Point p) const;
    void updateActiveCard(Point p, bool allowsNewActivation);
    bool isTrackingActive() const;
    bool isPointerExcluded(Point windowLocation) const;
    // Whether what the window shows at the location is not part of the content under this view.
    bool isCoveredAt(Point windowLocation) const;
    bool acceptsInteraction(Point p) const;
    void refreshFromCurrentPointerLocation(bool allowsNewActivation);
    // Returns the event to let it through, nothing to consume it.
    std::optional<platform::ui::Event> handleMonitoredEvent(const platform::ui::Event& event);

    // State, for the host's diagnostics and the tests.
    const std::optional<CardPromotionID>& activeID() const { return activeID_; }
    const std::optional<Point>& pointerLocation() const { return pointerLocation_; }
    bool awaitsPointerInteraction() const { return awaitsPointerInteraction_; }
    bool hasPendingClear() const { return pendingClear_.has_value(); }
    bool hasEventMonitor() const { return eventMonitor_.has_value(); }
    const Inputs& inputs() const { return inputs_; }

    // The event types the monitor watches.
    static std::uint64_t monitoredEvents();

private:
    const Rect* frameFor(const CardPromotionID& id) const;
    bool isInInteractionBounds(Point p) const;
    bool isInExclusionFrame(Point p) const;
    void handleTrackingEvent(const platform::ui::Event& event);
    void handlePointer(Point p);
    void setActiveCard(const CardPromotionID& id, Point location);
    void clearActiveCard();
    void cancelPendingClear();
    void scheduleClear();
    void setPointerLocation(const std::optional<Point>& location);
    void scheduleRefresh(bool allowsNewActivation);
    void schedulePointerLocationReset();
    void installEventMonitor();
    void removeEventMonitor();
    void beginTap(Point p);
    bool endTap(Point p);
    void performTap(const CardPromotionID& id);
    bool showContextMenu(const platform::ui::Event& event, Point p);
    void recordUpdate(bool framesChanged, bool activeChanged, bool enabledChanged);

    platform::core::Clock& clock_;
    CardPromotionDiagnostics& diagnostics_;
    Inputs inputs_;
    std::map<CardPromotionID, std::size_t> frameIndex_; // the last entry of each identifier
    std::optional<CardPromotionID> activeID_;
    std::optional<std::uint64_t> trackingArea_;
    std::optional<std::uint64_t> eventMonitor_;
    std::optional<platform::core::WorkHandle> pendingClear_;
    std::optional<CardPromotionID> pendingTapID_;
    std::optional<Point> pendingTapStartLocation_;
    std::optional<Point> pointerLocation_;
    bool awaitsPointerInteraction_ = false;
};

} // namespace marivolt
