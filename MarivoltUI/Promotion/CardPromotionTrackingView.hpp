#pragma once

// The pointer tracking platform view in the declarative tree: it carries the host's current
// inputs and hands them to the view on every update (which compares before it writes).

#include "MarivoltUI/Promotion/CardPromotionTrackingNSView.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

struct CardPromotionTrackingView : platform::declarative::ViewRepresentable<CardPromotionTrackingView> {
    CardPromotionTrackingNSView::Inputs inputs;
    platform::core::Clock* clock = &platform::core::defaultClock();

    explicit CardPromotionTrackingView(CardPromotionTrackingNSView::Inputs values)
        : inputs(std::move(values)) {}

    // A zero frame and default state; the node's first update applies the inputs.
    std::shared_ptr<CardPromotionTrackingNSView> makeView(auto&) const {
        return std::make_shared<CardPromotionTrackingNSView>(*clock);
    }
    void updateView(CardPromotionTrackingNSView& view, auto&) const { view.update(inputs); }
};

} // namespace marivolt
