#pragma once

// Pointer input of declarative views: taps with a count, drags past a minimum distance,
// magnification, their composition (simultaneous, exclusive, high priority), and hover
// (resolved again after every update, so content moving under a resting pointer hovers).

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Event.hpp"

namespace platform::declarative {

/// A drag in progress or ended, in the coordinates of the view that has the gesture, of the
/// root for `CoordinateSpaceKind::global`, or of the nearest enclosing `coordinateSpace(name)`
/// for `CoordinateSpaceKind::named` (the root's when there is none).
struct DragValue {
    Point startLocation;
    Point location;
    Size translation;
};

struct DragGesture {
    double minimumDistance = 10;
    CoordinateSpaceKind coordinateSpace = CoordinateSpaceKind::local;
    std::string coordinateSpaceName = {}; // for CoordinateSpaceKind::named
    std::function<void(const DragValue&)> changed = {};
    std::function<void(const DragValue&)> ended = {};

    DragGesture onChanged(std::function<void(const DragValue&)> action) const;
    DragGesture onEnded(std::function<void(const DragValue&)> action) const;
};

/// A tap of `count` clicks.
struct TapGesture {
    int count = 1;
    std::function<void()> ended = {};
    TapGesture onEnded(std::function<void()> action) const;
};

/// A pinch of the touchpad in progress or ended: the scale since it began (1: unchanged) and
/// where it is, in the gesture view's coordinates.
struct MagnifyValue {
    double magnification = 1;
    Point startLocation;
};

/// Magnification from the window system's zoom gesture (where it sends one).
struct MagnifyGesture {
    /// The change of scale from 1 before the gesture is recognised.
    double minimumScaleDelta = 0.01;
    std::function<void(const MagnifyValue&)> changed = {};
    std::function<void(const MagnifyValue&)> ended = {};
    MagnifyGesture onChanged(std::function<void(const MagnifyValue&)> action) const;
    MagnifyGesture onEnded(std::function<void(const MagnifyValue&)> action) const;
};

/// A gesture: one of the above, or two composed.
class AnyGesture {
public:
    enum class Kind : std::uint8_t { tap, drag, magnify, simultaneous, exclusive };
    AnyGesture(TapGesture tap);
    AnyGesture(DragGesture drag);
    AnyGesture(MagnifyGesture magnify);

    /// Both run, neither blocks the other.
    AnyGesture simultaneously(AnyGesture other) const;
    /// This one, or `other` when this one does not recognise (this one wins when both would).
    AnyGesture exclusively(AnyGesture other) const;

    Kind kind() const { return kind_; }
    const std::optional<TapGesture>& tap() const { return tap_; }
    const std::optional<DragGesture>& drag() const { return drag_; }
    const std::optional<MagnifyGesture>& magnify() const { return magnify_; }
    const std::vector<AnyGesture>& parts() const { return parts_; }

private:
    AnyGesture() = default;
    Kind kind_ = Kind::tap;
    std::optional<TapGesture> tap_;
    std::optional<DragGesture> drag_;
    std::optional<MagnifyGesture> magnify_;
    std::vector<AnyGesture> parts_;
};
AnyGesture SimultaneousGesture(AnyGesture first, AnyGesture second);
AnyGesture ExclusiveGesture(AnyGesture first, AnyGesture second);

/// How a view's gesture competes with the gestures of the views around it and inside it.
enum class GesturePriority : std::uint8_t {
    normal,      // the innermost recognising gesture wins
    high,        // wins over the gestures inside the view (the outermost high one first)
    simultaneous // runs alongside whichever wins
};

/// A pointer resting over a view (with its location in the view) or having left it.
struct HoverPhase {
    bool active = false;
    Point location;
};

/// How far the pointer may move between press and release for a tap to count.
inline constexpr double tapSlop = 10;

class GestureNode;
struct GestureView : View<GestureView> {
    AnyView content;
    AnyGesture gesture = TapGesture{};
    GesturePriority priority = GesturePriority::normal;
    using NodeType = GestureNode;
};

class HoverNode;
struct HoverView : View<HoverView> {
    AnyView content;
    std::function<void(bool)> hover;
    std::function<void(const HoverPhase&)> continuous;
    using NodeType = HoverNode;
};

AnyView onTapGesture(AnyView content, std::function<void()> action, int count = 1);
AnyView gesture(AnyView content, AnyGesture gesture);
AnyView highPriorityGesture(AnyView content, AnyGesture gesture);
AnyView simultaneousGesture(AnyView content, AnyGesture gesture);
AnyView onHover(AnyView content, std::function<void(bool)> action);
AnyView onContinuousHover(AnyView content, std::function<void(const HoverPhase&)> action);

class GestureNode final : public SingleChildNode<GestureView> {
public:
    explicit GestureNode(ViewGraph& graph);
    ~GestureNode() override;
    ui::View* drawnView() override;
    bool hostsChildren() const override { return true; }

    void pressed(const ui::Event& e);
    void moved(const ui::Event& e);
    void released(const ui::Event& e);
    void magnified(const ui::Event& e);

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    struct Leaf {
        const AnyGesture* gesture = nullptr;
        bool active = false; // a drag or a pinch recognised and running
        bool failed = false; // cannot recognise in this press any more
    };
    /// What the event would have the leaves do (the framework picks which may).
    using Wants = std::vector<std::pair<std::size_t, std::function<void()>>>;
    void collect(const AnyGesture& g);
    Wants allowed(const AnyGesture& g, const Wants& wants, std::size_t& next) const;
    bool anyActive(const AnyGesture& g, std::size_t& next) const;
    void offer(Wants wants, bool claims);
    Point locate(const ui::Event& e) const;
    DragValue dragValue(Point at, const DragGesture& drag) const;
    std::shared_ptr<ui::View> view_;
    std::vector<Leaf> leaves_;
    std::optional<Point> start_; // in the root's coordinates
    bool tapFailed_ = false;
    std::vector<std::size_t> starting_; // drags the event being handled would start
    double scale_ = 1;
    std::optional<Point> pinchStart_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/// Runs what the gestures of `graph` want after an event has passed all of them: the one with
/// precedence (and those running simultaneously) act, the others fail for the press.
/// HostingView calls it once an event reached it; `endOfPress` after a release.
void resolveGestures(ViewGraph& graph, bool endOfPress);
/// Drops the press state of a graph that went.
void forgetGestures(const ViewGraph* graph);

class HoverNode final : public SingleChildNode<HoverView> {
public:
    explicit HoverNode(ViewGraph& graph);
    ~HoverNode() override;
    /// The pointer is at `point` in the root's coordinates (or outside the root).
    void pointerAt(std::optional<Point> point);
    bool isHovered() const { return hovered_; }

private:
    bool hovered_ = false;
    std::optional<Point> lastLocation_;
};

/// Resolves hover for every hover view of `graph` against the pointer's last known position
/// (HostingView does this after every update and pointer move).
void resolveHover(ViewGraph& graph);
/// Records where the pointer is in the root's coordinates (nothing: it left).
void setPointer(ViewGraph& graph, std::optional<Point> point);
/// Drops what is known of the graph's pointer (its hosting view goes).
void forgetPointer(ViewGraph& graph);

} // namespace platform::declarative
