/*
 * Draws the indicator from the clock alone: each timeline tick turns the time into a step number,
 * and the step fixes every spoke's opacity, so no animation state is kept between ticks.
 */
#include "MarivoltUI/Grids/GridLoadingIndicator.hpp"

#include <chrono>
#include <cmath>

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

AnyView GridLoadingIndicator::body() const {
    const double side = size;
    return AnyView(declarative::TimelineView(
                       declarative::TimelineSchedule::periodic(platform::core::Clock::WallTime{}, 1.0 / 12),
                       [side](const declarative::TimelineContext& context) {
                           const auto step = static_cast<long long>(
                               std::floor(context.timeIntervalSinceReferenceDate() * 12));
                           std::vector<AnyView> spokes;
                           for (int i = 0; i < 8; ++i) {
                               // A remainder in C++ can be negative, hence the added 8: step 2 and
                               // spoke 5 give -3, then 5, so opacity 0.45. The values 0 to 7 keep
                               // opacity between 1.0 and 0.23.
                               const long long behind = ((step - i) % 8 + 8) % 8;
                               // The offset must precede the rotation, which then carries the
                               // spoke round the centre; in the other order all eight would sit at
                               // the top.
                               spokes.push_back(AnyView(declarative::Capsule{})
                                                    .frame(side * 0.14, side * 0.3)
                                                    .offset(0, -side * 0.32)
                                                    .rotationEffect(declarative::Angle::degrees(45.0 * i))
                                                    .opacity(1.0 - 0.11 * double(behind)));
                           }
                           return AnyView(declarative::ZStack(std::move(spokes))).frame(side, side);
                       }))
        .foregroundColor(declarative::Color::hierarchical(1));
}

} // namespace marivolt
