/*
 * Draws one gradient band per colour in a container layer and, on each beat of a repeating timer,
 * springs every band to a new random position. The representable makes the view, and its
 * coordinator remembers the last colours and speed so that only changes are passed on. The timer
 * needs both an interval and a window: updateSpeed supplies the first, viewDidMoveToWindow reacts
 * to the second, and both go through scheduleTimer. Clock and random source can be replaced
 * through the services.
 */
#include "Marivolt/PlaybackControls/AuroraView.hpp"

#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace marivolt {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
namespace dc = platform::declarative;

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;
// Without a window the layers are made for the densest screens there are.
constexpr double kScaleWithoutWindow = 2.0;

// Keeps red, green and blue, so a band fades out in its own tint and not towards another colour.
graphics::Color transparent(graphics::Color color) {
    color.alpha = 0;
    return color;
}

std::vector<graphics::Color> resolved(const std::vector<dc::Color>& colors, const dc::EnvironmentValues& environment) {
    std::vector<graphics::Color> out;
    out.reserve(colors.size());
    for (const auto& color : colors)
        out.push_back(color.resolve(environment));
    return out;
}

} // namespace

NSAuroraView::NSAuroraView(std::vector<graphics::Color> spots, double speed, AuroraServices services)
    : spots_(std::move(spots)), speed_(speed), containerLayer_(ui::Layer::make()), services_(std::move(services)) {
    containerLayer_->setAutoresizingMask(ui::Layer::widthSizable | ui::Layer::heightSizable);
    containerLayer_->setFrame(layer()->bounds());
    containerLayer_->name = "aurora.container";
    layer()->addSublayer(containerLayer_);
    layer()->setContentsScale(kScaleWithoutWindow);
    // Set before updateSpots, which copies this scale to each new band.
    containerLayer_->setContentsScale(kScaleWithoutWindow);
    updateSpots(spots_);
    updateSpeed(speed);
}

graphics::Rect NSAuroraView::bandFrame(graphics::Size container) {
    // Centred on the container and turned a quarter about its centre, a band of the container's
    // size with width and height swapped covers the container exactly; one of the container's own
    // size would cover only a square in its middle (as wide as the container is tall).
    const double w = container.width, h = container.height;
    // For a 300 by 100 container this is x 100, y -100, width 100, height 300, centred on (150,
    // 50); turned a quarter about that point it covers 300 by 100 from the origin.
    return {(w - h) / 2, (h - w) / 2, h, w};
}

void NSAuroraView::frameDidChange(const graphics::Rect& oldFrame) {
    // The base runs first because the container follows the view through its autoresizing mask,
    // and its size is read just below.
    View::frameDidChange(oldFrame);
    const auto size = containerLayer_->bounds().size;
    for (const auto& band : containerLayer_->sublayers())
        band->setFrame(bandFrame(size));
}

NSAuroraView::~NSAuroraView() {
    timer_.cancel();
}

platform::core::Clock& NSAuroraView::clock() const {
    return services_.clock ? *services_.clock : platform::core::defaultClock();
}

double NSAuroraView::random() const {
    if (services_.random)
        return std::clamp(services_.random(), 0.0, 1.0);
    // One generator serves all views and has no lock, so calls must stay on one thread.
    static std::mt19937_64 generator{std::random_device{}()};
    // The distribution leaves out its upper bound; the next double above 1 lets 1.0 itself occur,
    // matching the closed range of the clamp.
    return std::uniform_real_distribution<double>(0.0, std::nextafter(1.0, 2.0))(generator);
}

// The full colour sits at r, halfway between the two points: r = 0.25 runs from -0.25 to 0.75. At
// r = 0 or 1 half the band lies beyond the edge. The points differ only in y, and the quarter turn
// lays that direction across the container's width.
std::shared_ptr<ui::GradientLayer> NSAuroraView::makeGradientLayer(double r, graphics::Color color) {
    auto band = ui::GradientLayer::make();
    // No autoresizing: turned a quarter, the band's width follows the container's height and its
    // height the container's width (`bandFrame`), which the view sets on every resize.
    band->setColors({transparent(color), color, transparent(color)});
    band->setStartPoint({0, r - 0.5});
    band->setEndPoint({0, r + 0.5});
    band->setAnchorPoint({0.5, 0.5});
    band->setTransform(graphics::AffineTransform::rotation(kQuarterTurn));
    band->name = "aurora.band";
    return band;
}

// The speed must be above zero, which animate() checks first. A speed of 2 gives mass 5 and
// damping 15; their ratio stays the same at every speed.
ui::Spring NSAuroraView::beatSpring(double speed) {
    ui::Spring spring;
    spring.mass = 10 / speed;
    spring.damping = 30 / speed;
    return spring;
}

// Rebuilds all bands at fresh random positions, dropping running springs with the old ones. Later
// colours are added above earlier ones.
void NSAuroraView::updateSpots(std::vector<graphics::Color> spots) {
    spots_ = std::move(spots);
    while (!containerLayer_->sublayers().empty()) {
        auto last = containerLayer_->sublayers().back(); // held while it leaves the list
        last->removeFromSuperlayer();
    }
    for (const auto& color : spots_) {
        auto band = makeGradientLayer(random(), color);
        // A band made after the container has its size takes it at once (it would otherwise draw
        // nothing until the next resize).
        band->setFrame(bandFrame(containerLayer_->bounds().size));
        band->setContentsScale(containerLayer_->contentsScale());
        containerLayer_->addSublayer(band);
    }
}

