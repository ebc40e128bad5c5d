#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/Transform3D.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class Window;

namespace detail {
struct LayerRenderCache; // the renderer's rasters of one layer (Renderer.cpp)
}

/// How a layer's contents image fills its bounds.
enum class ContentsGravity {
    resize,           // stretched to the bounds
    resizeAspect,     // fit inside, keeping the aspect ratio
    resizeAspectFill, // cover the bounds, keeping the aspect ratio; the overflow is cut
    center,           // at its own size, centred
};

/// How a layer's drawing is composed with what lies beneath it. The separable modes are
/// QPainter's; plus-darker (max(0, source + destination - 1)) has no QPainter mode and is
/// composed by the renderer itself.
enum class BlendMode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    difference,
    plusLighter,
    plusDarker
};

/// Filters applied to a layer's group (it and its subtree drawn into one image), in this order:
/// blur, colour multiply, saturation, brightness, luminance to alpha.
struct LayerFilters {
    double blurRadius = 0;   // a Gaussian of this radius in points (sigma = radius / 2)
    bool blurOpaque = false; // edges blur against their own pixels and the result is opaque
    double saturation = 1;   // 0 grey, 1 unchanged, above 1 more saturated
    double brightness = 0;   // added to each colour channel (-1 ... 1), coverage kept
    graphics::Color colorMultiply = graphics::Color::white();
    bool luminanceToAlpha = false; // black transparent, white opaque
    bool isIdentity() const {
        return blurRadius <= 0 && saturation == 1 && brightness == 0 && colorMultiply == graphics::Color::white() &&
               !luminanceToAlpha;
    }
    bool operator==(const LayerFilters&) const = default;
};

/// What a layer shows of the window beneath its bounds, before its own drawing: those pixels
/// blurred at a reduced resolution, saturated and tinted (a material). The result is kept until
/// what is drawn beneath it, or where the layer lies over that, changes.
struct Backdrop {
    double blurRadius = 30; // points (sigma = radius / 2)
    double saturation = 1.8;
    graphics::Color tint = graphics::Color::clear(); // laid over the blurred pixels
    bool operator==(const Backdrop&) const = default;
};

