#pragma once

// Routing of scroll-wheel and touchpad scrolling that starts over the hero carousel's overlay
// (titles, buttons) to the carousel's invisible horizontal scroll view, which lies below it:
// a target shared by a marker inside that scroll view, which registers it, and a passthrough
// view over the overlay, which takes wheel events only (clicks, hovering and everything else
// reach the overlay's own views as if it were not there). The passthrough hands the horizontal
// part of the scrolling to the carousel and lets the vertical part go on outwards, to the page's
// scroll view, so the page still scrolls with the pointer over the hero's titles.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/View.hpp"

#include <memory>

namespace marivolt {

// The scroll view that takes forwarded events and the marker that registered it; both weak.
class HeroScrollEventTarget {
public:
    std::weak_ptr<platform::ui::View> scrollView;
    std::weak_ptr<platform::ui::View> owner;
};

// Registers the scroll view that encloses it (in its own window) with the target; never hit.
struct HeroScrollTargetMarker : platform::declarative::ViewRepresentable<HeroScrollTargetMarker> {
    std::shared_ptr<HeroScrollEventTarget> target;

    class MarkerView final : public platform::ui::View {
    public:
        explicit MarkerView(std::shared_ptr<HeroScrollEventTarget> target);
        std::shared_ptr<HeroScrollEventTarget> target;

        platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }
        // It marks a place and draws nothing: no raster of it is made (it spans the carousel's
        // whole strip of pages).
        bool drawsOwnContent() const override { return false; }
        void viewDidMoveToSuperview() override;
        void viewDidMoveToWindow() override;
        // Clears the target's registration when this marker owns it, then registers the
        // enclosing scroll view if the marker is in a window inside one of that window.
        void registerScrollView();
        // Clears the target's registration if this marker owns it.
        void unregister();
    };

    explicit HeroScrollTargetMarker(std::shared_ptr<HeroScrollEventTarget> target_)
        : target(std::move(target_)) {}

    template <class Context> std::shared_ptr<MarkerView> makeView(Context&) const {
        return std::make_shared<MarkerView>(target);
    }
    template <class Context> void updateView(MarkerView& view, Context&) const {
        view.target = target;
        view.registerScrollView();
    }
    template <class Coordinator> static void dismantleView(MarkerView& view, Coordinator&) {
        view.unregister();
    }
    bool operator==(const HeroScrollTargetMarker& other) const { return target == other.target; }
};

// Over the overlay: the hit target of wheel events while the registered scroll view is usable.
struct HeroScrollEventPassthrough : platform::declarative::ViewRepresentable<HeroScrollEventPassthrough> {
    std::shared_ptr<HeroScrollEventTarget> target;

    class PassthroughView final : public platform::ui::View {
    public:
        explicit PassthroughView(std::shared_ptr<HeroScrollEventTarget> target);
        std::shared_ptr<HeroScrollEventTarget> target;

        bool acceptsFirstResponder() const override { return false; }
        bool drawsOwnContent() const override { return false; } // it routes events only
        platform::ui::View* hitTest(platform::graphics::Point pointInSuperview) override;
        void scrollWheel(const platform::ui::Event& event) override;
        // The registered scroll view when it is alive, in this view's window and not hidden.
        std::shared_ptr<platform::ui::View> usableScrollView() const;

    private:
        // Which receivers the gesture in progress has reached: a receiver sees the gesture from
        // the first event that moves along its axis to the gesture's (and its momentum's) end.
        bool horizontalOpen_ = false;
        bool verticalOpen_ = false;
    };

    explicit HeroScrollEventPassthrough(std::shared_ptr<HeroScrollEventTarget> target_)
        : target(std::move(target_)) {}

    template <class Context> std::shared_ptr<PassthroughView> makeView(Context&) const {
        return std::make_shared<PassthroughView>(target);
    }
    template <class Context> void updateView(PassthroughView& view, Context&) const { view.target = target; }
    bool operator==(const HeroScrollEventPassthrough& other) const { return target == other.target; }
};

} // namespace marivolt
