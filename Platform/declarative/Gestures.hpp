#pragma once

// Pointer input of declarative views: taps with a count, drags past a minimum distance, and
// hover (resolved again after every update, so content moving under a resting pointer hovers).

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Event.hpp"

namespace platform::declarative {

/// A drag in progress or ended, in the coordinates of the view that has the gesture (or of
/// the root for `CoordinateSpaceKind::global`).
struct DragValue {
    Point startLocation;
    Point location;
    Size translation;
};

struct DragGesture {
    double minimumDistance = 10;
    CoordinateSpaceKind coordinateSpace = CoordinateSpaceKind::local;
    std::function<void(const DragValue&)> changed = {};
    std::function<void(const DragValue&)> ended = {};

    DragGesture onChanged(std::function<void(const DragValue&)> action) const;
    DragGesture onEnded(std::function<void(const DragValue&)> action) const;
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
    int tapCount = 0; // 0: no tap gesture
    std::function<void()> tap;
    std::optional<DragGesture> drag;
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
AnyView gesture(AnyView content, DragGesture drag);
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

protected:
    void updated(bool first) override;
    void doPlace(const Rect& frame, const PlaceContext& c) override;

private:
    Point locate(const ui::Event& e) const;
    DragValue dragValue(Point at) const;
    std::shared_ptr<ui::View> view_;
    std::optional<Point> start_; // in the root's coordinates
    bool dragging_ = false;
    bool tapFailed_ = false;
};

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
