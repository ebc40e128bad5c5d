/*
 * Shows sheets and popovers for views whose presented flag is set. An update only queues an event
 * on the graph; the queued sync then compares the view's value with what is on screen and opens,
 * refreshes or closes the presentation. The content lives in a HostingView of its own, whose
 * environment carries a dismiss action that closes it. Closing from elsewhere writes back through
 * clear, while closing because the flag went false does not. Callbacks that may run later hold a
 * weak pointer to alive_, which the destructors set to false.
 */
#include "Platform/declarative/Presentation.hpp"

#include "Platform/declarative/Hosting.hpp"
#include "Platform/declarative/Nodes.hpp"
#include "Platform/ui/Window.hpp"

namespace platform::declarative {

// Both sides are replaced together: a fitting size of 250 x 0 gives 400 x 300, not 250 x 300.
graphics::Size sheetSize(graphics::Size fitting) {
    if (fitting.width > 0 && fitting.height > 0) {
        return fitting;
    }
    return {400, 300};
}

/// Presents its view's sheet on the host's window, after the update that asked for it.
class SheetNode final : public SingleChildNode<SheetView> {
public:
    explicit SheetNode(ViewGraph& graph) : SingleChildNode(graph) {}
    // With alive_ false, the handler given to beginSheet and a sync still queued do nothing, so
    // ending the sheet here runs neither clear nor onDismiss.
    ~SheetNode() override {
        *alive_ = false;
        if (sheet_) {
            // The view went: its sheet goes with it, telling nobody.
            auto sheet = std::move(sheet_);
            if (auto parent = sheet->sheetParent()) {
                parent->endSheet(*sheet);
            }
        }
    }

protected:
    void updated(bool first) override {
        SingleChildNode::updated(first);
        scheduleSync();
    }
    void windowChanged(bool inWindow) override {
        if (inWindow && value().presented && !sheet_) {
            scheduleSync(); // it was waiting for a window
            graph().setNeedsUpdate();
        }
    }

private:
    void scheduleSync() {
        // Several updates before the event runs share one sync, which reads the value as it stands
        // then.
        if (syncQueued_) {
            return;
        }
        syncQueued_ = true;
        std::weak_ptr<bool> alive = alive_;
        graph().enqueueEvent([this, alive] {
            if (auto a = alive.lock(); a && *a) {
                // Reset before sync, so that an update caused by the sync can queue another.
                syncQueued_ = false;
                sync();
            }
        });
    }

    void sync() {
        const auto& v = value();
        if (!v.presented) {
            end();
            return;
        }
        // Another id ends the old sheet, onDismiss included, and leaves sheet_ empty, so the new
        // one is presented in the same pass. With the same id the window stays and only its root
        // view is replaced.
        if (sheet_ && !(shownId_ == v.presentedId)) {
            end();
        }
        if (!sheet_) {
            present();
        } else if (hosting_) {
            hosting_->setRootView(v.sheet());
        }
    }

    void present() {
        auto* window = graph().host().window();
        if (!window) {
            return; // tried again once the host is placed in a window
        }
        auto parent = window->shared_from_this();
        const auto& v = value();
        hosting_ = std::make_shared<HostingView>();
        auto environment = this->environment();
        std::weak_ptr<bool> alive = alive_;
        DismissAction action;
        // sheet_ is left for the handler given to beginSheet to clear: it leads to sheetEnded,
        // which also writes the binding.
        action.action = [this, alive] {
            if (auto a = alive.lock(); a && *a && sheet_) {
                if (auto p = sheet_->sheetParent()) {
                    p->endSheet(*sheet_);
                }
            }
        };
        environment.set<DismissKey>(action);
        // Environment and root view are set before fittingSize is asked, because the window is
        // made at the size the content reports.
        hosting_->setEnvironment(environment);
        hosting_->setRootView(v.sheet());
        const auto size = sheetSize(hosting_->fittingSize());
        auto sheet = ui::Window::make({0, 0, size.width, size.height},
                                      ui::StyleMask::titled | ui::StyleMask::closable);
        sheet->setContentView(hosting_);
        // Stored before beginSheet, as the handler knows its own sheet by comparing sheet_ with
        // shown. The raw pointer is only compared, so a handler of a sheet since replaced does
        // nothing.
        sheet_ = sheet;
        shownId_ = v.presentedId;
        ui::Window* shown = sheet.get();
        if (!parent->beginSheet(sheet, [this, alive, shown](long) {
                if (auto a = alive.lock(); a && *a && sheet_.get() == shown) {
                    sheetEnded();
                }
            })) {
            // The sheet did not begin: with both pointers empty, a later sync presents again if
            // the view still asks for it.
            sheet_.reset();
            hosting_.reset();
        }
    }

    /// Ends the sheet because the view no longer presents it: nothing is written back.
    void end() {
        if (!sheet_) {
            return;
        }
        // Moving sheet_ out first makes the handler's comparison fail, so endSheet does not reach
        // sheetEnded: clear stays uncalled and onDismiss runs once, from here.
        auto sheet = std::move(sheet_);
        hosting_.reset();
        if (auto parent = sheet->sheetParent()) {
            parent->endSheet(*sheet);
        }
        if (value().onDismiss) {
            value().onDismiss();
        }
    }

