/*
 * Draws a spinner whose picture depends only on the clock, so no animation state is stored and
 * spinners drawn at the same moment agree. The view joins the shared display link when it becomes
 * visible and leaves it when hidden, out of a window or destroyed. Link ticks only ask for a
 * redraw when the leading tick has changed; draw then reads the clock again.
 */
#include "Platform/declarative/ProgressView.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/DisplayLink.hpp"

#include <chrono>
#include <cmath>
#include <numbers>

namespace platform::declarative {

double spinnerSide(ControlSize size) {
    switch (size) {
    case ControlSize::mini:
        return 12;
    case ControlSize::small:
        return 16;
    case ControlSize::regular:
        return 20;
    case ControlSize::large:
        return 32;
    }
    return 20;
}

SpinnerView::SpinnerView() : tickColor_(graphics::Color::sRGB(0.5, 0.5, 0.5)) {}

SpinnerView::~SpinnerView() {
    // Pairs the animationBegan of updateAnimating when the view goes while still animating.
    if (target_) {
        ui::DisplayLink::shared().removeTarget(target_);
        ui::DisplayLink::shared().animationEnded();
    }
}

void SpinnerView::setTickColor(graphics::Color color) {
    if (color == tickColor_)
        return;
    tickColor_ = color;
    setNeedsDisplay();
}

int SpinnerView::leadTick() const {
    const auto since = core::defaultClock().now().time_since_epoch();
    const double seconds = std::chrono::duration<double>(since).count();
    // The fraction of the current second picks the tick: at 7.30 s, 0.30 * 12 = 3.6 gives tick 3.
    return static_cast<int>(std::floor((seconds - std::floor(seconds)) * kTicks)) % kTicks;
}

void SpinnerView::updateAnimating() {
    const bool seen = window() != nullptr && !isHiddenOrHasHiddenAncestor();
    auto& link = ui::DisplayLink::shared();
    if (seen && !target_) {
        target_ = link.addTarget([this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.expired())
                tick();
        });
        link.animationBegan();
        // The clock ran on while nothing was drawn, so the picture is renewed without waiting for
        // the lead to change.
        setNeedsDisplay();
    } else if (!seen && target_) {
        link.removeTarget(target_);
        target_ = 0;
        link.animationEnded();
    }
}

void SpinnerView::tick() {
    // The link ticks at the screen's rate; the picture changes twelve times a second.
    const int lead = leadTick();
    if (lead != requestedLead_) {
        requestedLead_ = lead;
        setNeedsDisplay();
    }
}

void SpinnerView::draw(ui::GraphicsContext& context) {
    const int lead = leadTick();
    const auto b = bounds();
    const double side = std::min(b.width(), b.height());
    if (side <= 0)
        return;
    const double cx = b.midX(), cy = b.midY();
    // At side 20 the ticks run from 4.4 to 9.4 points from the centre, 2 points wide; below side
    // 10 the width stays at 1.
    const double outer = side / 2 - side * 0.03;
    const double inner = side * 0.22;
    const double width = std::max(1.0, side * 0.1);
    for (int i = 0; i < kTicks; ++i) {
        // Adding kTicks keeps the remainder from going negative: with lead 2, tick 1 is 1 behind
        // (alpha factor 0.93) and tick 3 is 11 behind (0.23, the faintest).
        const int behind = (lead - i + kTicks) % kTicks;
        const double angle = 2 * std::numbers::pi * i / kTicks;
        const double sx = std::sin(angle), cy2 = -std::cos(angle);
        auto color = tickColor_;
        color.alpha *= 1.0 - 0.07 * behind;
        context.strokeLine({cx + sx * inner, cy + cy2 * inner}, {cx + sx * outer, cy + cy2 * outer}, width,
                           color);
    }
}

std::shared_ptr<SpinnerView> ProgressView::makeView(RepresentableContext<std::monostate>& context) const {
    auto view = std::make_shared<SpinnerView>();
    // Sets the resolved colour before the view is first drawn.
    updateView(*view, context);
    return view;
}

void ProgressView::updateView(SpinnerView& view, RepresentableContext<std::monostate>& context) const {
    view.setTickColor(Color::secondaryLabel().resolve(context.environment));
}

std::optional<Size> ProgressView::sizeThatFits(ProposedSize, SpinnerView&,
                                               RepresentableContext<std::monostate>&) const {
    // The proposal is ignored: the spinner stays square at its control size however much room is
    // offered.
    const double side = spinnerSide(controlSize);
    return Size{side, side};
}

} // namespace platform::declarative
