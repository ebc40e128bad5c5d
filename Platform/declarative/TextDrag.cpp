/*
 * Turns mouse events on one group view into a text drag session, and the session's callbacks on
 * another into binding writes and a drop closure. Each node owns its group view and puts itself in
 * the view's `node`; the view goes through the node to reach the closures in its current value. On
 * a source, the press records the start, the first move far enough opens the session, later moves
 * feed it and the release ends it.
 */
#include "Platform/declarative/TextDrag.hpp"

#include "Platform/declarative/Nodes.hpp"
#include "Platform/ui/TextDragging.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>

namespace platform::declarative {

namespace {

class TextDragSourceGroupView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
    // Set in the node's constructor and cleared in its destructor: the view is held by shared_ptr
    // and may outlive the node, so it is checked before use.
    TextDragSourceNode* node = nullptr;
    void mouseDown(const ui::Event& e) override;
    void mouseDragged(const ui::Event& e) override;
    void mouseUp(const ui::Event& e) override;

    Point start{0, 0};
    bool pressed = false;
    bool dragging = false;
};

class TextDropGroupView final : public ui::TextDropTargetView {
public:
    TextDropNode* node = nullptr;
    void textDragEntered(const std::string& payload) override;
    void textDragExited() override;
    bool performTextDrop(const std::string& payload) override;
};

} // namespace

// Both nodes draw a group view of their own around their content.
template <class V, class GroupView> class TextDragGroupNode : public SingleChildNode<V> {
public:
    explicit TextDragGroupNode(ViewGraph& graph)
        : SingleChildNode<V>(graph), view_(std::make_shared<GroupView>()) {}
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override {
        if (first) {
            this->mountDrawnView();
        }
        SingleChildNode<V>::updated(first);
    }
    // The child is placed in this view's own coordinates, so its frame starts at 0, 0 and the host
    // origin takes up the offset: with host origin 100, 200 and frame origin 30, 40 the child gets
    // 130, 240.
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (this->child_) {
            this->child_->place(
                Rect(0, 0, frame.size.width, frame.size.height),
                PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                this->placementProposal());
        }
    }
    std::shared_ptr<GroupView> view_;
};

class TextDragSourceNode final : public TextDragGroupNode<TextDragSourceView, TextDragSourceGroupView> {
public:
    explicit TextDragSourceNode(ViewGraph& graph) : TextDragGroupNode(graph) { view_->node = this; }
    ~TextDragSourceNode() override { view_->node = nullptr; }
    std::string payload() const { return value().payload ? value().payload() : std::string(); }
};

class TextDropNode final : public TextDragGroupNode<TextDropView, TextDropGroupView> {
public:
    explicit TextDropNode(ViewGraph& graph) : TextDragGroupNode(graph) { view_->node = this; }
    ~TextDropNode() override { view_->node = nullptr; }
    void setTargeted(bool targeted) {
        // Written only on a change, so repeated calls with the same value don't set the binding
        // again.
        if (value().isTargeted && value().isTargeted->get() != targeted) {
            value().isTargeted->set(targeted);
        }
    }
    bool perform(const std::string& payload) {
        if (!value().perform) {
            return false;
        }
        // Run from a local copy, so the closure stays alive even if it leads to this node's value
        // being replaced or the node destroyed.
        auto run = value().perform;
        return run(payload);
    }
};

namespace {

void TextDragSourceGroupView::mouseDown(const ui::Event& e) {
    start = e.locationInWindow;
    pressed = true;
    dragging = false;
    ui::View::mouseDown(e);
}

void TextDragSourceGroupView::mouseDragged(const ui::Event& e) {
    // A move of 2 across and 3 down is about 3.6 and stays a press; 3 and 4 make 5 and start the
    // drag. `dragging` is set first, so the payload closure runs once per drag.
    if (pressed && !dragging && node && window() &&
        std::hypot(e.locationInWindow.x - start.x, e.locationInWindow.y - start.y) >= textDragThreshold) {
        dragging = true;
        ui::TextDragSession::begin(*window(), node->payload());
    }
    // Not an else: the move that starts the drag also gives the session its first position.
    if (dragging) {
        ui::TextDragSession::moved(e.locationInWindow);
        return;
    }
    ui::View::mouseDragged(e);
}

void TextDragSourceGroupView::mouseUp(const ui::Event& e) {
    pressed = false;
    if (dragging) {
        // Cleared before the drop is handed on, and no member is read after it.
        dragging = false;
        ui::TextDragSession::dropped(e.locationInWindow);
        return;
    }
    ui::View::mouseUp(e);
}

void TextDropGroupView::textDragEntered(const std::string&) {
    if (node) {
        node->setTargeted(true);
    }
}

void TextDropGroupView::textDragExited() {
    if (node) {
        node->setTargeted(false);
    }
}

bool TextDropGroupView::performTextDrop(const std::string& payload) {
    return node && node->perform(payload);
}

} // namespace

AnyView onDrag(AnyView content, std::function<std::string()> payload) {
    TextDragSourceView v;
    v.content = std::move(content);
    v.payload = std::move(payload);
    return v;
}

AnyView onTextDrop(AnyView content, std::optional<Binding<bool>> isTargeted,
                   std::function<bool(const std::string&)> perform) {
    TextDropView v;
    v.content = std::move(content);
    v.isTargeted = std::move(isTargeted);
    v.perform = std::move(perform);
    return v;
}

} // namespace platform::declarative
