/*
 * Builds two first-run illustrations purely from layered declarative shapes, text and images. The
 * icon picture measures the space it is offered, derives the icon's side and the glow's width from
 * it, and passes both page state and colour scheme into one drawing helper. That helper stacks a
 * blurred glow under a sharp copy of the icon. The Lock Screen picture has no inputs: it takes
 * whatever frame its caller gives it and lays a clock and a lock symbol over a gradient.
 */
#include "Marivolt/Onboarding/MarivoltOnboardingArtwork.hpp"

#include <algorithm>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

// The side follows the height until the 198 cap takes over at a height of about 230: 195 gives
// 167.7, while 300 would give 258 and is cut to 198.
double MarivoltOnboardingWindowIconMock::iconSide(declarative::Size offered) {
    return std::min(0.86 * offered.height, 198.0);
}

// The icon-based term keeps the glow wider than the icon in narrow frames. For 390 x 195 it wins,
// 2.2 * 167.7 = 368.94 against 358.8; for 600 x 195 the width term wins with 552.
double MarivoltOnboardingWindowIconMock::glowWidth(declarative::Size offered) {
    return std::max(0.92 * offered.width, 2.2 * iconSide(offered));
}

namespace {

// The glow and the icon, drawn for one page state and colour scheme in a W x H frame.
AnyView windowIcon(const std::shared_ptr<const platform::graphics::Image>& icon, declarative::Size size,
                   bool isCurrent, bool dark) {
    // Despite their names, `h` is the side of the square icon and `w` the side of the square
    // tinted copy inside the glow; neither is the frame's own height or width.
    const double h = MarivoltOnboardingWindowIconMock::iconSide(size);
    const double w = MarivoltOnboardingWindowIconMock::glowWidth(size);
    const auto gradient =
        dark ? declarative::Gradient::evenly({Color::sRGB(0.05, 0.06, 0.10), Color::sRGB(0.10, 0.11, 0.18),
                                              Color::sRGB(0.07, 0.08, 0.13)})
             : declarative::Gradient::evenly({Color::sRGB(0.93, 0.95, 0.99), Color::sRGB(0.88, 0.91, 0.98),
                                              Color::sRGB(0.96, 0.92, 0.99)});
    std::vector<AnyView> glow{AnyView(declarative::Ellipse{}.fill(declarative::LinearGradient{
                                          gradient, declarative::UnitPoint::topLeading(),
                                          declarative::UnitPoint::bottomTrailing()}))
                                  .scaleEffect(1.55, 1.12, declarative::UnitPoint::center())};
    // A second, enlarged copy of the icon lends its own colours to the glow. Without an icon the
    // ellipse alone remains.
    if (icon) {
        AnyView tinted = AnyView(declarative::Image(icon).resizable())
                             .aspectRatio(declarative::ContentMode::fit)
                             .frame(w, w);
        tinted = declarative::saturation(std::move(tinted), dark ? 1.2 : 1.08);
        if (!dark)
            tinted = declarative::brightness(std::move(tinted), 0.1); // dark adds nothing
        tinted = tinted.opacity(dark ? 0.7 : 0.46);
        tinted = declarative::blendMode(std::move(tinted), dark ? declarative::BlendMode::normal
                                                                : declarative::BlendMode::plusLighter);
        glow.push_back(declarative::blur(std::move(tinted), 60).offset(0, 8));
    }
    // Grouping flattens ellipse and tint into one picture first, so that plusLighter mixes only
    // with the ellipse and the later blur and opacity act on the finished glow.
    AnyView glowLayer = declarative::compositingGroup(
        AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(glow)))
            .frame(size.width, size.height));
    // The glow goes in first and so lies beneath the icon. Off the current page it stays in the
    // stack at zero opacity, and the icon itself does not depend on the page state.
    std::vector<AnyView> layers{declarative::blur(std::move(glowLayer), 52).opacity(isCurrent ? 1 : 0)};
    if (icon) {
        AnyView shown = AnyView(declarative::Image(icon).resizable())
                            .aspectRatio(declarative::ContentMode::fit)
                            .frame(h, h);
        layers.push_back(declarative::shadow(std::move(shown), Color::black().opacity(dark ? 0.32 : 0.18),
                                             dark ? 22 : 18, 0, dark ? 12 : 9));
    }
    return AnyView(declarative::ZStack(declarative::Alignment::center(), std::move(layers)))
        .frame(size.width, size.height);
}

} // namespace

AnyView MarivoltOnboardingWindowIconMock::body() const {
    // The values are read here and captured by copy, because the reader's closure runs with a
    // measured size and must not depend on this view object; the shared pointer keeps the image
    // alive for it.
    auto icon = appIcon;
    const bool current = isCurrentOnboardingPage.get();
    const bool dark = colorScheme.get() == declarative::ColorScheme::dark;
    return AnyView(
        declarative::GeometryReader([icon, current, dark](const declarative::GeometryProxy& proxy) {
            return windowIcon(icon, proxy.size(), current, dark);
        }));
}

AnyView MarivoltLockScreenMock::body() const {
    // One shape serves as both background and border, so their corners coincide. The radius and
    // font sizes are fixed and do not scale with the frame.
    const auto shape = declarative::RoundedRectangle(28, declarative::RoundedCornerStyle::continuous);
    const auto gradient = declarative::Gradient::evenly(
        {Color::sRGB(0.05, 0.07, 0.13), Color::sRGB(0.10, 0.18, 0.32), Color::sRGB(0.74, 0.42, 0.26)});
    AnyView clock =
        declarative::shadow(AnyView(declarative::Text(std::string(clockText)))
                                .font(declarative::Font::system(58, declarative::FontWeight::bold))
                                .foregroundColor(Color::white()),
                            Color::black().opacity(0.22), 10, 0, 6);
    AnyView lock = AnyView(declarative::Image::systemName("lock.fill"))
                       .font(declarative::Font::system(16, declarative::FontWeight::semibold))
                       .foregroundColor(Color::white().opacity(0.8));
    AnyView stack(declarative::ZStack(
        declarative::Alignment::center(),
        {AnyView(shape.fill(declarative::LinearGradient{gradient, declarative::UnitPoint::topLeading(),
                                                        declarative::UnitPoint::bottomTrailing()})),
         AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 16, {clock, lock})),
         AnyView(shape.strokeBorder(Color::white().opacity(0.16), 1))}));
    return declarative::shadow(std::move(stack), Color::black().opacity(0.22), 22, 0, 12);
}

} // namespace marivolt
