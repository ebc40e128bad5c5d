#pragma once

#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

/// One pane of a split view: its controller, its thickness limits (points) and whether it may
/// collapse.
class SplitViewItem {
public:
    static std::shared_ptr<SplitViewItem> make(std::shared_ptr<ViewController> controller) {
        return std::make_shared<SplitViewItem>(std::move(controller));
    }
    explicit SplitViewItem(std::shared_ptr<ViewController> controller) : controller_(std::move(controller)) {}

    const std::shared_ptr<ViewController>& viewController() const { return controller_; }

    double minimumThickness = 0;
    /// Absent: no upper limit.
    std::optional<double> maximumThickness;
    bool canCollapse = false;
    bool isCollapsed = false;

private:
    std::shared_ptr<ViewController> controller_;
};

/// A split view with its panes side by side (vertical dividers of `dividerThickness()` points,
/// drawn by the view; a subclass may make them thinner, or leave them out with 0). Its layout
/// pass gives every pane its minimum, the rest in equal shares to the panes below their maximum,
/// and fills the height; a collapsed pane gets no width. It reports every pass that moved or
/// resized a pane to `didResizeSubviews`, and brackets its layout pass with `willLayout` and
/// `didLayout`.
class SplitView : public View {
public:
    /// The width of each divider between two shown panes, in points: 1 here.
    virtual double dividerThickness() const { return 1; }

    std::function<void()> willLayout;
    std::function<void()> didLayout;
    std::function<void()> didResizeSubviews;
    std::function<void(Window*)> didMoveToWindow;

    /// The panes' items in the order of the subviews.
    std::vector<std::shared_ptr<SplitViewItem>> items;

    void layout() override;
    void draw(GraphicsContext& context) override;
    void viewDidMoveToWindow() override;
    /// Places the panes as the layout pass does and reports a change.
    void adjustSubviews();
};

/// A controller of split view items: its view is a `SplitView` holding the items' views. Main
/// thread only.
class SplitViewController : public ViewController {
public:
    const std::vector<std::shared_ptr<SplitViewItem>>& splitViewItems() const { return items_; }
    void addSplitViewItem(std::shared_ptr<SplitViewItem> item);
    /// At 0 ≤ index ≤ count (clamped to the count); the item's controller becomes a child.
    void insertSplitViewItem(std::shared_ptr<SplitViewItem> item, std::size_t index);
    void removeSplitViewItem(const std::shared_ptr<SplitViewItem>& item);
    /// The split view (loads the view).
    SplitView& splitView();

protected:
    void loadView() override;
    /// Around the view's layout pass; the default does nothing.
    virtual void viewWillLayout() {}
    virtual void viewDidLayout() {}
    /// When the view entered a window.
    virtual void viewDidAppear() {}
    /// After a layout pass or an adjustment moved or resized a pane; the default does nothing.
    virtual void splitViewDidResizeSubviews() {}

private:
    std::vector<std::shared_ptr<SplitViewItem>> items_;
};

} // namespace platform::ui
