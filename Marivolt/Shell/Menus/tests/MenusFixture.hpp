#pragma once

// What the menu tests share: a dialog presenter that records what it is asked and answers at
// once, and the built menus read back as rows of text.

#include "Marivolt/Shell/Menus/MenuManager.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::testing {

using Rows = std::vector<std::string>;

// Alerts are answered with their first button, open panels with `choice` (nothing: cancelled).
class AnsweringPresenter final : public platform::ui::DialogPresenter {
public:
    void runAlert(const platform::ui::AlertRequest& request, platform::ui::Window*,
                  std::function<void(long)> completion) override {
        alerts.push_back(request);
        completion(platform::ui::ModalResponse::firstButton);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest& request, platform::ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override {
        panels.push_back(request);
        completion(choice);
    }
    std::vector<platform::ui::AlertRequest> alerts;
    std::vector<platform::ui::OpenPanelRequest> panels;
    std::vector<std::filesystem::path> choice;
};

// Installs a presenter for the scope.
class PresenterScope {
public:
    PresenterScope() { platform::ui::setDialogPresenter(presenter); }
    ~PresenterScope() { platform::ui::setDialogPresenter(nullptr); }
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
};

// One row per item of the menu's submenus: "<menu> | <title> | <shortcut as the Qt menu shows
// it> | <action> | <target>", a separator as "<menu> | -", a disabled item marked, a submenu
// holder with its submenu's title and size.
inline Rows menuRows(platform::ui::Menu& mainMenu) {
    Rows rows;
    for (auto& top : mainMenu.items) {
        if (!top.submenu) {
            rows.push_back("? " + top.title);
            continue;
        }
        auto& menu = *top.submenu;
        const auto actions = menu.qmenu()->actions();
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            const auto& item = menu.items[i];
            std::string row = top.title + " | ";
            if (item.kind == platform::ui::MenuItem::Kind::separator) {
                rows.push_back(row + "-");
                continue;
            }
            row += item.title;
            if (item.submenu) {
                rows.push_back(row + " > " + item.submenu->title + " (" +
                               std::to_string(item.submenu->items.size()) + " items)");
                continue;
            }
            const std::string shortcut =
                i < std::size_t(actions.size()) ? actions[int(i)]->shortcut().toString().toStdString() : "?";
            row += " | " + shortcut;
            if (const auto* command = menuCommand(item))
                row += " | " + command->action + " | " + command->target;
            if (!item.enabled)
                row += " | disabled";
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace marivolt::testing
