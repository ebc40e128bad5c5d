#pragma once

#include "Platform/graphics/Geometry.hpp"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;
class Window;

/// Owns one view (made on first use by loadView()), a title and a preferred content size, and
/// a list of child controllers. It can present another controller as a sheet of its view's
/// window and dismiss it again. Held by std::shared_ptr; main thread only.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    static std::shared_ptr<ViewController> make() { return std::make_shared<ViewController>(); }
    ViewController() = default;
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    /// The view, loaded first when it is not (loadView(), then viewDidLoad()).
    const std::shared_ptr<View>& view();
    void setView(std::shared_ptr<View> view);
    bool isViewLoaded() const { return view_ != nullptr; }
    void loadViewIfNeeded() { (void)view(); }

    std::string title;
    /// The size the controller's content wants; presenting it as a sheet uses it.
    graphics::Size preferredContentSize{0, 0};

    // Children.
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    std::shared_ptr<ViewController> parent() const { return parent_.lock(); }
    /// Adds `child` at the end (taking it from another parent first). Its view is not added.
    void addChild(const std::shared_ptr<ViewController>& child);
    void insertChild(const std::shared_ptr<ViewController>& child, std::size_t index);
    void removeChild(std::size_t index);
    /// Leaves the parent's children; the view stays where it is.
    void removeFromParent();

    // Sheets.
    /// Presents `controller` as a sheet of this controller's view's window: a titled window of
    /// the controller's preferred content size (its view's fitting size when that is zero) with
    /// the controller's view as content. False (nothing done) without a window, or when the
    /// controller is presented already.
    bool presentAsSheet(const std::shared_ptr<ViewController>& controller);
    /// Ends the sheet of a controller this one presented, on the next turn of the main executor
    /// (as an animated dismissal ends); false for any other.
    bool dismiss(const ViewController& controller);
    /// Dismisses this controller when it is presented.
    void dismiss();
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& presentedViewControllers() const {
        return presented_;
    }
    /// The window this controller is shown in as a sheet, while it is.
    std::shared_ptr<Window> sheetWindow() const { return sheetWindow_; }

protected:
    /// Makes the view; the default is an empty view of zero size.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    void sheetEnded(ViewController& controller);

    std::shared_ptr<View> view_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    std::vector<std::shared_ptr<ViewController>> presented_;
    std::weak_ptr<ViewController> presenting_;
    std::shared_ptr<Window> sheetWindow_;
};

} // namespace platform::ui
