/*
 * Shows dialogs while a boolean binding is true, and makes views into drop targets, each through a
 * node around one content view. The dialog functions build a DialogView whose `show` closure holds
 * its own copies of the request and the callbacks. DialogNode runs that closure from an event
 * queued on the graph, and the `finished` callback it hands over leads back to the binding. Alerts
 * and open panels both call `finished` before the caller's own callback. For drops, DropGroupView
 * receives the drag calls and forwards them to DropNode, which holds the current closures and
 * binding.
 */
#include "Platform/declarative/Dialogs.hpp"

#include "Platform/declarative/Nodes.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Window.hpp"

namespace platform::declarative {

/// Shows its dialog after the update in which the binding became true.
class DialogNode final : public SingleChildNode<DialogView> {
public:
    explicit DialogNode(ViewGraph& graph) : SingleChildNode(graph) {}
    // The queued event and the dialog's end callback capture a bare `this`, so both test this flag
    // first: a node that goes while its event waits or its dialog is open is not touched.
    ~DialogNode() override { *alive_ = false; }

protected:
    void updated(bool first) override {
        SingleChildNode::updated(first);
        // `queued_` covers the time from this update to the event and `showing_` the time the
        // dialog is open, so further updates with the binding still true do not open a second
        // dialog.
        if (value().presented && !showing_ && !queued_) {
            queued_ = true;
            std::weak_ptr<bool> alive = alive_;
            graph().enqueueEvent([this, alive] {
                if (auto a = alive.lock(); a && *a) {
                    queued_ = false;
                    present();
                }
            });
        }
    }

private:
    void present() {
        // Tested again because a later update may have turned `presented` false while the event
        // waited.
        if (!value().presented || showing_ || !value().show) {
            return;
        }
        // Set before `show` runs: if the dialog ended within that call, setting the flag
        // afterwards would leave it true and block every later dialog of this node.
        showing_ = true;
        std::weak_ptr<bool> alive = alive_;
        value().show(graph().host().window(), [this, alive] {
            if (auto a = alive.lock(); a && *a) {
                showing_ = false;
                // value() is read as the dialog ends, not as it opened: if an update has already
                // brought `presented` to false, the binding is not written again.
                if (value().presented && value().clear) {
                    value().clear();
                }
            }
        });
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool showing_ = false;
    bool queued_ = false;
};

namespace {

AnyView dialog(AnyView content, Binding<bool> isPresented,
               std::function<void(ui::Window*, std::function<void()>)> show) {
    DialogView v;
    v.content = std::move(content);
    v.presented = isPresented.get();
    v.clear = [isPresented] { isPresented.set(false); };
    v.show = std::move(show);
    return v;
}

// Buttons are matched to actions by position alone, so `actions` must have its final order before
// it comes here.
AnyView alertLike(AnyView content, ui::AlertRequest request, Binding<bool> isPresented,
                  std::vector<AlertButton> actions) {
    for (auto& a : actions) {
        request.buttons.push_back(a.title);
    }
    return dialog(std::move(content), isPresented,
                  [request, actions](ui::Window* window, std::function<void()> finished) {
                      ui::dialogPresenter().runAlert(request, window, [actions, finished](long response) {
                          // A response of firstButton + 1 gives index 1 and runs actions[1]. A
                          // response outside the list runs no action, but the dialog still counts
                          // as finished.
                          const long index = response - ui::ModalResponse::firstButton;
                          // The binding is written before the action runs, as a button closes first.
                          finished();
                          if (index >= 0 && std::size_t(index) < actions.size() && actions[index].action) {
                              actions[index].action();
                          }
                      });
                  });
}

} // namespace

AnyView alert(AnyView content, std::string title, Binding<bool> isPresented, std::vector<AlertButton> actions,
              std::string message) {
    ui::AlertRequest request;
    request.messageText = std::move(title);
    request.informativeText = std::move(message);
    request.style = ui::Alert::Style::warning;
    if (actions.empty()) {
        // The empty action is skipped when the response arrives, so this button only closes the
        // alert.
        actions.push_back(AlertButton{"OK", AlertButton::Role::cancel, {}});
    }
    return alertLike(std::move(content), std::move(request), isPresented, std::move(actions));
}

AnyView confirmationDialog(AnyView content, std::string title, Binding<bool> isPresented,
                           std::vector<AlertButton> actions, std::string message) {
    ui::AlertRequest request;
    request.messageText = std::move(title);
    request.informativeText = std::move(message);
    request.style = ui::Alert::Style::informational;
    // Stable, so buttons keep the caller's order within each group: Keep, Cancel, Delete
    // (destructive), Archive becomes Delete, Keep, Cancel, Archive, and the rotation below then
    // gives Delete, Keep, Archive, Cancel.
    std::stable_partition(actions.begin(), actions.end(),
                          [](const AlertButton& a) { return a.role == AlertButton::Role::destructive; });
    // The cancel button closes the list.
    auto cancel = std::find_if(actions.begin(), actions.end(),
                               [](const AlertButton& a) { return a.role == AlertButton::Role::cancel; });
    if (cancel == actions.end()) {
        actions.push_back(AlertButton{"Cancel", AlertButton::Role::cancel, {}});
    } else {
        // Moves the first cancel button alone to the end; when it is already last, nothing
        // changes.
        std::rotate(cancel, cancel + 1, actions.end());
    }
    return alertLike(std::move(content), std::move(request), isPresented, std::move(actions));
}

AnyView fileImporter(AnyView content, Binding<bool> isPresented, std::vector<std::string> allowedExtensions,
                     bool allowsMultipleSelection,
                     std::function<void(const std::vector<std::filesystem::path>&)> onCompletion) {
    ui::OpenPanelRequest request;
    request.allowedExtensions = std::move(allowedExtensions);
    request.allowsMultipleSelection = allowsMultipleSelection;
    return dialog(std::move(content), isPresented,
                  [request, onCompletion](ui::Window* window, std::function<void()> finished) {
                      ui::dialogPresenter().runOpenPanel(
                          request, window,
                          [onCompletion, finished](std::vector<std::filesystem::path> paths) {
                              finished();
                              if (!paths.empty() && onCompletion) {
                                  onCompletion(paths);
                              }
                          });
                  });
}

// ---- Drops ----

namespace {

// The view is shared and may outlive its node, so `node` is cleared when the node goes; after that
// a drag is refused.
class DropGroupView final : public ui::DropTargetView {
public:
    DropNode* node = nullptr;
    bool draggingEntered(const ui::DraggingInfo& info) override;
    void draggingExited() override;
    bool performDragOperation(const ui::DraggingInfo& info) override;
};

} // namespace

class DropNode final : public SingleChildNode<DropView> {
public:
    explicit DropNode(ViewGraph& graph) : SingleChildNode(graph), view_(std::make_shared<DropGroupView>()) {
        view_->node = this;
    }
    ~DropNode() override { view_->node = nullptr; }
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

