/*
 * Keeps a tree of layers and tells the window what changed in it. A setter reports before and
 * after its change, and the report raises version counters up the drawn parents, so that rasters
 * above a change count as old. Animatable values go through one setter, which gives the model its
 * new value at once and, inside an animation context, adds an animation from the value now
 * showing; presentation() lays the running animations over the model for a given time. Timers end
 * animations on the main executor. Reduced raster resolutions live in a map keyed by layer
 * address, which the destructor clears.
 */
#include "Platform/ui/Layer.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/RasterResolution.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace platform::ui {

namespace {

core::Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(s));
}

template <class T> const T* as(const AnimatableValue& v) {
    return std::get_if<T>(&v);
}

// Writes a value only when its type is the property's own: a colour sent for the opacity leaves
// the state untouched.
void apply(Layer::State& state, LayerProperty property, const AnimatableValue& v) {
    switch (property) {
    case LayerProperty::opacity:
        if (auto* d = as<double>(v))
            state.opacity = *d;
        break;
    case LayerProperty::transform:
        if (auto* t = as<graphics::AffineTransform>(v))
            state.transform = *t;
        break;
    case LayerProperty::backgroundColor:
        if (auto* c = as<graphics::Color>(v))
            state.backgroundColor = *c;
        break;
    case LayerProperty::cornerRadius:
        if (auto* d = as<double>(v))
            state.cornerRadius = *d;
        break;
    case LayerProperty::borderWidth:
        if (auto* d = as<double>(v))
            state.borderWidth = *d;
        break;
    case LayerProperty::borderColor:
        if (auto* c = as<graphics::Color>(v))
            state.borderColor = *c;
        break;
    case LayerProperty::shadowOpacity:
        if (auto* d = as<double>(v))
            state.shadowOpacity = *d;
        break;
    case LayerProperty::shadowRadius:
        if (auto* d = as<double>(v))
            state.shadowRadius = *d;
        break;
    case LayerProperty::shadowOffset:
        if (auto* s = as<graphics::Size>(v))
            state.shadowOffset = *s;
        break;
    }
}

} // namespace

std::shared_ptr<Layer> Layer::make() {
    // A layer has to be held by a shared_ptr, since insertSublayer and addAnimation take weak
    // pointers from it.
    return std::shared_ptr<Layer>(new Layer());
}

namespace {
std::vector<Layer*>& backdropRegistry() {
    static std::vector<Layer*> layers;
    return layers;
}
} // namespace

namespace {
std::atomic<std::uint64_t> lastIdentity{0};
} // namespace

// fetch_add returns the old count, so the first layer gets 1 and 0 is left free. Relaxed order is
// enough, as only the uniqueness of the number matters.
Layer::Layer() : identity_(lastIdentity.fetch_add(1, std::memory_order_relaxed) + 1) {}

Layer::~Layer() {
    // The map is keyed by address, and a later layer can be made at the same one: a forgotten
    // entry would hand it this layer's resolution.
    detail::forgetRasterResolution(this);
    if (backdrop_) {
        std::erase(backdropRegistry(), this);
    }
    // The mask may have been given to another layer since; only a link that still points here is
    // cut.
    if (mask_ && mask_->maskOwner_ == this) {
        mask_->maskOwner_ = nullptr;
    }
    for (auto& [key, running] : animations_) {
        if (running.ended) {
            continue;
        }
        // Each animation still running was counted by animationBegan, so it is counted out here;
        // ended ones already were. The completion is posted, so it runs with false after the
        // destructor and not in the middle of it.
        running.timer.cancel();
        DisplayLink::shared().animationEnded();
        if (running.animation.completion) {
            core::MainExecutor::shared().post(
                [done = std::move(running.animation.completion)] { done(false); });
        }
    }
}

// The layer this one is drawn into, by the first link that applies: a view's layer goes by the
// superview, a plain layer by its superlayer, and a mask by the layer it masks. Changes, times and
// the window lookup all climb this way.
Layer* Layer::drawnParent() const {
    if (hostView_) {
        auto* super = hostView_->superview();
        return super ? super->layer().get() : nullptr;
    }
    if (auto up = superlayer_.lock()) {
        return up.get(); // the tree holds it: the pointer outlives this call
    }
    return maskOwner_;
}

Window* Layer::window() const {
    const Layer* root = this;
    while (auto* up = root->drawnParent()) {
        root = up;
    }
    // Only a root that belongs to a view leads to a window; a detached tree of plain layers gives
    // null.
    return root->hostView_ ? root->hostView_->window() : nullptr;
}

