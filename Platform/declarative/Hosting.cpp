#include "Platform/declarative/Hosting.hpp"

#include "Platform/ui/DisplayLink.hpp"

namespace platform::declarative {

HostingView::HostingView(AnyView root) {
    displayTarget_ = ui::DisplayLink::shared().addTarget([this] { updateNow(); });
    graph_ = std::make_unique<ViewGraph>(
        *this, [this] { ui::DisplayLink::shared().setNeedsDisplay(displayTarget_); });
    graph_->setRoot(std::move(root));
}

HostingView::~HostingView() {
    ui::DisplayLink::shared().removeTarget(displayTarget_);
    graph_.reset();
}

void HostingView::setRootView(AnyView root) {
    graph_->setRoot(std::move(root));
}

void HostingView::setEnvironment(EnvironmentValues environment) {
    graph_->setEnvironment(std::move(environment));
}

void HostingView::updateNow() {
    graph_->update(bounds().size);
}

Size HostingView::sizeThatFits(ProposedSize proposal) {
    return graph_->sizeThatFits(proposal);
}

graphics::Size HostingView::fittingSize() const {
    return graph_->sizeThatFits(ProposedSize::unspecified());
}

void HostingView::layout() {
    updateNow();
}

void HostingView::viewDidMoveToWindow() {
    graph_->setInWindow(window() != nullptr);
}

void HostingView::frameDidChange(const graphics::Rect& oldFrame) {
    if (!(oldFrame.size == frame().size)) {
        graph_->markLayoutDirty();
    }
}

} // namespace platform::declarative