    /// The sheet ended from elsewhere (dismiss, the window): the binding hears it.
    void sheetEnded() {
        // Dropped before clear runs, so a sync that follows the binding's change finds no sheet to
        // end and onDismiss is not called a second time.
        sheet_.reset();
        hosting_.reset();
        if (value().presented && value().clear) {
            value().clear();
        }
        if (value().onDismiss) {
            value().onDismiss();
        }
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool syncQueued_ = false;
    std::shared_ptr<ui::Window> sheet_;
    std::shared_ptr<HostingView> hosting_;
    IdentityValue shownId_;
};

namespace {
// Draws nothing itself: it gives the popover a window and bounds to be anchored to.
class PopoverAnchorView final : public ui::View {
public:
    bool drawsOwnContent() const override { return false; }
};
} // namespace

/// Shows its popover anchored to its own drawn view, after the update that asked for it.
class PopoverNode final : public SingleChildNode<PopoverView> {
public:
    explicit PopoverNode(ViewGraph& graph)
        : SingleChildNode(graph), view_(std::make_shared<PopoverAnchorView>()) {}
    ~PopoverNode() override {
        *alive_ = false;
        if (popover_) {
            // The handler goes before the close, so removing the view writes nothing to the
            // binding.
            popover_->onClose = nullptr;
            popover_->close();
        }
    }
    ui::View* drawnView() override { return view_.get(); }
    bool hostsChildren() const override { return true; }

protected:
    void updated(bool first) override {
        if (first) {
            mountDrawnView();
        }
        SingleChildNode::updated(first);
        schedule();
    }
    void windowChanged(bool inWindow) override {
        if (inWindow && value().presented) {
            schedule();
            graph().setNeedsUpdate();
        }
    }
    void doPlace(const Rect& frame, const PlaceContext& c) override {
        detail::setFrameIfChanged(*view_, frame, this);
        if (child_) {
            // The child lies inside view_, so it is placed from 0, 0 and the host origin grows by
            // the frame's: 10, 20 with a frame at 5, 7 becomes 15, 27.
            child_->place(Rect(0, 0, frame.size.width, frame.size.height),
                          PlaceContext{{c.hostOrigin.x + frame.origin.x, c.hostOrigin.y + frame.origin.y}},
                          placementProposal());
        }
    }

private:
    void schedule() {
        if (queued_) {
            return;
        }
        queued_ = true;
        std::weak_ptr<bool> alive = alive_;
        graph().enqueueEvent([this, alive] {
            if (auto a = alive.lock(); a && *a) {
                queued_ = false;
                sync();
            }
        });
    }

    void sync() {
        const bool shown = popover_ && popover_->isShown();
        if (!value().presented) {
            if (shown) {
                // presented is already false here, so the test in onClose keeps clear from being
                // called.
                popover_->close();
            }
            return;
        }
        // There is nothing to anchor to yet; windowChanged schedules another sync once the view
        // enters a window.
        if (!view_->window()) {
            return;
        }
        if (!popover_) {
            popover_ = std::make_unique<ui::Popover>();
            std::weak_ptr<bool> alive = alive_;
            // Set once and kept for later showings: it reads value() as the popover closes, so it
            // calls the clear of the latest update.
            popover_->onClose = [this, alive] {
                if (auto a = alive.lock(); a && *a && value().presented && value().clear) {
                    value().clear();
                }
            };
        }
        if (!shown) {
            // Each showing gets a new hosting view; while the popover stays open, updates replace
            // only the root view.
            hosting_ = std::make_shared<HostingView>();
            auto environment = this->environment();
            std::weak_ptr<bool> alive = alive_;
            DismissAction action;
            action.action = [this, alive] {
                if (auto a = alive.lock(); a && *a && popover_) {
                    popover_->close();
                }
            };
            environment.set<DismissKey>(action);
            hosting_->setEnvironment(environment);
            hosting_->setRootView(value().popover());
            popover_->contentView = hosting_;
            popover_->contentSize = hosting_->fittingSize();
            popover_->show(view_->bounds(), *view_, value().arrowEdge);
        } else if (hosting_) {
            hosting_->setRootView(value().popover());
        }
    }

    std::shared_ptr<PopoverAnchorView> view_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool queued_ = false;
    std::unique_ptr<ui::Popover> popover_;
    std::shared_ptr<HostingView> hosting_;
};

AnyView popover(AnyView content, Binding<bool> isPresented, ui::Popover::Edge arrowEdge,
                std::function<AnyView()> popover) {
    PopoverView v;
    v.content = std::move(content);
    // A snapshot taken as the view is built, while clear keeps the binding itself to write to
    // later.
    v.presented = isPresented.get();
    v.clear = [isPresented] { isPresented.set(false); };
    v.popover = std::move(popover);
    v.arrowEdge = arrowEdge;
    return v;
}

// Wraps the view where SheetNode is a complete type; the header, whose item template calls this,
// only declares it.
AnyView makeSheetView(SheetView view) {
    return AnyView(std::move(view));
}

AnyView sheet(AnyView content, Binding<bool> isPresented, std::function<AnyView()> sheet,
              std::function<void()> onDismiss) {
    SheetView v;
    v.content = std::move(content);
    // presentedId keeps its default, so an open sheet is refreshed in place and not replaced for a
    // new id.
    v.presented = isPresented.get();
    v.clear = [isPresented] { isPresented.set(false); };
    v.sheet = std::move(sheet);
    v.onDismiss = std::move(onDismiss);
    return makeSheetView(std::move(v));
}

} // namespace platform::declarative