void Layer::willChange() {
    if (Window* w = window()) {
        w->layerWillChange(*this);
    }
}

void Layer::willLeave() {
    if (Window* w = window()) {
        w->layerLeaves(*this);
    }
}

void Layer::didChange(Change change) {
    // Everything above redraws its subtree differently now; this layer's own raster only when
    // its drawing changed.
    if (change == Change::content) {
        ++ownVersion_;
    }
    // A placement change starts at the parent: moving a layer leaves its own version alone and
    // raises those above it, whose drawing includes it.
    Layer* layer = change == Change::content ? this : drawnParent();
    // Read once, on the first change; setting the variable later in the run has no effect.
    static const bool throughHidden = platform::foundation::environmentSwitch("MARIVOLT_CHANGES_THROUGH_HIDDEN");
    for (; layer; layer = layer->drawnParent()) {
        // Raised before the hidden test below, so a hidden layer still counts the change that
        // stops at it.
        ++layer->version_;
        // Nothing beneath a hidden layer or view shows: a change there (a hidden text that holds
        // two lines' room, its colour following the scheme) draws nothing new above it, and the
        // rasters around it stay. Shown again, it tells the layers above, as hiding it did. A
        // mask's own hidden flag is not read by its drawing: its changes go on up.
        if (!throughHidden && !layer->maskOwner_ && (layer->hidden_ || (layer->hostView_ && layer->hostView_->isHidden()))) {
            break;
        }
    }
    if (Window* w = window()) {
        w->layerDidChange(*this);
        return;
    }
    // A tree in no window shows nowhere; the windows are told all the same, as before (they
    // repaint only what changed in them).
    DisplayLink::shared().setNeedsDisplay();
}

// Runs on the former parent once the child's link is cut, because the child could no longer climb
// to the layers that drew it. Unlike didChange, it does not stop at a hidden layer.
void Layer::childLeft() {
    for (Layer* layer = this; layer; layer = layer->drawnParent()) {
        ++layer->version_;
    }
    if (Window* w = window()) {
        w->setNeedsRedraw();
        return;
    }
    DisplayLink::shared().setNeedsDisplay();
}

void Layer::setNeedsDisplay() {
    willChange();
    didChange(Change::content);
}

void Layer::setFrame(graphics::Rect frame) {
    frame = frame.standardized();
    if (frame != frame_) {
        bool resized = frame.size != frame_.size;
        const graphics::Size old = frame_.size;
        // Told while frame_ still holds the old rectangle, so the place the layer leaves can
        // repaint as well as the one it takes.
        willChange();
        frame_ = frame;
        didChange(resized ? Change::content : Change::placement);
        if (resized) {
            // Sizable sublayers take the whole difference, and their origins stay. When the width
            // goes from 100 to 130, a sublayer 40 wide becomes 70. The floor at zero loses what it
            // cuts: shrinking by 50 turns 40 into 0, and growing back by 50 gives 50.
            const double dw = frame.width() - old.width, dh = frame.height() - old.height;
            for (auto& sublayer : sublayers_) {
                const auto mask = sublayer->autoresizingMask_;
                if (!(mask & (widthSizable | heightSizable))) {
                    continue;
                }
                auto f = sublayer->frame_;
                if (mask & widthSizable) {
                    f.size.width = std::max(0.0, f.width() + dw);
                }
                if (mask & heightSizable) {
                    f.size.height = std::max(0.0, f.height() + dh);
                }
                // Going through setFrame carries the change on to the sublayer's own sizable
                // sublayers.
                sublayer->setFrame(f);
            }
        }
    }
}

void Layer::setSpeed(double speed) {
    if (speed == speed_) {
        return;
    }
    speed_ = speed;
    notifyTimingChanged();
}

void Layer::setTimeOffset(double offset) {
    if (offset == timeOffset_) {
        return;
    }
    timeOffset_ = offset;
    notifyTimingChanged();
}

void Layer::setBeginTime(double begin) {
    if (begin == beginTime_) {
        return;
    }
    beginTime_ = begin;
    notifyTimingChanged();
}

// A layer's time is derived from its parents' time, so a change here shifts the whole subtree and
// each layer in it is told.
void Layer::notifyTimingChanged() {
    timingDidChange();
    for (auto& sublayer : sublayers_) {
        sublayer->notifyTimingChanged();
    }
    setNeedsDisplay();
}

