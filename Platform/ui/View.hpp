#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/LayoutConstraint.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Window;
class Menu;
class View;

/// A region of a view that reports the mouse entering, leaving and moving inside it.
struct TrackingArea {
    enum Options : std::uint32_t {
        mouseEnteredAndExited = 1u << 0,
        mouseMoved = 1u << 1,
        inVisibleRect = 1u << 9, // follows the view's visible rectangle; `rect` is ignored
    };
    graphics::Rect rect;
    std::uint32_t options = mouseEnteredAndExited | inVisibleRect;
    std::uint64_t id = 0; // set by addTrackingArea
};

/// A rectangle of the window's content: a frame in its superview, bounds of its own, subviews
/// drawn above it in order, a layer that gives it its look, and the events that land in it.
///
/// Coordinates are flipped against the original platform: the origin of every view is its
/// top-left corner and y grows downwards, like Qt's. Views are held by std::shared_ptr: a view
/// owns its subviews, and knows its superview and window without owning them. Main thread only.
class View : public std::enable_shared_from_this<View> {
public:
    /// How a view follows its superview's size changes.
    enum AutoresizingMask : std::uint32_t {
        notSizable = 0,
        minXMargin = 1,
        widthSizable = 2,
        maxXMargin = 4,
        minYMargin = 8,
        heightSizable = 16,
        maxYMargin = 32,
    };
    static constexpr double noIntrinsicMetric = -1;

    View();
    explicit View(graphics::Rect frame);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Geometry.
    graphics::Rect frame() const { return frame_; }
    void setFrame(graphics::Rect frame);
    void setFrameOrigin(graphics::Point origin) { setFrame({origin, frame_.size}); }
    void setFrameSize(graphics::Size size) { setFrame({frame_.origin, size}); }
    /// The view's own coordinate space; a non-zero origin scrolls the subviews.
    graphics::Rect bounds() const { return bounds_; }
    void setBoundsOrigin(graphics::Point origin);
    std::uint32_t autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(std::uint32_t mask) { autoresizingMask_ = mask; }

