/*
 * Draws a spinner that keeps no state: each timeline tick works out the leading spoke from the
 * clock, so indicators shown together stay in step.
 */
#include "Marivolt/Sidebar/SidebarProgressIndicator.hpp"

#include "Platform/declarative/Timeline.hpp"

#include <cmath>

namespace marivolt {

using namespace platform::declarative;

AnyView SidebarProgressIndicator::body() const {
    constexpr int spokes = 8;
    return AnyView(
        TimelineView(TimelineSchedule::animation(1.0 / spokes), [](const TimelineContext& context) {
            const double seconds = context.timeIntervalSinceReferenceDate();
            // The fraction of the current second picks the spoke: 12.4 s gives 0.4 * 8 = 3.2, so
            // spoke 3. Using floor keeps the fraction from going negative for times before the
            // reference date.
            const int lead = int(std::floor((seconds - std::floor(seconds)) * spokes)) % spokes;
            std::vector<AnyView> layers;
            for (int i = 0; i < spokes; ++i) {
                // With lead 3, spoke 3 is 0 behind (opacity 1.0), spoke 2 is 1 behind (0.9) and
                // spoke 4 is (3 - 4 + 8) % 8 = 7 behind (0.3). Adding spokes keeps the remainder
                // from being negative.
                const int behind = (lead - i + spokes) % spokes;
                // The offset has to come before the rotation, so that the spoke swings round the
                // centre. Its outer end lies at 4.25 + 3.5 / 2 = 6 points, the radius of the
                // 12-point frame.
                AnyView spoke = Capsule()
                                    .fill(Color::secondaryLabel().opacity(1.0 - 0.1 * behind))
                                    .frame(1.5, 3.5)
                                    .offset(0, -4.25)
                                    .rotationEffect(Angle::degrees(360.0 * i / spokes));
                layers.push_back(std::move(spoke));
            }
            return ZStack(std::move(layers)).frame(12, 12);
        }));
}

} // namespace marivolt
