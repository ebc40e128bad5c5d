/*
 * Dresses the hero media by passing it through a fixed chain in atmosphericHeroMediaStack:
 * vignette on top, hero height, bottom fade, side extension, scroll shift. Each step wraps the
 * result of the one before, so their order decides what is faded and what moves. The fade spreads
 * a process-wide sample table over part of the height through easedFadeGradient, and the vignette
 * gets its solid share from vignetteLeadingShadeStop. Sizes and insets are read from geometry
 * readers, while the scroll position arrives as an argument.
 */
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"

#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "MarivoltUI/Hero/PageView.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Gradient;
using declarative::LinearGradient;
using declarative::UnitPoint;

const std::array<std::pair<double, double>, 48>& easedFadeSamples() {
    // A function-local static: concurrent first uses wait for the one table.
    static const std::array<std::pair<double, double>, 48> samples = [] {
        std::array<std::pair<double, double>, 48> table{};
        const auto curve = declarative::UnitCurve::easeInOut();
        for (int i = 0; i < 48; ++i) {
            // Dividing by 47.0 rather than 48 makes the last t exactly 1, so a ramp built from the
            // table reaches its far end.
            const double t = i / 47.0;
            table[std::size_t(i)] = {t, curve.value(t)};
        }
        return table;
    }();
    return samples;
}

Gradient easedFadeGradient(double from, double to) {
    // Each branch keeps base and base + span within 0 to 1. From 0.25 to 0.75 gives base 0.25 and
    // span 0.5, while from 0.8 to 0.5 gives span 0, which puts all the stops at 0.8 as a hard
    // edge.
    double base = 0, span = 0;
    if (from <= 0) {
        span = to <= 0 ? 0 : std::min(to, 1.0);
    } else if (from > 1) {
        base = 1;
    } else {
        base = from;
        span = std::max(0.0, std::min(to <= 0 ? 0.0 : to, 1.0) - from);
    }
    std::vector<Gradient::Stop> stops;
    stops.reserve(48);
    for (const auto& [t, eased] : easedFadeSamples())
        stops.push_back({Color::white().opacity(eased), base + span * t});
    return Gradient(std::move(stops));
}

bool isAtmosphericHeroMediaVisible(const declarative::EnvironmentValues& environment) {
    return environment.get<AtmosphericHeroMediaVisibilityKey>();
}

void setAtmosphericHeroMediaVisible(declarative::EnvironmentValues& environment, bool visible) {
    environment.set<AtmosphericHeroMediaVisibilityKey>(visible);
}

// With an inset of 200 and a width of 1000 the shade is 420 and the total 620, so the result is
// about 0.32. The clamp keeps the stop strictly between the gradient's end stops at 0 and 1: no
// inset gives 0.001, not 0.
double vignetteLeadingShadeStop(double leadingInset, double width) {
    const double inset = std::max(0.0, leadingInset);
    const double shade = 0.42 * std::max(1.0, width);
    const double total = std::max(1.0, inset + shade);
    return std::min(0.95, std::max(0.001, inset / total));
}

AnyView AtmosphericHeroMediaVignetteView::body() const {
    return AnyView(declarative::GeometryReader([](const declarative::GeometryProxy& proxy) {
               const double inset = std::max(0.0, proxy.safeAreaInsets().leading);
               const double width = std::max(1.0, proxy.size().width);
               // This repeats the 0.42 and the total of vignetteLeadingShadeStop; if they
               // differed, the solid part would no longer end at the inset.
               const double shade = 0.42 * width;
               const double total = std::max(1.0, inset + shade);
               const double k = vignetteLeadingShadeStop(inset, width);
               const Color black = Color::black();
               AnyView top = declarative::styleView(
                   LinearGradient{Gradient({{black.opacity(0.22), 0}, {Color::clear(), 0.34}}),
                                  UnitPoint::top(), UnitPoint::bottom()});
               // For an inset of 200 and a width of 1000 this strip is 620 wide, solid for its
               // first 200 points and clear 420 points into the content. The outer flexible frame
               // pins it to the leading edge.
               AnyView leading =
                   declarative::styleView(LinearGradient{Gradient({{black.opacity(0.26), 0},
                                                                   {black.opacity(0.26), k},
                                                                   {Color::clear(), 1}}),
                                                         UnitPoint::leading(), UnitPoint::trailing()})
                       .frame(total, std::nullopt)
                       .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                         .alignment = declarative::Alignment::leading()});
               AnyView trailing =
                   declarative::styleView(
                       LinearGradient{Gradient({{Color::clear(), 0}, {black.opacity(0.24), 1}}),
                                      UnitPoint::leading(), UnitPoint::trailing()})
                       .frame(std::max(1.0, shade), std::nullopt)
                       .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                         .alignment = declarative::Alignment::trailing()});
               // The group is wider than the reader by the inset and moved left by as much, so it
               // starts under the side area and still ends at the content's trailing edge.
               return AnyView(declarative::ZStack({top, leading, trailing}))
                   .frame(inset + width, proxy.size().height)
                   .offset(-inset, 0);
           }))
        .allowsHitTesting(false);
}

