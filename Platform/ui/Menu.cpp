#include "Platform/ui/Menu.hpp"

#include "Platform/ui/Event.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

namespace platform::ui {

Menu::Menu(std::string t) : title(std::move(t)) {}

Menu::~Menu() = default;

void Menu::fill(QMenu& menu, const std::vector<MenuItem>& list) {
    for (auto& item : list) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::sectionHeader:
            menu.addSection(QString::fromStdString(item.title));
            break;
        case MenuItem::Kind::command: {
            if (item.submenu) {
                auto* sub = menu.addMenu(QString::fromStdString(item.title));
                fill(*sub, item.submenu->items);
                break;
            }
            auto* action = menu.addAction(QString::fromStdString(item.title));
            action->setEnabled(item.enabled && item.action != nullptr);
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            if (!item.keyEquivalent.empty()) {
                QString key = QString::fromStdString(item.keyEquivalent).toUpper();
                if (item.keyEquivalentModifiers & ModifierFlags::command ||
                    item.keyEquivalentModifiers == 0) {
                    key = "Ctrl+" + key;
                }
                action->setShortcut(QKeySequence(key));
            }
            auto run = item.action;
            QObject::connect(action, &QAction::triggered, action, [run] {
                if (run)
                    run();
            });
            break;
        }
        }
    }
}

QMenu* Menu::qmenu() {
    if (!qmenu_) {
        qmenu_ = std::make_unique<QMenu>();
        QObject::connect(qmenu_.get(), &QMenu::aboutToShow, qmenu_.get(), [this] {
            // The items may change in menuWillOpen: rebuild from them.
            if (menuWillOpen)
                menuWillOpen();
            qmenu_->clear();
            fill(*qmenu_, items);
        });
        QObject::connect(qmenu_.get(), &QMenu::aboutToHide, qmenu_.get(), [this] {
            if (menuDidClose)
                menuDidClose();
        });
    }
    qmenu_->clear();
    qmenu_->setTitle(QString::fromStdString(title));
    fill(*qmenu_, items);
    return qmenu_.get();
}

void Menu::popUp(graphics::Point location, const View* view) {
    auto* menu = qmenu();
    QPoint global(int(location.x), int(location.y));
    if (view && view->window()) {
        auto p = view->convertPointToWindow(location);
        global = view->window()->surface()->mapToGlobal(QPoint(int(p.x), int(p.y)));
    }
    menu->popup(global);
}

bool Menu::isOpen() const {
    return qmenu_ && qmenu_->isVisible();
}

void Menu::cancelTracking() {
    if (qmenu_) {
        qmenu_->hide();
    }
}

bool Menu::performActionForItem(std::size_t index) {
    if (index >= items.size()) {
        return false;
    }
    auto& item = items[index];
    if (item.kind != MenuItem::Kind::command || !item.enabled || !item.action) {
        return false;
    }
    auto run = item.action;
    run();
    return true;
}

namespace {

std::uint64_t keyModifiers(std::uint64_t flags) {
    return flags &
           (ModifierFlags::shift | ModifierFlags::control | ModifierFlags::option | ModifierFlags::command);
}

bool matches(const MenuItem& item, const Event& event) {
    if (item.keyEquivalent.size() != 1) {
        return false;
    }
    const char c = item.keyEquivalent[0];
    const int qtKey = (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
    if (keyCodeForQtKey(qtKey) != event.keyCode || event.keyCode == KeyCode::unknown) {
        return false;
    }
    const auto wanted =
        item.keyEquivalentModifiers == 0 ? ModifierFlags::command : keyModifiers(item.keyEquivalentModifiers);
    return keyModifiers(event.modifierFlags) == wanted;
}

bool perform(const std::vector<MenuItem>& items, const Event& event) {
    for (const auto& item : items) {
        if (item.kind != MenuItem::Kind::command || !item.enabled) {
            continue;
        }
        if (item.submenu) {
            if (perform(item.submenu->items, event)) {
                return true;
            }
            continue;
        }
        if (item.action && matches(item, event)) {
            auto run = item.action;
            run();
            return true;
        }
    }
    return false;
}

} // namespace

bool Menu::performKeyEquivalent(const Event& event) {
    if (event.type != Event::Type::keyDown) {
        return false;
    }
    if (menuWillOpen) {
        menuWillOpen(); // the items may be made on demand
    }
    return perform(items, event);
}

} // namespace platform::ui