double Layer::convertTime(double mediaTime) const {
    const double parent = drawnParent() ? drawnParent()->convertTime(mediaTime) : mediaTime;
    // With begin time 2, speed 2 and offset 1, a parent time of 5 gives (5 - 2) * 2 + 1 = 7. Speed
    // 0 holds the layer at its offset.
    return (parent - beginTime_) * speed_ + timeOffset_;
}

double Layer::effectiveSpeed() const {
    // Speeds multiply up the tree: 0.5 beneath a parent of 2 runs at 1, and a 0 anywhere above
    // stops everything below it.
    return speed_ * (drawnParent() ? drawnParent()->effectiveSpeed() : 1.0);
}

double Layer::currentMediaTime() {
    return std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
}

core::Clock::TimePoint Layer::mediaTimePoint(double s) {
    return core::Clock::TimePoint(seconds(s));
}

void Layer::setContentsScale(double scale) {
    // Written as a negation so that NaN is refused along with zero and negative scales.
    if (!(scale > 0) || scale == contentsScale_) {
        return;
    }
    willChange();
    contentsScale_ = scale;
    didChange(Change::content);
}

void Layer::setAnchorPoint(graphics::Point anchor) {
    willChange();
    anchorPoint_ = anchor;
    didChange(Change::placement);
}

void Layer::setTransform3D(const Transform3D& transform) {
    if (transform == transform3D_) {
        return;
    }
    willChange();
    transform3D_ = transform;
    didChange(Change::placement);
}

AnimatableValue Layer::valueOf(const State& s, LayerProperty property) {
    switch (property) {
    case LayerProperty::opacity:
        return s.opacity;
    case LayerProperty::transform:
        return s.transform;
    case LayerProperty::backgroundColor:
        return s.backgroundColor;
    case LayerProperty::cornerRadius:
        return s.cornerRadius;
    case LayerProperty::borderWidth:
        return s.borderWidth;
    case LayerProperty::borderColor:
        return s.borderColor;
    case LayerProperty::shadowOpacity:
        return s.shadowOpacity;
    case LayerProperty::shadowRadius:
        return s.shadowRadius;
    case LayerProperty::shadowOffset:
        return s.shadowOffset;
    }
    return 0.0;
}

void Layer::setAnimatable(LayerProperty property, const AnimatableValue& value) {
    // Compared with the model, not with what shows: setting the value an animation is already
    // heading for returns here and lets that animation run on.
    if (valueOf(model_, property) == value) {
        return;
    }
    willChange();
    auto* settings = AnimationContext::current();
    if (settings && actions_.contains(toString(property))) {
        settings = nullptr; // the action map says: no implicit animation for this key
    }
    if (settings) {
        Animation animation;
        animation.property = property;
        // Starts from what shows now, so a change in mid-flight does not jump: an opacity that has
        // reached 0.4 on its way to 1 turns back from 0.4. It has to be read before the model
        // changes below.
        animation.from = valueOf(presentation(), property);
        animation.to = value;
        animation.duration = settings->duration;
        animation.curve = settings->curve;
        animation.completion = AnimationContext::joinCurrentGroup();
        // The model holds the end value from the start, so nothing jumps when the animation is
        // over and the model shows again.
        apply(model_, property, value);
        addAnimation(std::move(animation), toString(property));
    } else {
        apply(model_, property, value);
    }
    // These act on how the finished layer is put into its parent, so its own raster stays valid.
    // Colours, corner radius and border are part of that raster and count as content.
    bool placement = property == LayerProperty::opacity || property == LayerProperty::transform ||
                     property == LayerProperty::shadowOpacity || property == LayerProperty::shadowRadius ||
                     property == LayerProperty::shadowOffset;
    didChange(placement ? Change::placement : Change::content);
}

void Layer::setValue(LayerProperty property, const AnimatableValue& value) {
    // The variant's index is its type: a value of another type than the property's is dropped
    // before it can reach the model.
    if (valueOf(model_, property).index() == value.index()) {
        setAnimatable(property, value);
    }
}

