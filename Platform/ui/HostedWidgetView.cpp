#include "Platform/ui/HostedWidgetView.hpp"

#include "Platform/ui/Window.hpp"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
std::vector<HostedWidgetView*>& registry() {
    static std::vector<HostedWidgetView*> views;
    return views;
}
} // namespace

const std::vector<HostedWidgetView*>& HostedWidgetView::liveViews() {
    return registry();
}

HostedWidgetView::HostedWidgetView(std::unique_ptr<QWidget> widget) : widget_(std::move(widget)) {
    registry().push_back(this);
    widget_->hide();
    auto hint = widget_->sizeHint();
    setFrameSize({double(std::max(hint.width(), 1)), double(std::max(hint.height(), 1))});
}

HostedWidgetView::~HostedWidgetView() {
    std::erase(registry(), this);
    // The surface does not own the widget: take it off before it is deleted here.
    if (widget_) {
        widget_->hide();
        widget_->setParent(nullptr);
    }
}

graphics::Size HostedWidgetView::intrinsicContentSize() const {
    auto hint = widget_->sizeHint();
    return {double(hint.width()), double(hint.height())};
}

void HostedWidgetView::syncWidget() {
    auto* win = window();
    QWidget* surface = win ? win->surface() : nullptr;
    if (!surface) {
        widget_->hide();
        if (widget_->parentWidget()) {
            widget_->setParent(nullptr);
        }
        return;
    }
    if (widget_->parentWidget() != surface) {
        widget_->setParent(surface);
    }
    auto r = convertRectToWindow(bounds());
    widget_->setGeometry(int(std::lround(r.origin.x)), int(std::lround(r.origin.y)),
                         int(std::lround(r.size.width)), int(std::lround(r.size.height)));
    widget_->setVisible(!isHiddenOrHasHiddenAncestor());
}

void HostedWidgetView::viewDidMoveToWindow() {
    syncWidget();
}

void HostedWidgetView::frameDidChange(const graphics::Rect&) {
    syncWidget();
}

void HostedWidgetView::draw(GraphicsContext& context) {
    if (!context.drawsHostedWidgets) {
        return;
    }
    auto b = bounds();
    widget_->resize(int(std::lround(b.width())), int(std::lround(b.height())));
    widget_->ensurePolished();
    auto& painter = context.painter();
    widget_->render(&painter, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
}

} // namespace platform::ui