/// A rectangle of drawn content with its own look: background, rounded corners, border, shadow,
/// transform, opacity, a contents image and a mask, and sublayers drawn above it. Coordinates have
/// their origin at the top-left corner, y growing downwards. The animatable properties (those of
/// LayerProperty) animate when set inside an AnimationContext group, and through addAnimation().
/// Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    /// Every animatable value at one moment.
    struct State {
        double opacity = 1;
        graphics::AffineTransform transform;
        graphics::Color backgroundColor = graphics::Color::clear();
        double cornerRadius = 0;
        double borderWidth = 0;
        graphics::Color borderColor = graphics::Color::black();
        double shadowOpacity = 0;
        double shadowRadius = 3;
        graphics::Size shadowOffset{0, 3}; // y grows downwards: positive offsets move the shadow down
        bool operator==(const State&) const = default;
    };

    static std::shared_ptr<Layer> make();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry: the frame in the superlayer's coordinates; bounds start at the origin.
    graphics::Rect frame() const { return frame_; }
    void setFrame(graphics::Rect frame);
    graphics::Rect bounds() const { return {0, 0, frame_.width(), frame_.height()}; }
    /// The point of the bounds (as fractions) the transform turns and scales about; the centre.
    graphics::Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(graphics::Point anchor);

    // Animatable properties: the model values.
    const State& model() const { return model_; }
    double opacity() const { return model_.opacity; }
    void setOpacity(double opacity);
    graphics::AffineTransform transform() const { return model_.transform; }
    void setTransform(const graphics::AffineTransform& transform);
    graphics::Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(graphics::Color color);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double width);
    graphics::Color borderColor() const { return model_.borderColor; }
    void setBorderColor(graphics::Color color);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double opacity);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double radius);
    graphics::Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(graphics::Size offset);
    /// A rotation in depth with a perspective, applied before the 2-D transform, about the same
    /// anchor. Not animatable here: animation drivers write the value shown on each frame.
    const Transform3D& transform3D() const { return transform3D_; }
    void setTransform3D(const Transform3D& transform);
    /// Sets one property by its key; a value of the wrong kind is ignored.
    void setValue(LayerProperty property, const AnimatableValue& value);
    AnimatableValue value(LayerProperty property) const { return valueOf(model_, property); }
    static AnimatableValue valueOf(const State& state, LayerProperty property);

    // Other properties (not animated).
    graphics::Color shadowColor() const { return shadowColor_; }
    void setShadowColor(graphics::Color color);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    std::shared_ptr<const graphics::Image> contents() const { return contents_; }
    void setContents(std::shared_ptr<const graphics::Image> image);
    ContentsGravity contentsGravity() const { return gravity_; }
    void setContentsGravity(ContentsGravity gravity);
    /// A layer whose alpha (in this layer's bounds coordinates) masks this one; not drawn itself.
    std::shared_ptr<Layer> mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> mask);
    /// The share of this layer's raster resolution its mask is drawn at (1 by default; 0.25 a
    /// quarter in each direction), scaled up smoothly as it applies: a soft mask (a wide
    /// gradient) looks the same at a fraction of the cost. Clamped to 1/16 .. 1.
    double maskResolution() const { return maskResolution_; }
    void setMaskResolution(double share);
    /// An outline (in bounds coordinates, antialiased) that cuts the layer's contents, drawing,
    /// sublayers and subviews; none by default. Independent of masksToBounds.
    const std::optional<Path>& clipPath() const { return clipPath_; }
    void setClipPath(std::optional<Path> path);
    BlendMode blendMode() const { return blendMode_; }
    void setBlendMode(BlendMode mode);
    /// Which corners the corner radius rounds (all four by default), by the other platform's
    /// bits in this layer's y-down coordinates: min Y is the top edge.
    enum CornerMask : std::uint32_t {
        minXMinYCorner = 1, // top left
        maxXMinYCorner = 2, // top right
        minXMaxYCorner = 4, // bottom left
        maxXMaxYCorner = 8, // bottom right
        allCorners = 15,
    };
    std::uint32_t maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(std::uint32_t corners);
    /// How the rounded corners bend: quarter circles (the default) or continuous corners.
    CornerStyle cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(CornerStyle curve);
    /// The outline of `rect` rounded by `radius` at this layer's masked corners with its curve.
    Path roundedOutline(const graphics::Rect& rect, double radius) const;
    const LayerFilters& filters() const { return filters_; }
    void setFilters(const LayerFilters& filters);
    const std::optional<Backdrop>& backdrop() const { return backdrop_; }
    void setBackdrop(std::optional<Backdrop> backdrop);
    /// Every layer that has a backdrop now (the window widens its damage to cover them whole).
    static const std::vector<Layer*>& layersWithBackdrops();
    /// Draws the layer and its subtree as one group (flattened into one image) even when nothing
    /// else asks for it, so blend modes inside compose with each other and not with what lies
    /// beneath.
    bool rendersAsGroup() const { return rendersAsGroup_; }
    void setRendersAsGroup(bool group);
    /// Points on the left and right beside the bounds filled with the layer's drawing mirrored
    /// about those edges and blurred (0, the default: none).
    double edgeExtension() const { return edgeExtension_; }
    void setEdgeExtension(double points);
    std::string name;
    /// The action map: the keys (property names, as toString(LayerProperty) spells them, and the
    /// other platform's "position", "bounds", "contents", "sublayers", "onOrderIn", "onOrderOut")
    /// whose changes take no implicit animation. A property whose key is in the map changes at
    /// once inside an animation group; explicit animations (addAnimation) still run.
    using ActionMap = std::map<std::string, std::nullptr_t, std::less<>>;
    const ActionMap& actions() const { return actions_; }
    void setActions(ActionMap actions) { actions_ = std::move(actions); }
    /// The view whose layer this is, if any.
    View* hostView() const { return hostView_; }

    // The layer tree.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void removeFromSuperlayer();

    // Animations.
    /// Adds (or, under the same key, replaces) an animation; it begins now (plus its delay), by
    /// the default clock. An animation without `from` starts at the value shown now.
    void addAnimation(Animation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    virtual void removeAllAnimations();
    virtual std::vector<std::string> animationKeys() const;
    /// Whether an animation runs (one over and kept, holding its end value, does not count).
    virtual bool hasAnimations() const;

    // Layer time. A layer's local time is (its parent's local time - beginTime) * speed +
    // timeOffset, the top layer's parent time being the media time (currentMediaTime()). A speed
    // of 0 freezes the local time of the layer and its subtree. The property animations above run
    // on the media time; GradientLayer's point animations run on the layer's local time.
    double speed() const { return speed_; }
    void setSpeed(double speed);
    double timeOffset() const { return timeOffset_; }
    void setTimeOffset(double offset);
    double beginTime() const { return beginTime_; }
    void setBeginTime(double begin);
    /// `mediaTime` (seconds of the media time) in this layer's local time.
    double convertTime(double mediaTime) const;
    /// The product of the speeds from the top down to this layer: 0 when its time stands still.
    double effectiveSpeed() const;
    /// The default clock's now in seconds: the time base of every layer's local time.
    static double currentMediaTime();
    /// Seconds of the media time as a point of the default clock.
    static core::Clock::TimePoint mediaTimePoint(double seconds);

    /// Pixels per point the layer's own drawing is made at (1 by default); a layer that draws
    /// its own pixels (a gradient) reads it.
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double scale);

    /// How the layer follows its superlayer's size changes: widthSizable and heightSizable grow
    /// it by the change (View::AutoresizingMask's bits 2 and 16); none by default.
    enum AutoresizingMask : std::uint32_t { notSizable = 0, widthSizable = 2, heightSizable = 16 };
    std::uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }
    /// The values shown at `now`: the model with the running animations applied.
    State presentation(core::Clock::TimePoint now) const;
    State presentation() const { return presentation(core::defaultClock().now()); }

    /// Called when anything about the layer that is drawn changes: the window showing the layer
    /// tree redraws (every window when the tree is in none).
    virtual void setNeedsDisplay();
    /// The image the renderer draws for this layer: contents(), unless a subclass draws pixels
    /// that come from elsewhere.
    virtual std::shared_ptr<const graphics::Image> contentsToDraw() { return contents_; }
    /// True when what the layer draws comes from elsewhere and changes without the layer knowing
    /// (another process's surface): the renderer never keeps a raster of it.
    virtual bool hasLiveContent() const { return false; }

    /// Grows whenever anything this layer and its subtree draw, in the layer's own coordinates,
    /// changes (its own transform, opacity, shadow and position do not count; its size does).
    /// The renderer keeps its rasters of the layer while this stays the same.
    std::uint64_t drawingVersion() const { return version_; }
    /// Grows whenever the layer's own drawing changes (its look, contents, size, or what its
    /// view draws), not when only something in its subtree or its placement does.
    std::uint64_t ownDrawingVersion() const { return ownVersion_; }
    /// A number no other layer of this process was or will be given. The renderer's keys name
    /// layers by it, not by their address: a layer made in the memory of one freed a moment ago
    /// (a container built anew the same way, so with the same versions) is another layer.
    std::uint64_t identity() const { return identity_; }
    /// The renderer's rasters of this layer, made on first use.
    detail::LayerRenderCache& renderCache();
    /// Drops the renderer's rasters of this layer (they are made again when next drawn).
    void discardRenderCache() { cache_.reset(); }

