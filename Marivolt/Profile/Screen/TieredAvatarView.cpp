/*
 * Draws a round avatar with an animated ring, glows and orbiting sparkles whose richness grows
 * with the tier. TieredAvatarStyle::of() turns the tier into numbers, phase() and pulse() turn the
 * time into an angle and a scale, and face() stacks the layers from these. The view's body calls
 * face() again for each timeline tick. No animation state is stored: the same time, tier, size and
 * image give the same picture.
 */
#include "Marivolt/Profile/Screen/TieredAvatarView.hpp"

#include "Marivolt/Profile/Screen/CompactProfileIdentity.hpp"
#include "Platform/declarative/Canvas.hpp"
#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Timeline.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;

namespace {

// The result is never empty, as grey stands in for a tier without colours; closedSweep() relies on
// this when it calls front().
std::vector<Color> tierColors(ProfileTier tier, double opacity = 1) {
    std::vector<Color> colors;
    for (auto color : profile_tier::gradientColors(tier)) {
        // Multiplied, not assigned, so a colour that is already translucent keeps its share of
        // transparency.
        color.alpha *= opacity;
        colors.push_back(Color(color));
    }
    if (colors.empty())
        colors.push_back(Color::gray().opacity(opacity));
    return colors;
}

// The tier colours and the first once more, so the sweep closes without a seam.
declarative::AngularGradient closedSweep(ProfileTier tier, double opacity, double startDegrees) {
    auto colors = tierColors(tier, opacity);
    colors.push_back(colors.front());
    return {declarative::Gradient::evenly(colors), declarative::UnitPoint::center(),
            declarative::Angle::degrees(startDegrees), declarative::Angle::degrees(startDegrees + 360)};
}

// Returns the graphics colour, not the declarative one, so that callers can scale its alpha for a
// glow or a shadow.
platform::graphics::Color firstColor(ProfileTier tier) {
    const auto colors = profile_tier::gradientColors(tier);
    return colors.empty() ? platform::graphics::Color::sRGB(0.5, 0.5, 0.5) : colors.front();
}

// A glow: the first colour at `opacity` from `inner` × size out to clear at `outer` × size,
// in a square of `side` × size, blurred and scaled by the pulse.
AnyView glow(ProfileTier tier, double size, double opacity, double inner, double outer, double side,
             double blurRadius, double pulse) {
    auto color = firstColor(tier);
    color.alpha *= opacity;
    // In both calls `outer` is half of `side`, so the gradient turns clear exactly at the disc's
    // edge. For size 100 the larger glow fades from radius 40 to 75 in a square of 150.
    declarative::RadialGradient gradient{
        declarative::Gradient({{Color(color), 0}, {Color::clear(), 1}}), declarative::UnitPoint::center(),
        inner * size, outer * size};
    AnyView disc = declarative::Circle{}.fill(gradient).frame(side * size, side * size);
    return declarative::blur(std::move(disc), blurRadius).scaleEffect(pulse);
}

} // namespace

// The tier's raw value indexes the five-entry tables, so it must lie between 0 and 4; a further
// tier needs an entry in each table. Higher tiers turn faster, from 30 seconds per revolution down
// to 10.
TieredAvatarStyle TieredAvatarStyle::of(ProfileTier tier) {
    TieredAvatarStyle s;
    const int index = profile_tier::rawValue(tier);
    static constexpr double periods[] = {30, 24, 18, 14, 10};
    static constexpr double widths[] = {2.5, 2.5, 3.0, 3.0, 3.5};
    static constexpr double shadowOpacities[] = {0, 0.25, 0.5, 0.5, 0.5};
    static constexpr double shadowRadii[] = {0, 4, 6, 6, 6};
    static constexpr int inner[] = {0, 2, 2, 3, 4};
    s.revolutionSeconds = periods[index];
    s.pulses = index >= 2;
    s.hasGlows = index >= 2;
    s.ringWidth = widths[index];
    s.shadowOpacity = shadowOpacities[index];
    s.shadowRadius = shadowRadii[index];
    // Chosen by named tier and not by a threshold like the glows, so it does not follow the order
    // of the tiers.
    s.hasCounterRing = tier == ProfileTier::silver || tier == ProfileTier::platinum || tier == ProfileTier::diamond;
    // Index 0 gives opacity 0.3, diameter 2 and 0 + 2 + 0 sparkles; index 4 gives 0.7, 4 and 4 + 6
    // + 5, fifteen in all.
    s.sparkleOpacity = 0.3 + 0.1 * index;
    s.sparkleDiameter = 2.0 + 0.5 * index;
    s.innerSparkles = inner[index];
    s.middleSparkles = index + 2;
    s.outerSparkles = index >= 2 ? index + 1 : 0;
    return s;
}

