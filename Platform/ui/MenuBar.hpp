#pragma once

// The application's main menu drawn as a menu bar: one title per top-level item of the main menu,
// in a row, each opening its submenu beneath it. A window that shows the main menu places it in
// the title bar it draws itself (Titlebar.cpp).

#include "Platform/ui/View.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace platform::ui {

class Label;
class Menu;

class MenuBarView final : public View {
public:
    /// Points between two titles, and around the row.
    static constexpr double titlePadding = 8;

    MenuBarView();
    ~MenuBarView() override;

    /// Shows the top-level items of `menu` (none: an empty bar). The titles are read now; a menu
    /// whose items change later is shown again by another call.
    void setMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    /// The width the titles take, padding included.
    double fittingWidth() const;
    /// Each title's frame in this view's points, in the menu's order.
    std::vector<graphics::Rect> titleFrames() const;
    /// Opens the submenu of the top-level item at `index` beneath its title; false when it has
    /// none. The title is highlighted while its menu is open.
    bool openMenu(std::size_t index);
    std::optional<std::size_t> openIndex() const { return open_; }
    void setDark(bool dark);
    /// Over a title bar that draws no background of its own (content shows through it), the
    /// titles stand on a translucent plate of the bar's colour, so they read over any picture.
    void setLegibilityPlate(bool plate);
    bool hasLegibilityPlate() const { return plate_; }
    /// The plate's rectangle in this view's points (empty without titles).
    graphics::Rect plateFrame() const;

    void layout() override;
    void draw(GraphicsContext& context) override;
    View* hitTest(graphics::Point pointInSuperview) override;
    void mouseDown(const Event& event) override;

private:
    std::optional<std::size_t> titleAt(graphics::Point pointInView) const;
    void restyle();

    std::shared_ptr<Menu> menu_;
    std::vector<std::shared_ptr<Label>> titles_;
    std::vector<std::size_t> itemIndexes_; // the menu item each title stands for
    std::optional<std::size_t> open_;
    bool dark_ = false;
    bool plate_ = false;
};

} // namespace platform::ui
