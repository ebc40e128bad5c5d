/*
 * Computes the area left below the window's own titlebar, with sizes clamped at zero.
 */
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>

namespace platform::ui {

graphics::Rect Window::contentLayoutRect() const {
    const graphics::Size size = contentView_ ? contentView_->frame().size : frame().size;
    // With height 20 and a titlebar of 30, top is 20 and the remaining height 0.
    const double top = std::min(ownTitlebarHeight(), std::max(size.height, 0.0));
    return graphics::Rect(0, top, std::max(size.width, 0.0), std::max(size.height - top, 0.0));
}

} // namespace platform::ui
