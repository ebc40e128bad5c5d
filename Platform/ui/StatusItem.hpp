#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QSystemTrayIcon;

namespace platform::ui {

class Menu;

/// An item in the desktop's status area (the system tray): an icon with a tooltip, clicks, and an
/// optional menu shown on a right click. Where the desktop has no status area the item keeps its
/// state and shows nothing. Main thread only.
class StatusItem {
public:
    enum class Click { left, right, middle };

    StatusItem();
    ~StatusItem();
    StatusItem(const StatusItem&) = delete;
    StatusItem& operator=(const StatusItem&) = delete;

    static bool isStatusAreaAvailable();

    void setImage(const graphics::Image& image);
    std::string toolTip() const { return toolTip_; }
    /// The tooltip, and the label assistive tools read.
    void setToolTip(const std::string& text);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);

    /// Shown on a right click when set; the left click goes to onClick either way.
    void setMenu(std::shared_ptr<Menu> menu);
    std::shared_ptr<Menu> menu() const { return menu_; }
    /// Called for every click, with the modifier flags held (ModifierFlags bits): a right click
    /// or a control-click asks for the menu.
    std::function<void(Click, std::uint64_t modifierFlags)> onClick;

    /// Delivers a click as the status area would (tests and keyboard access use it).
    void performClick(Click click, std::uint64_t modifierFlags = 0);
    /// Where the item shows, in screen coordinates (empty when the status area is unknown); a
    /// panel opens under it.
    graphics::Rect buttonFrame() const;

private:
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::shared_ptr<Menu> menu_;
    std::string toolTip_;
    bool visible_ = true;
};

} // namespace platform::ui