void NSAuroraView::updateSpeed(double speed) {
    // Written as a negation so that NaN is turned away too; the former speed and timer then carry
    // on.
    if (!(speed > 0))
        return;
    speed_ = speed;
    timer_.cancel();
    // Cleared as well as cancelled, since scheduleTimer returns early while isTimerScheduled
    // reports a timer.
    timer_ = {};
    // Seconds between beats: a speed of 0.5 beats every 2 seconds.
    interval_ = 1 / speed;
    ++generation_;
    scheduleTimer();
}

void NSAuroraView::scheduleTimer() {
    if (!interval_ || !window() || isTimerScheduled())
        return;
    // The repeating closure holds the view weakly; a strong pointer would let the timer keep it
    // alive, and the destructor that cancels the timer would not run.
    std::weak_ptr<View> weak = weak_from_this();
    timer_ = platform::core::postRepeating(
        platform::core::MainExecutor::shared(),
        std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(*interval_)),
        [weak] {
            if (auto self = std::static_pointer_cast<NSAuroraView>(weak.lock()))
                self->animate();
        },
        clock());
}

void NSAuroraView::animate() {
    if (!(speed_ > 0) || containerLayer_->sublayers().empty())
        return;
    // As long as the timer's interval, so one spring's time is up when the next beat is due.
    const double duration = 1 / speed_;
    const auto spring = beatSpring(speed_);
    for (const auto& sublayer : containerLayer_->sublayers()) {
        auto band = std::dynamic_pointer_cast<ui::GradientLayer>(sublayer);
        if (!band)
            continue;
        // What is on screen now: taken before the old springs go, which would leave the model.
        const auto shown = band->presentationPoints();
        band->removeAllAnimations();
        const double r = random();
        auto start = ui::PointAnimation::spring("startPoint", spring, duration);
        // The band's own points are not changed here, so the finished spring has to stay in force;
        // otherwise the band would jump back to where it was made.
        start.removedOnCompletion = false;
        start.fillMode = ui::PointAnimation::FillMode::forwards;
        auto end = start;
        start.keyPath = "startPoint";
        start.from = shown.start;
        // Both ends use the same r, so the target gradient keeps its length of 1.
        start.to = {0, r - 0.5};
        end.keyPath = "endPoint";
        end.from = shown.end;
        end.to = {0, r + 0.5};
        band->addPointAnimation(std::move(start), "start-" + platform::foundation::UUID().uuidString());
        band->addPointAnimation(std::move(end), "end-" + platform::foundation::UUID().uuidString());
    }
}

void NSAuroraView::viewDidMoveToWindow() {
    View::viewDidMoveToWindow();
    // This value holds only without a window; a window that has no screen counts as 1.
    double scale = kScaleWithoutWindow;
    if (auto* w = window()) {
        auto screen = w->screen();
        scale = screen ? screen->backingScaleFactor() : 1.0;
    }
    // Every layer of the view follows the window's density.
    layer()->setContentsScale(scale);
    containerLayer_->setContentsScale(scale);
    for (const auto& band : containerLayer_->sublayers())
        band->setContentsScale(scale);
    if (window()) {
        scheduleTimer();
    } else {
        // interval_ is kept, so returning to a window resumes at the same speed.
        timer_.cancel();
        timer_ = {};
    }
}

void AuroraCoordinator::updateSpeed(double value) {
    if (value == speed)
        return;
    // Remembered even when not passed on: at 0 the view keeps its former pace, and going back from
    // 0 to 1 counts as a change and restarts the timer.
    speed = value;
    if (value > 0 && view)
        view->updateSpeed(value);
}

std::shared_ptr<NSAuroraView> AuroraRepresentable::makeView(Context& context) const {
    auto& coordinator = context.coordinator;
    // Recording the colours the view is built with keeps the first updateView from finding a
    // difference and rebuilding the bands.
    coordinator.spots = resolved(spots, context.environment);
    coordinator.speed = speed;
    coordinator.view = std::make_shared<NSAuroraView>(coordinator.spots, speed, services);
    return coordinator.view;
}

void AuroraRepresentable::updateView(NSAuroraView& view, Context& context) const {
    auto& coordinator = context.coordinator;
    // Compared after resolving, because a changed environment can give new colours for the same
    // spots. Equal colours must not reach updateSpots, which would make the bands jump.
    auto now = resolved(spots, context.environment);
    if (now != coordinator.spots) {
        coordinator.spots = now;
        view.updateSpots(std::move(now));
    }
    coordinator.updateSpeed(speed);
}

dc::AnyView AuroraView::body() const {
    AuroraRepresentable representable;
    representable.spots = spots;
    representable.speed = speed;
    representable.services = services;
    // The bands are decoration, so assistive technologies are told to pass over them.
    return dc::accessibilityHidden(dc::AnyView(representable));
}

} // namespace marivolt