void Layer::setOpacity(double opacity) {
    setAnimatable(LayerProperty::opacity, std::clamp(opacity, 0.0, 1.0));
}
void Layer::setTransform(const graphics::AffineTransform& transform) {
    setAnimatable(LayerProperty::transform, transform);
}
void Layer::setBackgroundColor(graphics::Color color) {
    setAnimatable(LayerProperty::backgroundColor, color);
}
void Layer::setCornerRadius(double radius) {
    setAnimatable(LayerProperty::cornerRadius, std::max(radius, 0.0));
}
void Layer::setBorderWidth(double width) {
    setAnimatable(LayerProperty::borderWidth, std::max(width, 0.0));
}
void Layer::setBorderColor(graphics::Color color) {
    setAnimatable(LayerProperty::borderColor, color);
}
void Layer::setShadowOpacity(double opacity) {
    setAnimatable(LayerProperty::shadowOpacity, std::clamp(opacity, 0.0, 1.0));
}
void Layer::setShadowRadius(double radius) {
    setAnimatable(LayerProperty::shadowRadius, std::max(radius, 0.0));
}
void Layer::setShadowOffset(graphics::Size offset) {
    setAnimatable(LayerProperty::shadowOffset, offset);
}

void Layer::setShadowColor(graphics::Color color) {
    willChange();
    shadowColor_ = color;
    didChange(Change::placement);
}
void Layer::setHidden(bool hidden) {
    if (hidden != hidden_) {
        willChange();
        hidden_ = hidden;
        didChange(Change::placement);
    }
}
void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    setNeedsDisplay();
}
void Layer::setContents(std::shared_ptr<const graphics::Image> image) {
    contents_ = std::move(image);
    setNeedsDisplay();
}
void Layer::setContentsGravity(ContentsGravity gravity) {
    gravity_ = gravity;
    setNeedsDisplay();
}
void Layer::setMask(std::shared_ptr<Layer> mask) {
    if (mask_ && mask_->maskOwner_ == this) {
        mask_->maskOwner_ = nullptr;
    }
    mask_ = std::move(mask);
    if (mask_) {
        // The back link lets changes inside the mask climb to the layer it masks, through
        // drawnParent.
        mask_->maskOwner_ = this;
    }
    setNeedsDisplay();
}
void Layer::setMaskResolution(double share) {
    // Kept between a sixteenth and the whole: 0.01 becomes 0.0625.
    share = std::clamp(share, 1.0 / 16, 1.0);
    if (maskResolution_ != share) {
        maskResolution_ = share;
        setNeedsDisplay();
    }
}
const std::vector<Layer*>& Layer::layersWithBackdrops() {
    return backdropRegistry();
}
void Layer::setBlendMode(BlendMode mode) {
    if (blendMode_ != mode) {
        blendMode_ = mode;
        setNeedsDisplay();
    }
}
void Layer::setMaskedCorners(std::uint32_t corners) {
    // Unknown bits are dropped first, so they cannot make equal corner sets look different.
    corners &= allCorners;
    if (maskedCorners_ != corners) {
        maskedCorners_ = corners;
        setNeedsDisplay();
    }
}
void Layer::setCornerCurve(CornerStyle curve) {
    if (cornerCurve_ != curve) {
        cornerCurve_ = curve;
        setNeedsDisplay();
    }
}
Path Layer::roundedOutline(const graphics::Rect& rect, double radius) const {
    Path path;
    // A radius of 15 in a 40 x 20 rectangle becomes 10. With no radius left, or no corner chosen,
    // the outline is the plain rectangle.
    radius = std::max(0.0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    if (radius <= 0 || (maskedCorners_ & allCorners) == 0) {
        path.addRect(rect);
        return path;
    }
    auto at = [&](std::uint32_t corner) { return (maskedCorners_ & corner) ? radius : 0.0; };
    path.addRoundedRect(
        rect, {at(minXMinYCorner), at(maxXMinYCorner), at(maxXMaxYCorner), at(minXMaxYCorner)}, cornerCurve_);
    return path;
}
void Layer::setFilters(const LayerFilters& filters) {
    if (!(filters_ == filters)) {
        filters_ = filters;
        setNeedsDisplay();
    }
}
void Layer::setRendersAsGroup(bool group) {
    if (rendersAsGroup_ != group) {
        rendersAsGroup_ = group;
        setNeedsDisplay();
    }
}
void Layer::setEdgeExtension(double points) {
    points = std::max(0.0, points);
    if (edgeExtension_ != points) {
        edgeExtension_ = points;
        setNeedsDisplay();
    }
}
void Layer::setBackdrop(std::optional<Backdrop> backdrop) {
    if (backdrop_ == backdrop) {
        return;
    }
    auto& registry = backdropRegistry();
    // The registry changes only between having a backdrop and having none, so a layer is listed
    // once however often its backdrop is replaced.
    if (backdrop && !backdrop_) {
        registry.push_back(this);
    } else if (!backdrop && backdrop_) {
        std::erase(registry, this);
    }
    backdrop_ = std::move(backdrop);
    setNeedsDisplay();
}
void Layer::setClipPath(std::optional<Path> path) {
    clipPath_ = std::move(path);
    setNeedsDisplay();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) {
        return;
    }
    // Leaves its old parent first, which may be this very layer. Adding the first of three
    // sublayers again asks for index 3, but only two are left by then, so the index is clamped
    // after the removal.
    layer->removeFromSuperlayer();
    layer->superlayer_ = weak_from_this();
    index = std::min(index, sublayers_.size());
    auto* added = layer.get();
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
    // The new layer's rectangle repaints; so does everything above it.
    added->willChange();
    added->didChange(Change::placement);
}

