#pragma once

#include "Marivolt/Profile/ProfileTier.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <optional>
#include <vector>

namespace marivolt {

// The look of an avatar's ring for one tier. Everything richer with the tier: a turning
// gradient ring for all, a shadow from silver up, a thin ring turning the other way for silver,
// platinum and diamond, two pulsing glows from gold up and more orbiting sparkles.
struct TieredAvatarStyle {
    double revolutionSeconds = 30;
    bool pulses = false;
    bool hasGlows = false;
    double ringWidth = 2.5;
    double shadowOpacity = 0;
    double shadowRadius = 0;
    bool hasCounterRing = false;
    double sparkleOpacity = 0.3;
    double sparkleDiameter = 2.0;
    int innerSparkles = 0;
    int middleSparkles = 2;
    int outerSparkles = 0;

    static TieredAvatarStyle of(ProfileTier tier);

    double ringFrame(double size) const { return size + 2 * ringWidth + 2; }
    double counterRingFrame(double size) const { return size + 2 * ringWidth + 10; }
    // The largest layer's square: the outer glow, the counter-ring, the ring or the picture.
    double layoutSide(double size) const;
};

// One sparkle as drawn: its centre's offset from the avatar's centre, diameter, colour (with
// its twinkling opacity) and blur radius.
struct OrbitalSparkle {
    double x = 0;
    double y = 0;
    double diameter = 0;
    platform::graphics::Color color;
    double blurRadius = 0;
};

// The orbiting sparkles around an avatar, drawn into one canvas per frame (no view per
// sparkle). `rotation` is the shared phase in degrees.
struct OrbitalSparklesLayer : platform::declarative::View<OrbitalSparklesLayer> {
    double rotation = 0;
    double size = 80;
    ProfileTier tier = ProfileTier::bronze;

    OrbitalSparklesLayer(double r, double s, ProfileTier t) : rotation(r), size(s), tier(t) {}

    // Inner, middle then outer orbit (back to front), each sparkle in index order.
    static std::vector<OrbitalSparkle> sparkles(double rotation, double size, ProfileTier tier);
    // The square the sparkles are drawn in (the outer orbit and its blur fit inside).
    static double canvasSide(double size);

    platform::declarative::AnyView body() const;
};

// A user's circular avatar inside its animated tier ring. The phase comes from the wall time of
// each frame (an animation timeline capped at 30 frames a second), so every avatar of one tier
// turns and twinkles in step, and one shown again carries on where that moment puts it.
struct TieredAvatarView : platform::declarative::View<TieredAvatarView> {
    static constexpr double kFramesPerSecond = 30;

    std::optional<platform::graphics::Image> image;
    ProfileTier tier = ProfileTier::bronze;
    double size = 80;

    TieredAvatarView(std::optional<platform::graphics::Image> i, ProfileTier t, double s)
        : image(std::move(i)), tier(t), size(s) {}

    // The phase in degrees at `t` seconds since the 2001 reference date: four revolutions of the
    // tier's period, from 0 up to (not including) 1440.
    static double phase(double t, ProfileTier tier);
    // The glows' scale at `t`: 1 + 0.025 sin(0.7 t) for pulsing tiers, else exactly 1.
    static double pulse(double t, ProfileTier tier);

    // Every layer at the instant `t`, without the timeline.
    static platform::declarative::AnyView face(const std::optional<platform::graphics::Image>& image,
                                               ProfileTier tier, double size, double t);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
