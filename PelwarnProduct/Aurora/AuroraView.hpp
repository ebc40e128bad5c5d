#pragma once

// The feedback board's animated background: soft colour bands (one per colour, a gradient from
// transparent to the colour and back) that spring sideways to new random places on a steady beat.
// `NSAuroraView` owns the layers and the beat's timer; `AuroraView` embeds it in declarative
// content through a representable with a coordinator. Hidden from accessibility.
//
// The view runs only while it can be seen (a positive speed, a window, neither it nor an
// ancestor hidden). Otherwise it pauses: no timer, and the container layer's time frozen, so the
// springs stop where they are; when it can be seen again its time carries on from where it froze
// and the beat starts one interval later. A colour change reuses the bands it already has (a
// reused band keeps its colour and place) and adds or removes bands at the end.
// Main thread only.

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelwarn {

/// Where an aurora takes its timer's clock and its random band positions from.
struct AuroraServices {
    platform::core::Clock* clock = nullptr; // the default clock when null
    std::function<double()> random;         // uniform on [0, 1]; the process's generator when empty
    bool operator==(const AuroraServices& other) const { return clock == other.clock; }
};

class NSAuroraView : public platform::ui::View {
public:
    NSAuroraView(std::vector<platform::graphics::Color> spots, double speed, AuroraServices services = {});
    ~NSAuroraView() override;

    const std::vector<platform::graphics::Color>& spots() const { return spots_; }
    double speed() const { return speed_; }
    void setSpeed(double speed) { speed_ = speed; }
    const std::shared_ptr<platform::ui::Layer>& containerLayer() const { return containerLayer_; }
    /// The beat's interval while a timer is scheduled.
    std::optional<double> timerInterval() const { return timer_ ? interval_ : std::nullopt; }
    bool hasTimer() const { return timer_.has_value(); }
    void invalidateTimer();

    /// Stores the colours; drops bands beyond their number from the end, reuses the gradient
    /// layer found at each index and makes a band for an index without one.
    void updateSpots(std::vector<platform::graphics::Color> spots);
    /// Runs or pauses the view as it can be seen or not.
    void updateAnimationState();
    bool canBeSeen() const;
    /// One beat: every band springs from where it is shown to a new random place.
    void animate();

    void viewDidMoveToWindow() override;
    void viewDidHide() override;
    void viewDidUnhide() override;
    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }

    static std::shared_ptr<platform::ui::GradientLayer> makeBand(double r, platform::graphics::Color color);

private:
    platform::core::Clock& clock() const;
    double random() const;

    std::vector<platform::graphics::Color> spots_;
    double speed_;
    std::shared_ptr<platform::ui::Layer> containerLayer_;
    std::optional<platform::core::WorkHandle> timer_;
    std::optional<double> interval_;
    AuroraServices services_;
};

struct AuroraCoordinator {
    std::vector<platform::graphics::Color> spots;
    double speed = 0;
    std::shared_ptr<NSAuroraView> view;
};

struct AuroraRepresentable : platform::declarative::ViewRepresentable<AuroraRepresentable> {
    using Context = platform::declarative::RepresentableContext<AuroraCoordinator>;
    std::vector<platform::declarative::Color> spots;
    double speed = 0;
    AuroraServices services;

    AuroraCoordinator makeCoordinator() const { return {}; }
    std::shared_ptr<NSAuroraView> makeView(Context& context) const;
    void updateView(NSAuroraView& view, Context& context) const;
    bool operator==(const AuroraRepresentable&) const = default;
};

struct AuroraView : platform::declarative::View<AuroraView> {
    using Representable = AuroraRepresentable;
    using Coordinator = AuroraCoordinator;

    std::vector<platform::declarative::Color> spots;
    double speed;
    AuroraServices services;

    AuroraView(std::vector<platform::declarative::Color> spots_, double speed_, AuroraServices services_ = {})
        : spots(std::move(spots_)), speed(speed_), services(std::move(services_)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const AuroraView&) const = default;
};

} // namespace pelwarn
