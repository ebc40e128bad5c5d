/*
 * Turns a press, drag and release over stacked rows into one onMove call. The group view converts
 * mouse events to its own coordinates and passes them to the node, which remembers the pressed
 * row's index, waits for the drag threshold and works out the destination on release. Rows are not
 * moved here while the drag goes on; the new order has to come from onMove's receiver.
 */
#include "Platform/declarative/Reorder.hpp"

#include "Platform/declarative/Containers.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/ui/View.hpp"

#include <cmath>

namespace platform::declarative {

namespace {

class ReorderGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    ReorderNode* node = nullptr;
    void mouseDown(const ui::Event& e) override;
    void mouseDragged(const ui::Event& e) override;
    void mouseUp(const ui::Event& e) override;
};

} // namespace

class ReorderNode final : public SingleChildNode<ReorderView> {
public:
    explicit ReorderNode(ViewGraph& graph)
        : SingleChildNode(graph), view_(std::make_shared<ReorderGroupView>()) {
        view_->node = this;
    }
    // The view is shared and may outlive the node, so its raw pointer is cleared; the mouse
    // handlers test it before use.
    ~ReorderNode() override { view_->node = nullptr; }
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

    /// The rows' frames, in the group view's coordinates.
    std::vector<Node*> rows() {
        std::vector<Node*> out;
        // The child is the stack, and its children are the rows; their order gives the indices
        // that onMove receives.
        if (child_) {
            child_->forEachChild([&](Node& row) { out.push_back(&row); });
        }
        return out;
    }

    void press(Point at) {
        dragging_ = false;
        // A press between rows leaves from_ empty, and the drag and release that follow then do
        // nothing.
        from_.reset();
        start_ = at;
        auto list = rows();
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i]->frame().contains(at)) {
                from_ = i;
            }
        }
    }

    void drag(Point at) {
        if (!from_) {
            return;
        }
        const double dy = at.y - start_.y;
        // The straight distance counts: 3 across and 3 down is about 4.24 and starts a drag, 2 and
        // 3 is about 3.6 and does not. Once started, moving back near the start does not undo it.
        if (!dragging_ && std::hypot(at.x - start_.x, dy) < reorderDragThreshold) {
            return;
        }
        dragging_ = true;
    }

    void release(Point at) {
        auto list = rows();
        // The rows are read anew and may be fewer than at the press, so the index is checked
        // before use.
        if (!dragging_ || !from_ || *from_ >= list.size()) {
            from_.reset();
            return;
        }
        // The place is before the first row (other than the dragged one) whose middle lies below
        // the pointer.
        std::size_t destination = list.size();
        // With three rows 20 high and no spacing, the middles lie at 10, 30 and 50. Row 0 released
        // at 35 passes row 1 and gets destination 2, so it lands between rows 1 and 2. Below every
        // middle the destination stays list.size(), the end.
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i != *from_ && list[i]->frame().midY() > at.y) {
                destination = i;
                break;
            }
        }
        const std::size_t from = *from_;
        from_.reset();
        dragging_ = false;
        // Going before the row that already follows it changes nothing: row 0 released at 5 gets
        // destination 1.
        if (destination == from || destination == from + 1) {
            return;
        }
        if (value().onMove) {
            // Called through a copy, which stays valid if the move leads to an update that
            // replaces this node's value.
            auto move = value().onMove;
            move({from}, destination);
        }
    }

protected:
    void updated(bool first) override {
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            // Placed from 0, 0 so that the rows' frames and the converted pointer positions share
            // one coordinate space.
            child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          placementProposal());
        }
    }

private:
    std::shared_ptr<ReorderGroupView> view_;
    std::optional<std::size_t> from_;
    Point start_{0, 0};
    bool dragging_ = false;
};

namespace {

// The null view stands for the window's coordinates, which the event's location is given in.
Point local(const ui::View& v, const ui::Event& e) {
    return v.convertPoint(e.locationInWindow, nullptr);
}

void ReorderGroupView::mouseDown(const ui::Event& e) {
    if (node) {
        node->press(local(*this, e));
    }
    ui::View::mouseDown(e);
}

void ReorderGroupView::mouseDragged(const ui::Event& e) {
    if (node) {
        node->drag(local(*this, e));
    }
    ui::View::mouseDragged(e);
}

void ReorderGroupView::mouseUp(const ui::Event& e) {
    if (node) {
        node->release(local(*this, e));
    }
    ui::View::mouseUp(e);
}

} // namespace

AnyView movableRows(std::vector<AnyView> rows, double spacing,
                    std::function<void(const std::vector<std::size_t>&, std::size_t)> onMove) {
    ReorderView v;
    v.content = VStack(HorizontalAlignment::center, spacing, std::move(rows));
    v.onMove = std::move(onMove);
    return v;
}

} // namespace platform::declarative
