/*
 * Draws drifting colour bands as gradient layers in one container layer, and moves them with
 * spring animations started by a repeating timer. The representable resolves the declarative
 * colours, creates the view and passes on only the changes, which it finds by comparing with the
 * values kept in the coordinator. Changes of window, visibility or speed go through
 * updateAnimationState(), which alone creates the timer and freezes or resumes the container's
 * time. Each beat then calls animate(), which replaces the springs of the bands but leaves their
 * model points alone.
 */
#include "PelwarnProduct/Aurora/AuroraView.hpp"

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

namespace pelwarn {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
namespace dc = platform::declarative;

namespace {

constexpr double kQuarterTurn = 1.5707963267948966;
constexpr double kScaleWithoutWindow = 2.0;

// Keeps the colour's other components, so a band's fade changes opacity and not hue.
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
    containerLayer_->setContentsScale(kScaleWithoutWindow);
    updateSpots(spots_);
    invalidateTimer();
    // Without a window canBeSeen() is false, so the branch that calls weak_from_this() is not
    // reached during construction, when no shared_ptr owns the view yet.
    updateAnimationState(); // no window yet: paused
}

NSAuroraView::~NSAuroraView() {
    invalidateTimer();
}

platform::core::Clock& NSAuroraView::clock() const {
    return services_.clock ? *services_.clock : platform::core::defaultClock();
}

// An injected source is clamped to 0 to 1. The standard distribution excludes its upper bound, so
// nextafter() puts that bound just above 1 and 1 itself can come up.
double NSAuroraView::random() const {
    if (services_.random)
        return std::clamp(services_.random(), 0.0, 1.0);
    static std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, std::nextafter(1.0, 2.0))(generator);
}

void NSAuroraView::invalidateTimer() {
    if (timer_)
        timer_->cancel();
    timer_.reset();
}

std::shared_ptr<ui::GradientLayer> NSAuroraView::makeBand(double r, graphics::Color color) {
    auto band = ui::GradientLayer::make();
    band->setColors({transparent(color), color, transparent(color)});
    band->setStartPoint({0, r - 0.5});
    band->setEndPoint({0, r + 0.5});
    band->setAnchorPoint({0.5, 0.5});
    band->setTransform(graphics::AffineTransform::rotation(kQuarterTurn));
    band->setAutoresizingMask(ui::Layer::widthSizable | ui::Layer::heightSizable);
    band->name = "aurora.band";
    return band;
}

void NSAuroraView::updateSpots(std::vector<graphics::Color> colors) {
    spots_ = std::move(colors);
    auto& container = *containerLayer_;
    while (container.sublayers().size() > spots_.size()) {
        auto last = container.sublayers().back(); // held while it leaves the list
        last->removeFromSuperlayer();
    }
    // A gradient layer at an index is kept where it is (with its colour and place); any other
    // layer there gives way to a new band, so the bands stay in the order of the colours.
    const auto before = container.sublayers();
    // before is a copy, so index i still names the original layer while the container's own list
    // is edited. Going from three bands to five colours keeps 0 to 2 and makes 3 and 4.
    for (std::size_t i = 0; i < spots_.size(); ++i) {
        if (i < before.size() && std::dynamic_pointer_cast<ui::GradientLayer>(before[i]))
            continue;
        if (i < before.size())
            before[i]->removeFromSuperlayer();
        auto band = makeBand(random(), spots_[i]);
        band->setFrame(container.bounds());
        band->setContentsScale(container.contentsScale());
        container.insertSublayer(band, i);
    }
}

// The speed test also fails for NaN, so the interval 1 / speed_ is worked out only for a positive
// speed.
bool NSAuroraView::canBeSeen() const {
    return speed_ > 0 && window() && !isHiddenOrHasHiddenAncestor();
}