protected:
    Layer();
    /// After the time of this layer or a layer above it changed (speed, offset, begin time), on
    /// this layer and its whole subtree.
    virtual void timingDidChange() {}

private:
    friend class View;
    friend class Window;
    /// What a change touches: the layer's own drawing (its raster is made again), or only where
    /// and how that drawing is placed (its raster is kept; its superlayer's changes).
    enum class Change { content, placement };
    /// Before a change: the window repaints where the layer and its subtree are drawn now.
    void willChange();
    /// Before this layer (or its view) leaves the tree it is drawn in: the window keeps its
    /// place there for the damage its subtree left this round (Window::layerLeaves).
    void willLeave();
    /// After a change: versions move on, the window repaints where the layer is drawn then.
    void didChange(Change change);
    /// A sublayer or subview left: versions move on and the window redraws (the leaving one's
    /// rectangle was taken before it left).
    void childLeft();
    /// The layer (or view's layer) this one is drawn in, or a masked layer for a mask; null at
    /// the top.
    Layer* drawnParent() const;
    /// The window this layer's tree is drawn in, if any.
    Window* window() const;
    struct Running {
        Animation animation;
        AnimatableValue from;
        core::Clock::TimePoint begin;
        core::WorkHandle timer;
        std::uint64_t serial;
        bool ended = false; // over, kept on the layer with its end value
    };

    void setAnimatable(LayerProperty property, const AnimatableValue& value);
    void finish(const std::string& key, std::uint64_t serial);
    void endRunning(Running& running, bool finished);

    graphics::Rect frame_;
    graphics::Point anchorPoint_{0.5, 0.5};
    State model_;
    graphics::Color shadowColor_ = graphics::Color::black();
    bool hidden_ = false;
    bool masksToBounds_ = false;
    std::shared_ptr<const graphics::Image> contents_;
    ContentsGravity gravity_ = ContentsGravity::resize;
    std::shared_ptr<Layer> mask_;
    std::optional<Path> clipPath_;
    BlendMode blendMode_ = BlendMode::normal;
    std::uint32_t maskedCorners_ = allCorners;
    CornerStyle cornerCurve_ = CornerStyle::circular;
    LayerFilters filters_;
    std::optional<Backdrop> backdrop_;
    bool rendersAsGroup_ = false;
    double edgeExtension_ = 0;
    double maskResolution_ = 1;
    double speed_ = 1;
    double timeOffset_ = 0;
    double beginTime_ = 0;
    double contentsScale_ = 1;
    std::uint32_t autoresizingMask_ = notSizable;
    void notifyTimingChanged();
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::weak_ptr<Layer> superlayer_;
    View* hostView_ = nullptr; // the view whose layer this is, if any
    std::map<std::string, Running> animations_;
    ActionMap actions_;
    std::uint64_t nextSerial_ = 0;
    Transform3D transform3D_;
    Layer* maskOwner_ = nullptr;   // the layer this one masks
    std::uint64_t version_ = 1;    // drawingVersion()
    std::uint64_t ownVersion_ = 1; // ownDrawingVersion()
    const std::uint64_t identity_;  // identity()
    std::uint64_t damageMark_ = 0; // the window's damage round the old rectangle was taken in
    std::shared_ptr<detail::LayerRenderCache> cache_;
};

} // namespace platform::ui
