#pragma once

// The numbers of a card's hover treatment: the tilt at its edge and its perspective, the
// foreground layers' largest offset, the light spot's opacity, the lift's scale and the hovered
// shadow. `standard()` is the value every screen uses (a copy each time).

namespace marivolt {

struct CardParallax {
    double maxTiltDegrees = 0;
    double perspective = 0;
    double foregroundDepth = 0;
    double specularOpacity = 0;
    double liftScale = 1;
    double shadowRadius = 0;
    double shadowYOffset = 0;
    double shadowOpacity = 0;

    static CardParallax standard() {
        static const CardParallax value{10, 0.5, 8, 0.1, 1.05, 28, 18, 0.45};
        return value;
    }
    bool operator==(const CardParallax&) const = default;
};

} // namespace marivolt