void Layer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    if (!parent) {
        return;
    }
    willChange(); // where it is drawn now repaints
    // Both calls reach the window through the superlayer link, so they come before it is reset.
    willLeave();
    superlayer_.reset();
    auto& list = parent->sublayers_;
    // The list may hold the last reference to this layer, so nothing after the erase touches its
    // members; `parent` is a local reference.
    list.erase(std::remove_if(list.begin(), list.end(), [this](auto& l) { return l.get() == this; }),
               list.end());
    parent->childLeft();
}

void Layer::addAnimation(Animation animation, const std::string& key) {
    auto& clock = core::defaultClock();
    auto now = clock.now();
    if (!animation.from) {
        // Read before the animation under the same key is removed below, while its current value
        // can still be seen.
        animation.from = valueOf(presentation(now), animation.property);
    }
    removeAnimation(key);
    Running running{std::move(animation), AnimatableValue(0.0), now, {}, ++nextSerial_};
    running.from = *running.animation.from;
    // A delay of 0.5 and an active duration of 2 end 2.5 seconds from now.
    auto end = now + seconds(running.animation.delay + running.animation.activeDuration());
    std::weak_ptr<Layer> weak = weak_from_this();
    auto serial = running.serial;
    // The timer only posts to the main executor, where the layer may be gone or the key taken by a
    // newer animation by the time the call runs. The weak pointer covers the first case and the
    // serial the second.
    running.timer = clock.callAt(end, [weak, key, serial] {
        core::MainExecutor::shared().post([weak, key, serial] {
            if (auto self = weak.lock()) {
                self->finish(key, serial);
            }
        });
    });
    animations_.emplace(key, std::move(running));
    DisplayLink::shared().animationBegan();
    setNeedsDisplay();
    // Its values move on every frame without a call here: the window follows it while it runs.
    if (Window* w = window()) {
        w->layerAnimates(*this);
    }
}

// Ends an animation once: the flag makes a second call do nothing, which keeps the display link's
// count of begun and ended animations even.
void Layer::endRunning(Running& running, bool finished) {
    if (running.ended) {
        return;
    }
    running.ended = true;
    running.timer.cancel();
    DisplayLink::shared().animationEnded();
    if (auto done = std::move(running.animation.completion)) {
        running.animation.completion = nullptr;
        if (finished) {
            // A natural end already runs as a posted call, so the completion is called directly. A
            // removal comes from some caller's code, so there it is posted and cannot run inside
            // that caller.
            done(true);
        } else {
            core::MainExecutor::shared().post([done = std::move(done)] { done(false); });
        }
    }
}

void Layer::finish(const std::string& key, std::uint64_t serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) {
        return;
    }
    if (!it->second.animation.removedOnCompletion) {
        endRunning(it->second, true); // kept: it holds its end value from now on
        setNeedsDisplay();
        return;
    }
    // Taken out of the map before its completion runs, since the completion may add or remove
    // animations and so invalidate the iterator.
    auto running = std::move(it->second);
    animations_.erase(it);
    endRunning(running, true);
    setNeedsDisplay();
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) {
        return;
    }
    auto running = std::move(it->second);
    animations_.erase(it);
    endRunning(running, false);
}

void Layer::removeAllAnimations() {
    // The map is emptied first, so the layer already has no animations while the old ones are
    // being ended.
    auto all = std::move(animations_);
    animations_.clear();
    for (auto& [key, running] : all) {
        endRunning(running, false);
    }
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& [key, running] : animations_) {
        keys.push_back(key);
    }
    return keys;
}