    void setTargeted(bool targeted) {
        // Written only on a change, so a repeated enter or exit does not set the binding again.
        if (value().isTargeted && value().isTargeted->get() != targeted) {
            value().isTargeted->set(targeted);
        }
    }
    bool perform(const ui::DraggingInfo& info) {
        if (!value().perform) {
            return false;
        }
        DropInfo drop;
        const auto p = view_->convertPoint(info.locationInWindow, nullptr);
        drop.location = p;
        drop.fileURLs = info.fileURLs;
        drop.images = info.images;
        // A copy is called, so the closure stays alive even if the drop handler causes this node's
        // value to be replaced.
        auto run = value().perform;
        return run(drop);
    }

protected:
    void updated(bool first) override {
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
        view_->draggedTypes = value().types;
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            // The child lives inside this node's view, so its frame starts at zero and the host
            // origin moves instead: host origin (10, 20) with a frame at (5, 8) gives the child
            // (0, 0) and a host origin of (15, 28).
            child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          placementProposal());
        }
    }

private:
    std::shared_ptr<DropGroupView> view_;
};

namespace {

bool DropGroupView::draggingEntered(const ui::DraggingInfo&) {
    if (node) {
        node->setTargeted(true);
    }
    return node != nullptr;
}

void DropGroupView::draggingExited() {
    if (node) {
        node->setTargeted(false);
    }
}

bool DropGroupView::performDragOperation(const ui::DraggingInfo& info) {
    return node && node->perform(info);
}

} // namespace

AnyView onDrop(AnyView content, std::vector<ui::DragType> types, std::optional<Binding<bool>> isTargeted,
               std::function<bool(const DropInfo&)> perform) {
    DropView v;
    v.content = std::move(content);
    v.types = std::move(types);
    v.isTargeted = std::move(isTargeted);
    v.perform = std::move(perform);
    return v;
}

} // namespace platform::declarative
