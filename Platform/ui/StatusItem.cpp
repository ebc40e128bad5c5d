/*
 * Wraps a Qt tray icon whose activations and direct calls both end in performClick. That calls the
 * owner's handler first and then, for a right click or a control-click, pops up the menu held
 * here, not one attached to the icon. The requested visibility and the tooltip are stored apart
 * from the icon, so they can be read back without a status area.
 */
#include "Platform/ui/StatusItem.hpp"

#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/QtConversions.hpp"

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace platform::ui {

StatusItem::StatusItem() : tray_(std::make_unique<QSystemTrayIcon>()) {
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         switch (reason) {
                         case QSystemTrayIcon::Trigger:
                             performClick(Click::left);
                             break;
                         case QSystemTrayIcon::MiddleClick:
                             performClick(Click::middle);
                             break;
                         case QSystemTrayIcon::Context:
                             performClick(Click::right);
                             break;
                         default:
                             break;
                         }
                     });
    // Without a status area the icon is not shown while visible_ stays true; a later
    // setVisible(true) checks again.
    if (isStatusAreaAvailable()) {
        tray_->show();
    }
}

StatusItem::~StatusItem() {
    tray_->hide();
}

bool StatusItem::isStatusAreaAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::setImage(const graphics::Image& image) {
    tray_->setIcon(QIcon(QPixmap::fromImage(qt::wrap(image).copy())));
}

void StatusItem::setToolTip(const std::string& text) {
    toolTip_ = text;
    tray_->setToolTip(QString::fromStdString(text));
}

void StatusItem::setVisible(bool visible) {
    visible_ = visible;
    tray_->setVisible(visible && isStatusAreaAvailable());
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
    menu_ = std::move(menu);
    // The menu is shown from performClick so its owner can rebuild it first.
    tray_->setContextMenu(nullptr);
}

// menu_ is read after onClick returns, so a menu set by the handler opens on the same click. A
// middle click never opens it.
void StatusItem::performClick(Click click, std::uint64_t modifierFlags) {
    if (onClick) {
        onClick(click, modifierFlags);
    }
    bool wantsMenu =
        click == Click::right || (click == Click::left && (modifierFlags & ModifierFlags::control));
    if (wantsMenu && menu_) {
        auto geometry = tray_->geometry();
        // QRect's bottom is y + height - 1: an icon at y 0 and 24 high opens the menu at y 23.
        menu_->popUp({double(geometry.x()), double(geometry.bottom())}, nullptr);
    }
}

graphics::Rect StatusItem::buttonFrame() const {
    auto g = tray_->geometry();
    return {double(g.x()), double(g.y()), double(g.width()), double(g.height())};
}

} // namespace platform::ui
