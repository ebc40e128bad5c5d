#pragma once

// The card hover tracking platform view in the declarative tree, and its scroll-aware form: the
// tracking is off while the card is disabled or its card container scrolls, and the start of a
// scroll reports the end of hover (the platform view stays silent when switched off). When the
// scrolling stops, tracking comes back on and the refresh it schedules hovers the card under a
// resting pointer.

#include "MarivoltUI/Cards/CardHoverTrackingNSView.hpp"
#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>

namespace marivolt {

struct CardHoverTrackingView : platform::declarative::ViewRepresentable<CardHoverTrackingView> {
    bool isEnabled = true;
    std::function<void(bool)> onHoverChanged;
    std::function<void(platform::graphics::Point)> onLocationChanged;

    CardHoverTrackingView(bool enabled, std::function<void(bool)> hoverChanged,
                          std::function<void(platform::graphics::Point)> locationChanged)
        : isEnabled(enabled), onHoverChanged(std::move(hoverChanged)),
          onLocationChanged(std::move(locationChanged)) {}

    // A zero frame; the node's first update sets the callbacks and the tracking.
    std::shared_ptr<CardHoverTrackingNSView> makeView(auto&) const { return CardHoverTrackingNSView::make(); }
    void updateView(CardHoverTrackingNSView& view, auto&) const {
        view.update(isEnabled, onHoverChanged, onLocationChanged);
    }
};

struct CardScrollAwareHoverTrackingView : platform::declarative::View<CardScrollAwareHoverTrackingView> {
    CardContainerScrolling isScrolling;
    bool disabled = false;
    std::function<void(bool)> onHoverChanged;
    std::function<void(platform::graphics::Point)> onLocationChanged;

    CardScrollAwareHoverTrackingView(bool isDisabled, std::function<void(bool)> hoverChanged,
                                     std::function<void(platform::graphics::Point)> locationChanged)
        : disabled(isDisabled), onHoverChanged(std::move(hoverChanged)),
          onLocationChanged(std::move(locationChanged)) {}

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
