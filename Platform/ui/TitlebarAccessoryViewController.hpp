#pragma once

// Views placed in a window's own title bar beside the toolbar area. A trailing accessory (layout
// attribute right) sits at the title bar's trailing edge (inside the window buttons when they are
// there), as wide as its view's frame; a leading one follows the window buttons. The toolbar row
// of the declarative layer keeps clear of the trailing ones. Main thread only.

#include "Platform/ui/ViewController.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class Window;

class TitlebarAccessoryViewController : public ViewController {
public:
    enum class LayoutAttribute { left, right };

    static std::shared_ptr<TitlebarAccessoryViewController> make() {
        return std::make_shared<TitlebarAccessoryViewController>();
    }

    LayoutAttribute layoutAttribute = LayoutAttribute::right;
};

/// The window's accessories in the order they were added.
std::vector<std::shared_ptr<TitlebarAccessoryViewController>>
titlebarAccessoryViewControllers(const Window& window);
/// Places the accessory's view in the window's title area (nothing when the window draws no title
/// bar of its own) and tells the window's accessory observers.
void addTitlebarAccessoryViewController(Window& window,
                                        std::shared_ptr<TitlebarAccessoryViewController> accessory);
/// Takes the accessory at `index` out; an index past the end changes nothing.
void removeTitlebarAccessoryViewController(Window& window, std::size_t index);
/// The width the trailing accessories take at the title bar's trailing edge.
double titlebarTrailingAccessoryWidth(const Window& window);
/// Runs the window's accessory observers: other content placed in the title bar (controls after
/// the window buttons) moved, and the toolbar's row keeps clear of it.
void titlebarContentDidChange(const Window& window);
/// `observer` runs after an accessory of the window was added or removed, or after
/// `titlebarContentDidChange`; the id removes it.
std::uint64_t addTitlebarAccessoriesObserver(const Window& window, std::function<void()> observer);
void removeTitlebarAccessoriesObserver(const Window& window, std::uint64_t id);

} // namespace platform::ui
