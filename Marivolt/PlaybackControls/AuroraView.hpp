#pragma once

// A decorative background of slowly drifting colour bands: one band per colour, each a gradient
// from transparent to the colour and back whose axis springs to a new random place on a fixed
// beat. `NSAuroraView` does the layer work (a container layer of gradient layers, a repeating
// timer, two spring animations per band per beat); `AuroraView` embeds it in declarative content
// through a representable with a coordinator. Hidden from accessibility. Main thread only.
//
// The beat is a repeating main-executor timer of 1 / speed seconds on the view's clock, holding
// the view weakly. It is scheduled only while the view is in a window (a view nobody shows costs
// no wake-up) and cancelled when the view is released. A speed of 0 or less is stored by the
// coordinator but leaves the view and its rhythm as they were.

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace marivolt {

/// Where an aurora takes its time and its random band positions from.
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
    /// Holds the bands; the only sublayer of the view's layer.
    const std::shared_ptr<platform::ui::Layer>& containerLayer() const { return containerLayer_; }

    /// The beat's interval in seconds, from the first positive speed on.
    std::optional<double> timerInterval() const { return interval_; }
    /// Grows each time a new timer replaces the old one.
    std::uint64_t timerGeneration() const { return generation_; }
    /// Whether a timer is scheduled now (only while the view is in a window).
    bool isTimerScheduled() const { return timer_.isValid() && !timer_.isCancelled(); }

    /// Rebuilds every band: one new gradient layer per colour, in order, each at a fresh random
    /// place and sized to the container.
    void updateSpots(std::vector<platform::graphics::Color> spots);
    /// A positive speed is stored and replaces the timer by one of 1 / speed seconds; 0 or less
    /// is ignored.
    void updateSpeed(double speed);
    /// One beat: every band springs from where it is shown to a new random place.
    void animate();

    void viewDidMoveToWindow() override;
    void frameDidChange(const platform::graphics::Rect& oldFrame) override;
    platform::ui::View* hitTest(platform::graphics::Point) override { return nullptr; }

    /// Where a band sits in a container of `size`: turned a quarter about its centre, it covers
    /// the container.
    static platform::graphics::Rect bandFrame(platform::graphics::Size size);
    /// A new band for `color`, its axis centred at `r` (0 ... 1).
    static std::shared_ptr<platform::ui::GradientLayer> makeGradientLayer(double r, platform::graphics::Color color);
    /// The spring of one beat at `speed`: mass 10 / speed, damping 30 / speed (its duration is
    /// 1 / speed).
    static platform::ui::Spring beatSpring(double speed);

private:
    platform::core::Clock& clock() const;
    double random() const;
    void scheduleTimer();

    std::vector<platform::graphics::Color> spots_;
    double speed_;
    std::shared_ptr<platform::ui::Layer> containerLayer_;
    platform::core::WorkHandle timer_;
    std::optional<double> interval_;
    std::uint64_t generation_ = 0;
    AuroraServices services_;
};

/// The state an `AuroraView` keeps for the life of its place in the view tree: the colours and
/// speed last given to its view, and the view.
struct AuroraCoordinator {
    std::vector<platform::graphics::Color> spots;
    double speed = 0;
    std::shared_ptr<NSAuroraView> view;
    /// Nothing for the speed in force; otherwise stores it, and a positive one goes to the view
    /// (a new timer); 0 or less leaves the view alone.
    void updateSpeed(double value);
};

/// The representable that shows the coordinator's `NSAuroraView`; colours are resolved for the
/// environment's colour scheme and contrast.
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

} // namespace marivolt
