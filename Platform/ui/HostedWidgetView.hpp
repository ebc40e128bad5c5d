#pragma once

#include "Platform/ui/View.hpp"

#include <memory>
#include <vector>

class QWidget;

namespace platform::ui {

/// A view that hosts a Qt widget for a control that needs native behaviour (real text input,
/// keyboard focus, accessibility). In a window the widget is a child of the window's surface,
/// kept on the view's rectangle and shown while the view is; rendered to an image, the view
/// draws the widget in place.
class HostedWidgetView : public View {
public:
    bool hasLiveContent() const override { return true; } // the widget paints itself
    ~HostedWidgetView() override;

    QWidget* widget() const { return widget_.get(); }
    /// Moves the widget onto the view's current rectangle in its window.
    void syncWidget();
    /// Every hosted widget view alive, in the order they were made (main thread).
    static const std::vector<HostedWidgetView*>& liveViews();

    graphics::Size intrinsicContentSize() const override;
    void draw(GraphicsContext& context) override;
    void viewDidMoveToWindow() override;
    void frameDidChange(const graphics::Rect& oldFrame) override;

protected:
    explicit HostedWidgetView(std::unique_ptr<QWidget> widget);

private:
    std::unique_ptr<QWidget> widget_;
};

} // namespace platform::ui