bool Layer::hasAnimations() const {
    for (auto& [key, running] : animations_) {
        // An animation kept after its end stays in the map but no longer counts as running.
        if (!running.ended) {
            return true;
        }
    }
    return false;
}

// Works out the values that show at `now` without changing the layer: a copy of the model, with
// each animation that is under way written over it. Values no animation touches stay those of the
// model.
Layer::State Layer::presentation(core::Clock::TimePoint now) const {
    State state = model_;
    // In the order they were added: the one added last governs a property.
    std::vector<const Running*> order;
    order.reserve(animations_.size());
    for (auto& [key, running] : animations_) {
        order.push_back(&running);
    }
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    for (const Running* entry : order) {
        const Running& running = *entry;
        if (running.ended ||
            (!running.animation.removedOnCompletion &&
             std::chrono::duration<double>(now - running.begin).count() - running.animation.delay >=
                 running.animation.activeDuration())) {
            // A kept animation goes on giving its end value until it is removed. It does so as
            // soon as its time is up, even if the timer's call has not marked it as ended yet.
            if (!running.animation.removedOnCompletion) {
                apply(state, running.animation.property, running.animation.to);
            }
            continue;
        }
        // Time since the delay ran out: 3 seconds after the start with a delay of 1 gives 2. It is
        // negative during the delay.
        double elapsed = std::chrono::duration<double>(now - running.begin).count() - running.animation.delay;
        if (elapsed < 0) {
            continue; // still in its delay: the model value shows
        }
        if (elapsed >= running.animation.activeDuration()) {
            continue; // over (its removal may not have run yet): the model value shows
        }
        double p = running.animation.progressAt(elapsed);
        apply(state, running.animation.property, interpolate(running.from, running.animation.to, p));
    }
    return state;
}

// Reduced raster resolutions (RasterResolution.hpp): kept in a map beside the layers, not in
// each layer, since few layers have one.
namespace {

// The layers of reduced resolution: few (a screen's soft backgrounds), so a map beside the layers
// costs the renderer one lookup per group while it is empty or small.
std::unordered_map<const Layer*, RasterResolution>& shares() {
    static std::unordered_map<const Layer*, RasterResolution> map;
    return map;
}

std::uint64_t upscaled = 0;
std::uint64_t scaledAsDrawn = 0;

} // namespace

void setRasterResolution(Layer& layer, RasterResolution resolution) {
    resolution.share = std::clamp(resolution.share, 1.0 / 16, 1.0);
    resolution.minimumPixelsPerPoint = std::max(0.0, resolution.minimumPixelsPerPoint);
    if (resolution.share == 1) {
        // A whole share is the same as having no entry, so it becomes the default value that
        // rasterResolution gives for a layer outside the map. The minimum passed with it is
        // dropped too.
        resolution = RasterResolution{};
    }
    if (rasterResolution(layer) == resolution) {
        return;
    }
    // Layers at full share are taken out, which keeps the map small and the empty test in the
    // lookup useful.
    if (resolution.share == 1) {
        shares().erase(&layer);
    } else {
        shares()[&layer] = resolution;
    }
    layer.setNeedsDisplay();
}

RasterResolution rasterResolution(const Layer& layer) {
    const auto& map = shares();
    if (map.empty()) {
        return {};
    }
    const auto found = map.find(&layer);
    return found == map.end() ? RasterResolution{} : found->second;
}

bool reducesRasters() {
    // The switch turns the reduction off. It is read on the first call and holds for the rest of
    // the run.
    static const bool reduces = !platform::foundation::environmentSwitch("MARIVOLT_FULL_RESOLUTION_RASTERS");
    return reduces;
}

std::uint64_t rastersUpscaled() {
    return upscaled;
}

bool scalesRastersAsDrawn() {
    static const bool asDrawn = !platform::foundation::environmentSwitch("MARIVOLT_UPSCALE_WHOLE_RASTERS");
    return asDrawn;
}

std::uint64_t rastersScaledAsDrawn() {
    return scaledAsDrawn;
}

void detail::forgetRasterResolution(const Layer* layer) {
    // Called for every layer destroyed, so the usual case of an empty map costs no hashing.
    if (!shares().empty()) {
        shares().erase(layer);
    }
}

void detail::countRasterUpscaled() {
    ++upscaled;
}

void detail::countRasterScaledAsDrawn() {
    ++scaledAsDrawn;
}

} // namespace platform::ui
