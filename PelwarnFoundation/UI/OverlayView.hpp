#pragma once

#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>

namespace pelwarn {

/// The overlay's close button: the "xmark.circle.fill" symbol (a filled circle with a cross cut
/// out of it), drawn at the title-3 text size in the primary foreground colour, without a border.
/// A click (press and release inside) runs its action.
class OverlayCloseButton : public platform::ui::View {
public:
    static constexpr double kSymbolSize = 20; // the title-3 text style's point size

    OverlayCloseButton();

    std::function<void()> action;
    /// Runs the action as a click would.
    void performClick();

    platform::graphics::Size intrinsicContentSize() const override { return {kSymbolSize, kSymbolSize}; }
    void draw(platform::ui::GraphicsContext& context) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void mouseDragged(const platform::ui::Event& event) override;

private:
    bool pressed_ = false;
};

/// A modal card over dimmed surroundings: the whole area offered to it is dimmed (black at 0.4)
/// and takes every click that misses the card without reacting to it; the card in the middle
/// shows the caller's content at its natural size on a rounded translucent background, with an
/// optional close-button row above it. The card springs from 80 % size and full transparency to
/// its full size and opacity when the overlay comes into a window, and back when it leaves one.
/// The overlay never removes itself: the close button calls `onDismiss` (inside an ease-in-out
/// animation of 0.3 s, so what the caller changes there animates) and the caller decides.
class OverlayView : public platform::ui::View {
public:
    using ContentBuilder = std::function<std::shared_ptr<platform::ui::View>()>;

    // The card's look and layout.
    static constexpr double kDimmingOpacity = 0.4;
    static constexpr double kCornerRadius = 20;
    static constexpr double kBorderOpacity = 0.2;
    static constexpr double kBorderWidth = 1;
    static constexpr double kShadowOpacity = 0.15;
    static constexpr double kShadowRadius = 20;
    static constexpr double kShadowOffsetY = 10;
    static constexpr double kCardPadding = 32;
    static constexpr double kRowHorizontalPadding = 20;
    static constexpr double kRowTopPadding = 20;
    static constexpr double kRowBottomPadding = 8;
    static constexpr double kHiddenScale = 0.8;
    static constexpr double kSpringResponse = 0.5;
    static constexpr double kSpringDampingFraction = 0.8;
    static constexpr double kDismissAnimationDuration = 0.3;

    /// `content` is called once, here.
    OverlayView(bool showCloseButton, std::function<void()> onDismiss, const ContentBuilder& content);

    bool showCloseButton() const { return showCloseButton_; }
    /// True while the overlay is in a window.
    bool isVisible() const { return isVisible_; }

    const std::shared_ptr<platform::ui::View>& content() const { return content_; }
    const std::shared_ptr<platform::ui::View>& dimmingView() const { return dimming_; }
    /// The card: background, border, clip, shadow, scale and opacity are on its layer.
    const std::shared_ptr<platform::ui::View>& cardView() const { return card_; }
    /// Null when the overlay has no close button.
    const std::shared_ptr<OverlayCloseButton>& closeButton() const { return closeButton_; }

    /// The card's size: the content's natural size, with the close row above it when shown.
    platform::graphics::Size cardSize() const;

    void layout() override;
    void viewDidMoveToWindow() override;

private:
    void setVisible(bool visible);
    void dismiss();

    bool showCloseButton_;
    std::function<void()> onDismiss_;
    std::shared_ptr<platform::ui::View> content_;
    std::shared_ptr<platform::ui::View> dimming_;
    std::shared_ptr<platform::ui::View> card_;
    std::shared_ptr<OverlayCloseButton> closeButton_;
    bool isVisible_ = false;
};

} // namespace pelwarn
