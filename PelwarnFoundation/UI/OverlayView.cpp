#include "PelwarnFoundation/UI/OverlayView.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Materials.hpp"
#include "Platform/ui/Path.hpp"

#include <algorithm>
#include <cmath>

namespace pelwarn {

namespace ui = platform::ui;
namespace graphics = platform::graphics;

namespace {

/// Covers the area offered to the overlay and takes every click on it, reacting to none.
class DimmingView final : public ui::View {
public:
    DimmingView() {
        layer()->setBackgroundColor(graphics::Color::sRGB(0, 0, 0, OverlayView::kDimmingOpacity));
    }
    void mouseDown(const ui::Event&) override {}
    void mouseUp(const ui::Event&) override {}
    void mouseDragged(const ui::Event&) override {}
    void rightMouseDown(const ui::Event&) override {}
    void rightMouseUp(const ui::Event&) override {}
    void scrollWheel(const ui::Event&) override {}
};

/// The card keeps what lands on it from reaching the views behind the overlay too.
class CardView final : public ui::View {
public:
    void mouseDown(const ui::Event&) override {}
    void mouseUp(const ui::Event&) override {}
    void mouseDragged(const ui::Event&) override {}
    void rightMouseDown(const ui::Event&) override {}
    void rightMouseUp(const ui::Event&) override {}
    void scrollWheel(const ui::Event&) override {}
};

// The primary foreground colour of the light appearance.
constexpr graphics::Color kPrimary = graphics::Color::sRGB(0, 0, 0, 0.85);

} // namespace

OverlayCloseButton::OverlayCloseButton() {
    setFrameSize({kSymbolSize, kSymbolSize});
    accessibilityLabel = Bundle::foundationResources().localizedString("Close");
}

void OverlayCloseButton::draw(ui::GraphicsContext& context) {
    auto b = bounds();
    double side = std::min(b.width(), b.height());
    graphics::Rect circle((b.width() - side) / 2, (b.height() - side) / 2, side, side);
    context.fillEllipse(circle, kPrimary);
    // The cross in the circle, in the card's light colour.
    double c = side / 2, arm = side * 0.18;
    graphics::Point centre{circle.origin.x + c, circle.origin.y + c};
    auto cut = graphics::Color::sRGB(1, 1, 1, 1);
    context.strokeLine({centre.x - arm, centre.y - arm}, {centre.x + arm, centre.y + arm}, side * 0.1, cut);
    context.strokeLine({centre.x - arm, centre.y + arm}, {centre.x + arm, centre.y - arm}, side * 0.1, cut);
}

void OverlayCloseButton::mouseDown(const ui::Event&) {
    pressed_ = true;
}

void OverlayCloseButton::mouseDragged(const ui::Event&) {}

void OverlayCloseButton::mouseUp(const ui::Event& event) {
    bool inside = bounds().contains(convertPoint(event.locationInWindow, nullptr));
    if (pressed_ && inside) {
        performClick();
    }
    pressed_ = false;
}

void OverlayCloseButton::performClick() {
    if (action) {
        action();
    }
}

OverlayView::OverlayView(bool showCloseButton, std::function<void()> onDismiss, const ContentBuilder& content)
    : showCloseButton_(showCloseButton), onDismiss_(std::move(onDismiss)) {
    content_ = content ? content() : nullptr;
    if (!content_) {
        content_ = std::make_shared<ui::View>();
    }
    dimming_ = std::make_shared<DimmingView>();
    card_ = std::make_shared<CardView>();

    auto& layer = *card_->layer();
    // The thick material of the light appearance: the dimmed window beneath, blurred and tinted.
    layer.setBackdrop(ui::materialBackdrop(ui::MaterialKind::thick, false));
    layer.setCornerRadius(kCornerRadius);
    layer.setCornerCurve(ui::CornerStyle::continuous);
    layer.setBorderColor(graphics::Color::sRGB(1, 1, 1, kBorderOpacity));
    layer.setBorderWidth(kBorderWidth);
    layer.setMasksToBounds(true);
    layer.setShadowColor(graphics::Color::black());
    layer.setShadowOpacity(kShadowOpacity);
    layer.setShadowRadius(kShadowRadius);
    layer.setShadowOffset({0, kShadowOffsetY}); // downwards
    layer.setTransform(graphics::AffineTransform::scale(kHiddenScale, kHiddenScale));
    layer.setOpacity(0);

    addSubview(dimming_);
    addSubview(card_);
    if (showCloseButton_) {
        closeButton_ = std::make_shared<OverlayCloseButton>();
        closeButton_->action = [this] { dismiss(); };
        card_->addSubview(closeButton_);
    }
    card_->addSubview(content_);
    setAutoresizingMask(widthSizable | heightSizable);
}

graphics::Size OverlayView::cardSize() const {
    auto contentSize = content_->fittingSize();
    double width = contentSize.width, height = contentSize.height;
    if (showCloseButton_) {
        auto button = closeButton_->intrinsicContentSize();
        width = std::max(width, kRowHorizontalPadding * 2 + button.width);
        height += kRowTopPadding + button.height + kRowBottomPadding;
    }
    return {width, height};
}

void OverlayView::layout() {
    auto b = bounds();
    // The dimming covers everything offered to the overlay; nothing is left out at the edges.
    dimming_->setFrame(b);

    auto size = cardSize();
    // The card keeps its own size and sits in the middle; its 32-point padding is room around it.
    card_->setFrame({std::round((b.width() - size.width) / 2), std::round((b.height() - size.height) / 2),
                     size.width, size.height});
    // The material is cut to the card's rounded outline like everything drawn on it.
    ui::Path outline;
    outline.addRoundedRect({0, 0, size.width, size.height}, ui::CornerRadii::all(kCornerRadius),
                           ui::CornerStyle::continuous);
    card_->layer()->setClipPath(outline);
    double y = 0;
    if (closeButton_) {
        auto button = closeButton_->intrinsicContentSize();
        closeButton_->setFrame({kRowHorizontalPadding, kRowTopPadding, button.width, button.height});
        y = kRowTopPadding + button.height + kRowBottomPadding;
    }
    auto contentSize = content_->fittingSize();
    content_->setFrame(
        {std::round((size.width - contentSize.width) / 2), y, contentSize.width, contentSize.height});
}

void OverlayView::viewDidMoveToWindow() {
    setVisible(window() != nullptr);
}

void OverlayView::setVisible(bool visible) {
    if (visible == isVisible_) {
        return;
    }
    isVisible_ = visible;
    ui::AnimationContext::Settings spring;
    spring.duration = 0; // the spring's own settling time
    spring.curve = ui::Spring::withResponse(kSpringResponse, kSpringDampingFraction);
    ui::AnimationContext::runAnimationGroup(spring, [this, visible] {
        double scale = visible ? 1.0 : kHiddenScale;
        card_->layer()->setTransform(graphics::AffineTransform::scale(scale, scale));
        card_->layer()->setOpacity(visible ? 1 : 0);
    });
}

void OverlayView::dismiss() {
    if (!onDismiss_) {
        return;
    }
    ui::AnimationContext::Settings easeInOut;
    easeInOut.duration = kDismissAnimationDuration;
    easeInOut.curve = ui::TimingFunction::easeInEaseOut();
    ui::AnimationContext::runAnimationGroup(easeInOut, onDismiss_);
}

} // namespace pelwarn