void NSAuroraView::updateAnimationState() {
    auto& container = *containerLayer_;
    if (canBeSeen()) {
        // Resumes without a jump. With speed 1 and both offsets cleared, convertTime() gives the
        // time the container would have had unpaused, and the begin time is set to make up the
        // difference. Frozen at 12 with that time at 50, the begin time becomes 38 and the
        // container carries on at 50 - 38 = 12. The offset must be read before it is cleared.
        if (container.speed() == 0) {
            const double frozen = container.timeOffset();
            container.setSpeed(1);
            container.setTimeOffset(0);
            container.setBeginTime(0);
            container.setBeginTime(container.convertTime(ui::Layer::currentMediaTime()) - frozen);
        }
        // A timer already running is left alone, so repeated calls do not restart the beat. A
        // speed of 0.25 gives an interval of 4 seconds.
        if (!timer_) {
            interval_ = 1 / speed_;
            // The timer's callback holds the view weakly, so a pending beat neither keeps the view
            // alive nor runs on a destroyed one.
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
        return;
    }
    invalidateTimer();
    // A zero speed marks the container as paused already, so a second call does not overwrite the
    // frozen time. The current time has to be read before the speed becomes 0, while the
    // container's clock still runs.
    if (container.speed() != 0) {
        const double now = container.convertTime(ui::Layer::currentMediaTime());
        container.setSpeed(0);
        container.setTimeOffset(now);
    }
}

void NSAuroraView::animate() {
    if (!(speed_ > 0) || containerLayer_->sublayers().empty())
        return;
    ui::Spring spring;
    // Mass, damping and duration all scale with 1 / speed_: at speed 0.5 they are 20, 60 and 2
    // seconds, so a spring is given as long as the timer's interval.
    spring.mass = 10 / speed_;
    spring.damping = 30 / speed_;
    const double duration = 1 / speed_;
    for (const auto& sublayer : containerLayer_->sublayers()) {
        auto band = std::dynamic_pointer_cast<ui::GradientLayer>(sublayer);
        if (!band)
            continue;
        // What is on screen now: taken before the old springs go, which would leave the model.
        const auto shown = band->presentationPoints();
        band->removeAllAnimations();
        // One r serves both ends, so the target axis stays one unit long and a band moves without
        // changing its width.
        const double r = random();
        auto start = ui::PointAnimation::spring("startPoint", spring, duration);
        // The layer's own points are never updated to the target, so the finished animation has to
        // stay in place; otherwise the band would fall back to where makeBand() put it.
        start.removedOnCompletion = false;
        start.fillMode = ui::PointAnimation::FillMode::forwards;
        // Copied before from and to are set, so the end point shares the spring, duration and fill
        // settings and needs only its own key path and values.
        auto end = start;
        start.from = shown.start;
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
    // Three cases: no window gives 2, a window without a screen gives 1, and otherwise the
    // screen's own factor is used.
    double scale = kScaleWithoutWindow;
    if (auto* w = window()) {
        auto screen = w->screen();
        scale = screen ? screen->backingScaleFactor() : 1.0;
    }
    layer()->setContentsScale(scale);
    containerLayer_->setContentsScale(scale);
    for (const auto& band : containerLayer_->sublayers())
        band->setContentsScale(scale);
    updateAnimationState();
}

void NSAuroraView::viewDidHide() {
    View::viewDidHide();
    updateAnimationState();
}

void NSAuroraView::viewDidUnhide() {
    View::viewDidUnhide();
    updateAnimationState();
}

std::shared_ptr<NSAuroraView> AuroraRepresentable::makeView(Context& context) const {
    auto& coordinator = context.coordinator;
    coordinator.spots = resolved(spots, context.environment);
    coordinator.speed = speed;
    coordinator.view = std::make_shared<NSAuroraView>(coordinator.spots, speed, services);
    return coordinator.view;
}

void AuroraRepresentable::updateView(NSAuroraView& view, Context& context) const {
    auto& coordinator = context.coordinator;
    auto now = resolved(spots, context.environment);
    // The comparison is on resolved colours, so a change in the environment counts even when the
    // declarative colours are the same.
    if (now != coordinator.spots) {
        coordinator.spots = now;
        view.updateSpots(std::move(now));
    }
    if (speed != coordinator.speed) {
        coordinator.speed = speed;
        view.setSpeed(speed);
        // setSpeed() only stores the number, and updateAnimationState() keeps an existing timer,
        // so the old one must go first for the new interval to take effect.
        view.invalidateTimer();
        view.updateAnimationState();
    }
}

dc::AnyView AuroraView::body() const {
    AuroraRepresentable representable;
    representable.spots = spots;
    representable.speed = speed;
    representable.services = services;
    return dc::accessibilityHidden(dc::AnyView(representable));
}

} // namespace pelwarn
