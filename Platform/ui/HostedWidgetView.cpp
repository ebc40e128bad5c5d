#include "Platform/ui/HostedWidgetView.hpp"

#include "Platform/ui/Window.hpp"

#include <QPainter>
#include <QRegion>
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
    const QRect geometry(int(std::lround(r.origin.x)), int(std::lround(r.origin.y)), int(std::lround(r.size.width)),
                         int(std::lround(r.size.height)));
    widget_->setGeometry(geometry);
    // The widget is a child of the surface, above everything drawn there, so the views that clip
    // their content (a scroll view, a toolbar row cut at its room) would not cut it: it is
    // masked to the part they let show, and hidden when they show none of it.
    graphics::Rect shown = r;
    for (const View* v = superview(); v; v = v->superview()) {
        if (v->layer() && v->layer()->masksToBounds()) {
            shown = shown.intersection(v->convertRectToWindow(v->bounds()));
        }
    }
    QRect mask;
    if (!shown.isEmpty()) {
        mask = QRect(QPoint(int(std::lround(shown.origin.x)), int(std::lround(shown.origin.y))),
                     QPoint(int(std::lround(shown.maxX())) - 1, int(std::lround(shown.maxY())) - 1))
                   .intersected(geometry)
                   .translated(-geometry.topLeft());
    }
    const bool whole = mask == QRect(QPoint(0, 0), geometry.size());
    if (whole) {
        if (!widget_->mask().isEmpty()) {
            widget_->clearMask();
        }
    } else if (!mask.isEmpty() && widget_->mask() != QRegion(mask)) {
        widget_->setMask(QRegion(mask));
    }
    widget_->setVisible(!isHiddenOrHasHiddenAncestor() && !mask.isEmpty());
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
