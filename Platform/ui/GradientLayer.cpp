/*
 * Keeps a gradient's colours and two model points, lays timed animations over the points and
 * paints the result into an image the layer shows as its contents. The setters repaint at once.
 * Animations live in running_, from which presentationPoints() works out the points for a moment
 * and contentsToDraw() paints them. What changes running_ or the layer's timing then calls
 * refreshTicking(), which drops finished animations, joins or leaves the shared display link and
 * sets a timer for the last end.
 */
#include "Platform/ui/GradientLayer.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/DisplayLink.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::ui {

namespace {

QColor toQColor(const graphics::Color& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// p is not clamped, so progress above 1 carries the point past b: from 0 to 1 with p 1.2 gives
// 1.2.
graphics::Point mix(graphics::Point a, graphics::Point b, double p) {
    return {a.x + (b.x - a.x) * p, a.y + (b.y - a.y) * p};
}

bool isKnownKeyPath(const std::string& keyPath) {
    return keyPath == "startPoint" || keyPath == "endPoint";
}

} // namespace

PointAnimation PointAnimation::spring(std::string keyPath, Spring spring, double duration) {
    PointAnimation animation;
    animation.keyPath = std::move(keyPath);
    animation.curve = spring;
    animation.duration = duration;
    return animation;
}

// A spring is asked by seconds, a timing function by fraction: 0.2 s into a 0.5 s animation asks
// the spring for 0.2 and the timing function for 0.4. With a zero duration the fraction is 1,
// which avoids dividing by zero.
double PointAnimation::progressAt(double elapsed) const {
    if (elapsed <= 0) {
        return 0;
    }
    const double t = std::min(elapsed, duration);
    if (const auto* spring = std::get_if<Spring>(&curve)) {
        return spring->valueAt(t);
    }
    return std::get<TimingFunction>(curve).valueAt(duration > 0 ? t / duration : 1);
}

std::shared_ptr<GradientLayer> GradientLayer::make() {
    return std::shared_ptr<GradientLayer>(new GradientLayer());
}

GradientLayer::~GradientLayer() {
    endTimer_.cancel();
    // ticking_ stands for one animationBegan() not yet matched, so it is paired here when the
    // layer goes while moving.
    if (ticking_) {
        DisplayLink::shared().animationEnded();
    }
}

void GradientLayer::setColors(std::vector<graphics::Color> colors) {
    if (colors == colors_) {
        return;
    }
    colors_ = std::move(colors);
    redrawModel();
}

void GradientLayer::setStartPoint(graphics::Point point) {
    if (point == points_.start) {
        return;
    }
    points_.start = point;
    redrawModel();
}

void GradientLayer::setEndPoint(graphics::Point point) {
    if (point == points_.end) {
        return;
    }
    points_.end = point;
    redrawModel();
}

bool GradientLayer::addPointAnimation(PointAnimation animation, const std::string& key) {
    // Code further on takes every key path other than "startPoint" for the end point, which holds
    // only because others are turned away here.
    if (!isKnownKeyPath(animation.keyPath)) {
        return false;
    }
    const double now = currentMediaTime();
    // The shown point must be read before the entry under this key is overwritten: a replacement
    // then carries on from where the old animation had got to instead of jumping to the model
    // point.
    if (!animation.from) {
        const auto shown = presentationPoints(now);
        animation.from = animation.keyPath == "startPoint" ? shown.start : shown.end;
    }
    // A replacement gets a new serial too, so it moves to the end of the order and governs its key
    // path.
    running_[key] = Running{std::move(animation), convertTime(now), ++nextSerial_};
    refreshTicking();
    setNeedsDisplay();
    return true;
}

std::optional<PointAnimation> GradientLayer::pointAnimation(const std::string& key) const {
    auto it = running_.find(key);
    if (it == running_.end()) {
        return std::nullopt;
    }
    return it->second.animation;
}

void GradientLayer::removeAllAnimations() {
    Layer::removeAllAnimations();
    if (running_.empty()) {
        return;
    }
    running_.clear();
    refreshTicking();
    // An animation that is over but held leaves ticking_ false, so refreshTicking() sees no change
    // and repaints nothing; this request covers that case.
    setNeedsDisplay();
}

std::vector<std::string> GradientLayer::animationKeys() const {
    auto keys = Layer::animationKeys();
    for (const auto& [key, running] : running_) {
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

bool GradientLayer::hasAnimations() const {
    return ticking_ || Layer::hasAnimations();
}

bool GradientLayer::inProgress(const Running& running, double localTime) const {
    return localTime - running.begin < running.animation.duration;
}

GradientLayer::Points GradientLayer::presentationPoints(double mediaTime) const {
    Points shown = points_;
    if (running_.empty()) {
        return shown;
    }
    const double local = convertTime(mediaTime);
    // The map is ordered by key, so the entries are sorted by serial to get back the order of
    // adding; a later one overwrites the point an earlier one set.
    std::vector<const Running*> order;
    order.reserve(running_.size());
    for (const auto& [key, running] : running_) {
        order.push_back(&running);
    }
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const Running* running : order) {
        const auto& animation = running->animation;
        const double elapsed = local - running->begin;
        const bool over = elapsed >= animation.duration;
        // The same rule as in refreshTicking(), needed here as well because a frame can be drawn
        // before the finished entry is erased.
        if (over && (animation.removedOnCompletion || animation.fillMode != PointAnimation::FillMode::forwards)) {
            continue; // over and not kept: the model point shows
        }
        const auto from = animation.from.value_or(animation.keyPath == "startPoint" ? points_.start : points_.end);
        const auto point = mix(from, animation.to, animation.progressAt(elapsed));
        (animation.keyPath == "startPoint" ? shown.start : shown.end) = point;
    }
    return shown;
}

void GradientLayer::timingDidChange() {
    refreshTicking();
}

void GradientLayer::refreshTicking() {
    // Cancelling first keeps at most one end timer pending, however often this runs.
    endTimer_.cancel();
    const double now = currentMediaTime();
    const double local = convertTime(now);
    const double rate = effectiveSpeed();
    // Animations over and not kept are dropped; the longest remaining one says when to look again.
    double remaining = 0;
    for (auto it = running_.begin(); it != running_.end();) {
        const auto& animation = it->second.animation;
        const bool kept = !animation.removedOnCompletion && animation.fillMode == PointAnimation::FillMode::forwards;
        if (!inProgress(it->second, local)) {
            if (!kept) {
                it = running_.erase(it);
                continue;
            }
        } else {
            remaining = std::max(remaining, animation.duration - (local - it->second.begin));
        }
        ++it;
    }
    // At speed 0 no end can be foreseen, so the layer leaves the display link and sets no timer;
    // timingDidChange() comes back here when the speed changes.
    const bool moving = remaining > 0 && rate != 0 && std::isfinite(rate);
    // Only a change of state reaches the display link, which keeps its began and ended calls
    // paired.
    if (moving != ticking_) {
        ticking_ = moving;
        if (moving) {
            DisplayLink::shared().animationBegan();
        } else {
            DisplayLink::shared().animationEnded();
            redrawModel(); // the points where they came to rest
        }
    }
    if (moving) {
        auto& clock = core::defaultClock();
        std::weak_ptr<Layer> weak = weak_from_this();
        // Local seconds become clock seconds: 0.5 s left at speed 2 is a wait of 0.25 s.
        const double wait = remaining / std::abs(rate);
        endTimer_ = clock.callAt(clock.now() + std::chrono::duration_cast<core::Clock::Duration>(
                                                   std::chrono::duration<double>(wait)),
                                 [weak] {
                                     // The layer belongs to the main thread, so the work is posted
                                     // there. The weak pointer lets the layer die while the timer
                                     // is pending, and if time is still left on arrival,
                                     // refreshTicking() sets a new timer.
                                     core::MainExecutor::shared().post([weak] {
                                         if (auto self = std::static_pointer_cast<GradientLayer>(weak.lock())) {
                                             self->refreshTicking();
                                         }
                                     });
                                 });
    }
}

void GradientLayer::redrawModel() {
    // The cache test in contentsToDraw() compares points and size but not colours, so a colour
    // change would show the old picture without this reset.
    drawn_.reset();
    auto picture = contentsToDraw();
    setContents(picture ? picture : std::make_shared<const graphics::Image>());
}

std::shared_ptr<const graphics::Image> GradientLayer::contentsToDraw() {
    const auto points = presentationPoints();
    if (colors_.empty()) {
        drawn_.reset();
        return nullptr;
    }
    // A vertical axis varies down the rows only, a horizontal one along the columns only.
    const bool vertical = points.start.x == points.end.x;
    const bool horizontal = points.start.y == points.end.y;
    // An axis-aligned strip holds a pixel per pixel of the layer along its axis (at least
    // kResolution), so the renderer stretches it across without filtering and without steps.
    const double scale = std::max(contentsScale(), 1.0);
    const auto stripLength = [&](double points) {
        return std::clamp(int(std::ceil(points * scale)), kResolution, kMaxStripLength);
    };
    // A vertical axis on a layer 300 points high at scale 2 gives 1 x 600 pixels, a horizontal one
    // on 100 points at scale 1 gives 256 x 1, and a slanted one 256 x 256. Equal points count as
    // vertical.
    const int width = vertical ? 1 : horizontal ? stripLength(bounds().width()) : kResolution;
    const int height = horizontal && !vertical ? 1 : vertical ? stripLength(bounds().height()) : kResolution;
    if (drawn_ && points == drawnPoints_ && drawn_->width() == width && drawn_->height() == height) {
        return drawn_;
    }
    drawn_ = std::make_shared<const graphics::Image>(renderGradient(colors_, points, width, height));
    drawnPoints_ = points;
    return drawn_;
}

graphics::Image GradientLayer::renderGradient(const std::vector<graphics::Color>& colors, Points points,
                                              int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (!colors.empty()) {
        QPainter painter(&image);
        QLinearGradient gradient(points.start.x * width, points.start.y * height, points.end.x * width,
                                 points.end.y * height);
        gradient.setSpread(QGradient::PadSpread);
        gradient.setInterpolationMode(QGradient::ComponentInterpolation);
        // One colour is set at both ends, since the spacing below would divide by zero; three
        // colours land at 0, 0.5 and 1.
        if (colors.size() == 1) {
            gradient.setColorAt(0, toQColor(colors.front()));
            gradient.setColorAt(1, toQColor(colors.front()));
        } else {
            for (std::size_t i = 0; i < colors.size(); ++i) {
                gradient.setColorAt(double(i) / double(colors.size() - 1), toQColor(colors[i]));
            }
        }
        painter.fillRect(QRectF(0, 0, width, height), gradient);
    }
    graphics::Image out(width, height, graphics::PixelFormat::BGRA8Premultiplied);
    // Copied by rows because the two images may pad their rows differently.
    for (int y = 0; y < height; ++y) {
        std::memcpy(out.mutableRow(y), image.constScanLine(y), std::size_t(width) * 4);
    }
    return out;
}

} // namespace platform::ui