// Takes the largest of the picture, the rings and the larger glow's square (1.5 × size). Blur, the
// pulse's growth and the sparkle canvas are not counted, so they may draw beyond this side without
// moving neighbouring views.
double TieredAvatarStyle::layoutSide(double size) const {
    double side = std::max(size, ringFrame(size));
    if (hasCounterRing)
        side = std::max(side, counterRingFrame(size));
    if (hasGlows)
        side = std::max(side, 1.5 * size);
    return side;
}

std::vector<OrbitalSparkle> OrbitalSparklesLayer::sparkles(double rotation, double size, ProfileTier tier) {
    const auto style = TieredAvatarStyle::of(tier);
    const auto colors = tierColors(tier);
    const auto tierColor = profile_tier::gradientColors(tier);
    struct Orbit {
        int count;
        double speed;
        double distance;
        double scale;
    };
    // The speeds are multiples of a quarter so that all orbits close together: over the four
    // revolutions after which phase() wraps, they make 5, 4 and -3 whole turns. Another speed,
    // such as 1.1, would make its sparkles jump at the wrap. The negative one runs against the
    // others.
    const Orbit orbits[] = {{style.innerSparkles, 1.25, -10, 0.5},
                            {style.middleSparkles, 1, 0, 1.0},
                            {style.outerSparkles, -0.75, 10, 0.7}};
    const double psi = rotation * M_PI / 180;
    std::vector<OrbitalSparkle> result;
    for (const auto& orbit : orbits) {
        for (int i = 0; i < orbit.count; ++i) {
            // Spaces the orbit's sparkles evenly: three lie at 0, 120 and 240 degrees. An orbit
            // with a count of zero never enters the loop, so nothing is divided by zero.
            const double spread = 2 * M_PI * i / orbit.count;
            const double theta = orbit.speed * psi + spread;
            // The orbits lie 2, 12 and 22 points outside the picture's edge, whatever its size.
            const double radius = size / 2 + 12 + orbit.distance;
            OrbitalSparkle sparkle;
            sparkle.x = radius * std::cos(theta);
            sparkle.y = radius * std::sin(theta);
            sparkle.diameter = style.sparkleDiameter * orbit.scale;
            // Colours repeat when an orbit has more sparkles than the tier has colours: with three
            // colours, the fourth sparkle takes the first again.
            sparkle.color = tierColor.empty() ? platform::graphics::Color::sRGB(0.5, 0.5, 0.5)
                                              : tierColor[static_cast<std::size_t>(i) % tierColor.size()];
            // Replaces the colour's own alpha with a twinkle of 0.2 either side of the style's
            // opacity, twice per revolution. Adding `spread` keeps the sparkles of one orbit from
            // brightening at the same moment.
            sparkle.color.alpha = std::clamp(style.sparkleOpacity + 0.2 * std::sin(2 * psi + spread), 0.0, 1.0);
            sparkle.blurRadius = 0.4 * sparkle.diameter;
            result.push_back(sparkle);
        }
    }
    return result;
}

double OrbitalSparklesLayer::canvasSide(double size) {
    // The outer orbit lies 22 points outside the picture; its sparkles and their blur within 8.
    return size + 2 * (22 + 8);
}

AnyView OrbitalSparklesLayer::body() const {
    const double side = canvasSide(size);
    // Computed once per body and captured by value, so the renderer does not depend on this view
    // still existing when it draws.
    const auto all = sparkles(rotation, size, tier);
    declarative::CanvasRenderer renderer = [all](declarative::CanvasContext& context, platform::graphics::Size area) {
        const double cx = area.width / 2;
        const double cy = area.height / 2;
        for (const auto& sparkle : all) {
            // A blurred dot: full colour to the disc's edge less the blur, then fading out to the
            // edge plus the blur (the soft edge a Gaussian of that radius gives a small disc).
            const double r = sparkle.diameter / 2;
            // A sparkle of diameter 4 has radius 2 and blur 1.6, so it is solid out to 0.4 and
            // clear at 3.6.
            const double outer = r + sparkle.blurRadius;
            const double inner = std::max(0.0, r - sparkle.blurRadius);
            // Fading to the same colour at zero alpha changes only the opacity across the soft
            // edge, not the hue.
            auto clear = sparkle.color;
            clear.alpha = 0;
            const platform::graphics::Point centre{cx + sparkle.x, cy + sparkle.y};
            const platform::graphics::Rect box{centre.x - outer, centre.y - outer, 2 * outer, 2 * outer};
            context.fillRadialGradient(
                box, declarative::Gradient({{Color(sparkle.color), 0}, {Color(clear), 1}}), centre, inner, outer);
        }
    };
    // Children of an avatar are centred on one another; the canvas never widens the layout.
    return AnyView(declarative::Canvas(std::move(renderer), {rotation, size, double(profile_tier::rawValue(tier))}))
        .frame(side, side)
        .allowsHitTesting(false);
}