    // The tree.
    View* superview() const { return superview_; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    Window* window() const { return window_; }
    void addSubview(std::shared_ptr<View> view);
    /// Adds `view` directly above (or below) `relativeTo`, or at the top (bottom) without one.
    void addSubviewPositioned(std::shared_ptr<View> view, bool above, const View* relativeTo);
    void removeFromSuperview();
    /// Puts the subviews in `order` (bottom first), which must hold each subview once; returns
    /// false and changes nothing otherwise. The views stay in the tree and their window: only
    /// those whose place among the others changed repaint.
    bool setSubviewOrder(const std::vector<View*>& order);
    bool isDescendant(const View* ancestor) const;

    // Look.
    const std::shared_ptr<Layer>& layer() const { return layer_; }
    /// Whether the view's look is its layer's. Every view here has a layer and the renderer
    /// draws it either way; views that draw themselves when they have none (the other
    /// platform's non-layer-backed views) ask this to choose their path. True by default.
    bool wantsLayer() const { return wantsLayer_; }
    void setWantsLayer(bool wants) { wantsLayer_ = wants; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    /// The view's opacity: its layer's opacity.
    double alphaValue() const { return layer_->opacity(); }
    void setAlphaValue(double alpha) { layer_->setOpacity(alpha); }
    void setNeedsDisplay();
    /// Draws the view's own content above its layer's background and contents, below its
    /// sublayers and subviews, in bounds coordinates. Nothing by default.
    virtual void draw(GraphicsContext& context);
    /// True when draw() paints every pixel of the bounds opaquely, so nothing under the view
    /// needs drawing.
    virtual bool isOpaque() const { return false; }
    /// Whether draw() will paint every pixel of the bounds opaquely when drawn next at `scale`
    /// pixels per point: asked before a raster is drawn, so a view whose picture is found only
    /// as it draws (a file's decoded pixels, kept for its size) may look it up here for that
    /// draw. isOpaque() by default.
    virtual bool coversBoundsOpaquely(double scale) {
        (void)scale;
        return isOpaque();
    }
    /// Whether draw() paints anything at all. A subclass that only arranges or routes events
    /// (its pixels are its layer's alone) says false, so a window scrolling content inside it
    /// knows what it shows beneath that content. True for every subclass unless it says so.
    virtual bool drawsOwnContent() const;
    /// Whether draw() at `scale` pixels per point may run on one of the renderer's threads while
    /// the main thread waits for it (the rasters of one paint are made on several): it reads only
    /// what the view holds and changes nothing another view or the main thread reads. Asked on
    /// the main thread just before the hand-off, so a view that looks something up as it draws
    /// (a kept decoded picture) may look it up here, for that draw to find it. A view that draws
    /// nothing of its own may; any other only when it says so.
    virtual bool drawsOnAnyThread(double scale) {
        (void)scale;
        return !drawsOwnContent();
    }
    /// True when draw() fills the whole bounds with a picture that changes from top to bottom
    /// only (a rectangle filled with a vertical gradient): under a scale and a translation, each
    /// device row it paints is one value from edge to edge, its first and last columns aside
    /// where the bounds end on a fraction of a pixel. The renderer then draws a group made of it
    /// alone from a column of those values, not from a raster of all its pixels. False by
    /// default.
    virtual bool fillsRowsAlike() const { return false; }
    /// True when draw() fills one outline with one plain colour through the painter it is given
    /// and paints nothing else (a shape filled with a colour), whatever the painter's composition
    /// mode: the renderer then fills it in Qt's source mode into its raster cleared whole, which
    /// writes the bytes of the colour blended over the clear pixels without reading them. False by
    /// default.
    virtual bool fillsOneColour() const { return false; }
    /// The image that is everything draw() paints, over the whole bounds at `scale` pixels per
    /// point and opaque, when there is one (a video picture made for the view's size): a window
    /// can then hand it to the window system as it is. Null by default.
    /// True when draw() shows what changes without setNeedsDisplay() (video pictures, widgets):
    /// the renderer then never keeps a raster of the view.
    virtual bool hasLiveContent() const { return false; }
    virtual std::shared_ptr<const graphics::Image> pictureCoveringBounds(double scale) const {
        (void)scale;
        return nullptr;
    }
    /// How far past its bounds (in points) a view that masks to them has its subviews' rasters
    /// made before they show, a little on each frame of its window (a scroll view's clip: the
    /// rows about to come in); 0, the default, prepares nothing.
    double prefetchMargin() const { return prefetchMargin_; }
    void setPrefetchMargin(double points);
    /// The views whose prefetch margin is above 0 (main thread).
    static const std::vector<View*>& viewsWithPrefetchMargins();

    // Layout.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    /// Lays out this view's subviews; the default does nothing (autoresizing has already run).
    virtual void layout();
    /// Runs layout() where it is needed, from this view down. Only the paths to views that need
    /// layout are walked: a tree where nothing asked for layout (a scroll that only moved
    /// content) costs one check.
    void layoutSubtreeIfNeeded();
    /// The natural size of the content, noIntrinsicMetric where it has none.
    virtual graphics::Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
    /// The smallest size that shows the content: the intrinsic size, else the frame's size.
    virtual graphics::Size fittingSize() const;

    // Constraints. A view whose autoresizing mask is translated (the default) is placed by its
    // frame and mask; with translation off, the superview's layout pass takes the frame from the
    // active constraints of each axis that has any (see LayoutConstraint).
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
    /// The constraints installed on this view, in the order they were activated.
    const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
    LayoutAnchor leftAnchor() { return anchor(LayoutAttribute::left); }
    LayoutAnchor rightAnchor() { return anchor(LayoutAttribute::right); }
    LayoutAnchor topAnchor() { return anchor(LayoutAttribute::top); }
    LayoutAnchor bottomAnchor() { return anchor(LayoutAttribute::bottom); }
    LayoutAnchor leadingAnchor() { return anchor(LayoutAttribute::leading); }
    LayoutAnchor trailingAnchor() { return anchor(LayoutAttribute::trailing); }
    LayoutAnchor widthAnchor() { return anchor(LayoutAttribute::width); }
    LayoutAnchor heightAnchor() { return anchor(LayoutAttribute::height); }
    LayoutAnchor centerXAnchor() { return anchor(LayoutAttribute::centerX); }
    LayoutAnchor centerYAnchor() { return anchor(LayoutAttribute::centerY); }
    LayoutAnchor anchor(LayoutAttribute attribute) { return {weak_from_this(), attribute}; }
    /// Kept for the layouts that weigh them (the declarative hosts); 250 and 750 by default.
    float contentHuggingPriority(LayoutOrientation orientation) const {
        return hugging_[orientation == LayoutOrientation::horizontal ? 0 : 1];
    }
    void setContentHuggingPriority(float priority, LayoutOrientation orientation) {
        hugging_[orientation == LayoutOrientation::horizontal ? 0 : 1] = priority;
    }
    float contentCompressionResistancePriority(LayoutOrientation orientation) const {
        return resistance_[orientation == LayoutOrientation::horizontal ? 0 : 1];
    }
    void setContentCompressionResistancePriority(float priority, LayoutOrientation orientation) {
        resistance_[orientation == LayoutOrientation::horizontal ? 0 : 1] = priority;
    }

    // Coordinates.
    /// A point in `from`'s coordinates (the window's when null) in this view's coordinates.
    graphics::Point convertPoint(graphics::Point point, const View* from) const;
    graphics::Point convertPointToWindow(graphics::Point point) const;
    graphics::Rect convertRectToWindow(const graphics::Rect& rect) const;
    /// The part of the bounds not cut off by the superviews.
    graphics::Rect visibleRect() const;

    // Events.
    /// The deepest visible view under `point` (in the superview's coordinates), or null.
    virtual View* hitTest(graphics::Point pointInSuperview);
    virtual bool acceptsFirstResponder() const { return false; }
    /// Whether a press on this view that is passed on to a title bar below it may move (or, on a
    /// double click, zoom) the window. Views that act on the press themselves (buttons, segments,
    /// gestures) say no; a press inside such a view never moves the window either.
    virtual bool mouseDownCanMoveWindow() const { return true; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }
    /// The next responder: the superview, or none at the top (the window takes over there).
    View* nextResponder() const { return superview_; }

    // Each handler passes the event on to the next responder unless a subclass takes it.
    virtual void mouseDown(const Event& event);
    virtual void mouseUp(const Event& event);
    virtual void mouseDragged(const Event& event);
    virtual void rightMouseDown(const Event& event);
    virtual void rightMouseUp(const Event& event);
    virtual void mouseMoved(const Event& event);
    virtual void mouseEntered(const Event& event);
    virtual void mouseExited(const Event& event);
    virtual void scrollWheel(const Event& event);
    virtual void keyDown(const Event& event);
    virtual void keyUp(const Event& event);
    /// Passed to the superview; the content view passes it to its window.
    virtual void swipe(const Event& event);
    /// A pinch; passed to the superview (a window ignores it).
    virtual void magnify(const Event& event);

    std::uint64_t addTrackingArea(TrackingArea area);
    void removeTrackingArea(std::uint64_t id);
    const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }
    /// Called when the view's geometry changes, to refresh its tracking areas.
    virtual void updateTrackingAreas() {}

    // Notifications to subclasses.
    virtual void viewWillMoveToWindow(Window* window) { (void)window; }
    virtual void viewDidMoveToWindow() {}
    /// After the view or an ancestor was hidden, or shown again, so that the view's effective
    /// visibility changed: the view and every descendant not hidden itself hear it.
    virtual void viewDidHide() {}
    virtual void viewDidUnhide() {}
    /// The view's window closed (false) or was shown again after a close (true); the view stays
    /// in it. Every view of the window's tree hears it, subviews before their superview, in the
    /// order of viewDidMoveToWindow().
    virtual void viewWindowDidChangeOpen(bool open) { (void)open; }
    /// Calls `observer` with the view's new window (null when it left one) after each change,
    /// once viewDidMoveToWindow() has run. The id removes it.
    std::uint64_t addWindowObserver(std::function<void(Window*)> observer);
    void removeWindowObserver(std::uint64_t id);
    virtual void viewDidMoveToSuperview() {}
    virtual void frameDidChange(const graphics::Rect& oldFrame) { (void)oldFrame; }

    std::string accessibilityLabel;
    std::string identifier;

    /// The view's context menu: a right click or a control-click on the view (or a view inside
    /// it without a menu of its own) opens it, and its key equivalents run while the view is in
    /// the key window.
    /// A view that makes its menu late (setMenuMadeWhenAsked()) makes it here, at the first call.
    std::shared_ptr<Menu> menu() const {
        if (menuMadeWhenAsked_) {
            menuMadeWhenAsked_ = false;
            menu_ = makeMenu();
        }
        return menu_;
    }
    /// The menu replaced (by another, or to be made again) stays alive until a newer one replaces
    /// it in turn, so a menu open on the screen as its view updates stays open with the rows it
    /// shows; the view's next opening shows the new one.
    void setMenu(std::shared_ptr<Menu> menu);

protected:
    /// Drops the menu made before; the next call of menu() makes one with makeMenu(). A view whose
    /// menu is seldom opened (a card of a grid) so makes it only when a click, a key equivalent or
    /// a reader asks for it, from what the view holds at that moment.
    void setMenuMadeWhenAsked();
    virtual std::shared_ptr<Menu> makeMenu() const { return nullptr; }

private:
    mutable std::shared_ptr<Menu> menu_;
    // The menu replaced last, which may still be open on the screen.
    std::shared_ptr<Menu> replacedMenu_;
    void keepReplacedMenu();
    mutable bool menuMadeWhenAsked_ = false;
    friend class Window;
    friend class LayoutConstraint;
    void resolveConstraints();
    std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
    std::vector<std::pair<std::uint64_t, std::function<void(Window*)>>> windowObservers_;
    std::uint64_t nextWindowObserver_ = 0;
    bool translatesMask_ = true;
    float hugging_[2] = {LayoutPriority::defaultLow, LayoutPriority::defaultLow};
    float resistance_[2] = {LayoutPriority::defaultHigh, LayoutPriority::defaultHigh};
    bool wantsLayer_ = true;
    double prefetchMargin_ = 0;
    void setWindow(Window* window);
    void resizeSubviews(graphics::Size oldSize);
    void passOn(void (View::*handler)(const Event&), const Event& event);

    graphics::Rect frame_;
    graphics::Rect bounds_;
    std::uint32_t autoresizingMask_ = notSizable;
    View* superview_ = nullptr;
    Window* window_ = nullptr;
    std::vector<std::shared_ptr<View>> subviews_;
    std::shared_ptr<Layer> layer_;
    bool hidden_ = false;
    bool needsLayout_ = true;
    // Some view below this one needs layout (the ancestors of a view that needs it are marked).
    bool subtreeNeedsLayout_ = false;
    /// Marks the ancestors as holding a view that needs layout.
    void markAncestorsNeedLayout();
    std::vector<TrackingArea> trackingAreas_;
    std::uint64_t nextTrackingId_ = 0;
};

} // namespace platform::ui
