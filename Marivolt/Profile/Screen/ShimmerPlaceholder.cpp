#include "Marivolt/Profile/Screen/ShimmerPlaceholder.hpp"

#include "Platform/declarative/Effects.hpp"
#include "Platform/declarative/Timeline.hpp"

#include <chrono>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;

declarative::UnitPoint ShimmerPlaceholder::startPoint(double elapsed) {
    double phase = std::fmod(std::max(0.0, elapsed), kCycleSeconds) / kCycleSeconds;
    return {-1.2 + 2.4 * phase, -0.2 + 1.4 * phase};
}

AnyView ShimmerPlaceholder::face(double width, double height, declarative::UnitPoint start) {
    const declarative::RoundedRectangle shape(kCornerRadius, declarative::RoundedCornerStyle::continuous);
    auto white = [](double opacity) { return Color(platform::graphics::Color::sRGB(1, 1, 1, opacity)); };
    declarative::LinearGradient band{declarative::Gradient({{Color::clear(), 0},
                                                            {white(0.15), 0.3},
                                                            {white(0.35), 0.5},
                                                            {white(0.15), 0.7},
                                                            {Color::clear(), 1.0}}),
                                     start,
                                     {start.x + 0.8, start.y + 0.8}};
    // Both layers are the rounded shape itself, so no clip (an offscreen layer and a mask per
    // placeholder, most of a frame's cost with dozens on screen) is needed to keep the band inside.
    AnyView block = shape.fill(Color::hierarchical(1).opacity(0.15));
    AnyView light = declarative::blendMode(AnyView(shape.fill(band)), declarative::BlendMode::screen);
    return block.overlay(light).frame(width, height);
}

AnyView ShimmerPlaceholder::body() const {
    const double w = width;
    const double h = height;
    const auto started = appearedAt.get();
    auto appeared = appearedAt;
    AnyView content = started ? AnyView(declarative::TimelineView(
                                    declarative::TimelineSchedule::animation(1.0 / kFramesPerSecond),
                                    [w, h, started](const declarative::TimelineContext& context) {
                                        const double elapsed =
                                            std::chrono::duration<double>(context.date - *started).count();
                                        return face(w, h, startPoint(elapsed));
                                    }))
                              : face(w, h, startPoint(0));
    return content.onAppear([appeared]() mutable {
        if (!appeared.get())
            appeared.set(core::defaultClock().wallNow());
    });
}

} // namespace marivolt