// The angle in degrees, wrapped after four revolutions and not one, because the sparkle orbits and
// the half-speed counter ring only close over that span. With a period of 24 seconds, t = 102 is
// 4.25 revolutions, which wraps to 0.25 and gives 90.
double TieredAvatarView::phase(double t, ProfileTier tier) {
    const double revolutions = t / TieredAvatarStyle::of(tier).revolutionSeconds;
    return std::fmod(revolutions, 4.0) * 360;
}

// Swings between 0.975 and 1.025 about every nine seconds (2π / 0.7); tiers that do not pulse stay
// at exactly 1.
double TieredAvatarView::pulse(double t, ProfileTier tier) {
    return TieredAvatarStyle::of(tier).pulses ? 1 + 0.025 * std::sin(0.7 * t) : 1.0;
}

AnyView TieredAvatarView::face(const std::optional<platform::graphics::Image>& image, ProfileTier tier,
                               double size, double t) {
    const auto style = TieredAvatarStyle::of(tier);
    const double phi = phase(t, tier);
    const double p = pulse(t, tier);
    std::vector<AnyView> layers;
    // Layers are pushed back to front, so the glows come first and the picture last.
    if (style.hasGlows) {
        layers.push_back(glow(tier, size, 0.25, 0.4, 0.75, 1.5, 20, p));
        layers.push_back(glow(tier, size, 0.15, 0.35, 0.65, 1.3, 12, p));
    }
    const double ringSide = style.ringFrame(size);
    AnyView ring = declarative::Circle{}.strokeBorder(closedSweep(tier, 1, phi), style.ringWidth).frame(ringSide, ringSide);
    if (style.shadowOpacity > 0) {
        auto shadowColor = firstColor(tier);
        shadowColor.alpha *= style.shadowOpacity;
        ring = declarative::shadow(std::move(ring), Color(shadowColor), style.shadowRadius, 0, 0);
    }
    layers.push_back(std::move(ring));
    if (style.hasCounterRing) {
        const double counterSide = style.counterRingFrame(size);
        // Turns backwards at half the main ring's speed: phi = 90 puts its start at 315 degrees.
        // At the wrap, phi / 2 has covered 720 degrees, two whole turns, so no jump shows.
        layers.push_back(declarative::blur(
            declarative::Circle{}.strokeBorder(closedSweep(tier, 0.3, 360 - phi / 2), 1.5).frame(counterSide, counterSide),
            1));
    }
    layers.push_back(AnyView(OrbitalSparklesLayer(phi, size, tier)));
    declarative::LinearGradient edge{
        declarative::Gradient({{Color::black().opacity(0.15), 0},
                               {Color::clear(), 1.0 / 3},
                               {Color::clear(), 2.0 / 3},
                               {Color::white().opacity(0.08), 1}}),
        declarative::UnitPoint::topLeading(), declarative::UnitPoint::bottomTrailing()};
    // The edge shading is an overlay on the picture at the same size, dark at the top leading side
    // and faintly light at the opposite one, with the middle third clear.
    layers.push_back(circularAvatar(image, size).overlay(declarative::Circle{}.stroke(edge, 1.5).frame(size, size)));
    // The fixed frame keeps the layout steady while the glows pulse inside it.
    const double side = style.layoutSide(size);
    return AnyView(declarative::ZStack(std::move(layers))).frame(side, side).allowsHitTesting(false);
}

AnyView TieredAvatarView::body() const {
    // The fields are copied into locals so that the timeline's closure owns what it draws and does
    // not capture `this`.
    const auto picture = image;
    const ProfileTier t = tier;
    const double s = size;
    return AnyView(declarative::TimelineView(declarative::TimelineSchedule::animation(1.0 / kFramesPerSecond),
                                             [picture, t, s](const declarative::TimelineContext& context) {
                                                 // The time is absolute, not counted from appearance,
                                                 // so a rebuilt view carries on at the same angle and
                                                 // avatars of one tier turn in step.
                                                 return face(picture, t, s, context.timeIntervalSinceReferenceDate());
                                             }));
}

} // namespace marivolt
