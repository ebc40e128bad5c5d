/*
 * Carries a scroll view's at-top state up to the window's title bar. The modifier turns geometry
 * changes into a flag and publishes it as a preference; the wrapper reads that preference and
 * places a controller view in the background, which writes the window's setting. The controller
 * tries again whenever it is updated or moved to a window, since either can come first.
 */
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"

#include "Platform/ui/Window.hpp"

#include <atomic>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {
std::atomic<std::uint64_t> windowWriteCount{0};
} // namespace

bool TitlebarScrollTopModifier::isGeometryAtTop(const declarative::ScrollGeometry& geometry) {
    // At rest the offset is the negative top inset: -52 + 52 = 0 counts as top, -51 + 52 = 1 does
    // not. Pulling past the top gives a negative sum and still counts.
    return geometry.contentOffset.y + geometry.contentInsets.top <= 0.5;
}

AnyView TitlebarScrollTopModifier::body(AnyView content) const {
    // No preference is published here, so a disabled scroll view leaves the value to others or to
    // the default, false.
    if (!isEnabled)
        return content;
    auto atTop = isAtTop;
    return declarative::onScrollGeometryChange(std::move(content),
                                               [atTop](const declarative::ScrollGeometry& geometry) {
                                                   const bool now = isGeometryAtTop(geometry);
                                                   // Geometry changes on every scroll step; writing
                                                   // only when the flag flips avoids needless state
                                                   // updates.
                                                   if (now != atTop.get())
                                                       atTop.set(now);
                                               })
        .preference<TitlebarTransparencyPreferenceKey>(isAtTop.get());
}

AnyView titlebarScrollTop(AnyView scrollView, bool isEnabled) {
    return scrollView.modifier(TitlebarScrollTopModifier(isEnabled));
}

void TitlebarView::applyToWindow() {
    if (!isActive)
        return;
    auto* window = this->window();
    if (!window || window->titlebarAppearsTransparent() == isTransparent)
        return;
    window->setTitlebarAppearsTransparent(isTransparent);
    ++windowWriteCount;
}

void TitlebarView::viewDidMoveToWindow() {
    platform::ui::View::viewDidMoveToWindow();
    applyToWindow();
}

platform::ui::View* TitlebarView::hitTest(platform::graphics::Point) {
    return nullptr;
}

std::uint64_t TitlebarView::windowWrites() {
    return windowWriteCount.load();
}

AnyView scrollDrivenTitlebar(AnyView view, bool isActive, bool alwaysTransparent) {
    return view.backgroundPreferenceValue<TitlebarTransparencyPreferenceKey>(
        [isActive, alwaysTransparent](const bool& atTop) {
            return AnyView(ScrollDrivenTitlebarView(alwaysTransparent || atTop, isActive))
                .allowsHitTesting(false);
        },
        declarative::Alignment::center());
}

} // namespace marivolt