AnyView AtmosphericHeroMediaBottomFade::body(AnyView content) const {
    if (height <= 0)
        return content;
    const double fade = height;
    AnyView ramp(declarative::GeometryReader([fade](const declarative::GeometryProxy& proxy) {
        const double masked = proxy.size().height;
        // A fade of 100 on a height of 400 gives 0.25, measured from the bottom because the
        // gradient runs upwards. A height of 1 or less is not used as a divisor.
        const double share = masked > 1 ? std::min(1.0, fade / masked) : std::min(1.0, fade);
        return declarative::styleView(
            LinearGradient{easedFadeGradient(0, share), UnitPoint::bottom(), UnitPoint::top()});
    }));
    return declarative::mask(std::move(content), std::move(ramp));
}

bool AtmosphericHeroMediaExtension::applies() const {
    return platform::system::OperatingSystemVersion::current().majorVersion >= 26 && enabled &&
           !MarivoltPerformanceIsolation::isMode("noBackgroundExtension");
}

AnyView AtmosphericHeroMediaExtension::body(AnyView content) const {
    if (!applies())
        return content;
    // A geometry reader takes the space it is offered, so the frame below has to restore the
    // hero's height.
    return AnyView(declarative::GeometryReader([content](const declarative::GeometryProxy& proxy) {
               const auto insets = proxy.safeAreaInsets();
               const double bleed = std::max({180.0, insets.leading, insets.trailing});
               return AnyView(PageView(
                                  proxy, [&content] { return content; }, bleed))
                   .offset(-bleed, 0);
           }))
        .frame(std::nullopt, height);
}

namespace {
// The media's shift, in whole points: its vertical offset follows the reveal's fraction, so in the
// middle of a scroll it lay between device pixels, and the pages around the playing preview (a
// strip three screens wide, clipped to its bounds) could no longer be drawn in place: the renderer
// made a raster of them at every frame (12 MB at the scroll's first notch, 0.5 to 0.9 ms a notch
// after). Half a point at most, at the speed of a scroll. MARIVOLT_HERO_MEDIA_FRACTIONAL_SHIFT=1
// shifts it by the fraction, as before.
double mediaShift(double shift) {
    // Read once, at the first call; changing the switch later in the process has no effect.
    static const bool fractional = platform::foundation::environmentSwitch("MARIVOLT_HERO_MEDIA_FRACTIONAL_SHIFT");
    return fractional ? shift : std::round(shift);
}
} // namespace

AnyView atmosphericHeroMediaStack(AnyView media, double heroHeight, double scrollOffset,
                                  const AtmosphericHeroScrollConfiguration& configuration) {
    // Uses the unrounded offset: with a height of 600 and a vertical offset of 40, the media
    // counts as visible below 640 and as hidden from 640 on.
    const bool visible = scrollOffset < heroHeight + configuration.heroMediaVerticalOffset;
    // The height is set before the fade because the fade measures its share against it. The
    // vignette sits inside the fade and dissolves with the media, and the shift comes last so that
    // it moves the finished stack.
    return AnyView(declarative::ZStack({media.environment<AtmosphericHeroMediaVisibilityKey>(visible),
                                        AnyView(AtmosphericHeroMediaVignetteView{})}))
        .frame(std::nullopt, heroHeight)
        .modifier(AtmosphericHeroMediaBottomFade{configuration.heroMediaBottomFadeHeight})
        .modifier(AtmosphericHeroMediaExtension{configuration.extendsHeroMediaBackground, heroHeight})
        .offset(0, mediaShift(configuration.heroMediaVerticalOffset - scrollOffset));
}

} // namespace marivolt
