#pragma once

// Alerts, confirmation dialogs and open panels presented by a view while a binding says so
// (through Platform/ui's dialog presenter, which tests replace), and drop targets for files and
// images.

#include "Platform/declarative/Modifiers.hpp"
#include "Platform/ui/Dragging.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Window;
}

namespace platform::declarative {

/// A button of an alert or a confirmation dialog.
struct AlertButton {
    enum class Role { none, cancel, destructive };
    std::string title;
    Role role = Role::none;
    std::function<void()> action;
};

class DialogNode;
struct DialogView : View<DialogView> {
    AnyView content;
    bool presented = false;
    std::function<void()> clear; // writes "not presented"
    /// Shows the dialog; `finished` must be called once when it ends.
    std::function<void(ui::Window* window, std::function<void()> finished)> show;
    using NodeType = DialogNode;
};

/// While `isPresented` is true an alert with `title`, `message` and the buttons (an "OK" button
/// when none is given) shows over the view's window; a button runs its action and writes false.
AnyView alert(AnyView content, std::string title, Binding<bool> isPresented,
              std::vector<AlertButton> actions = {}, std::string message = {});
/// The same as a confirmation: informational, the destructive buttons first, a "Cancel" button
/// added last when none has the cancel role.
AnyView confirmationDialog(AnyView content, std::string title, Binding<bool> isPresented,
                           std::vector<AlertButton> actions, std::string message = {});
/// While `isPresented` is true an open panel for files with the given extensions (any when
/// empty) shows; the chosen paths reach `onCompletion` (nothing is called when it is cancelled).
AnyView fileImporter(AnyView content, Binding<bool> isPresented, std::vector<std::string> allowedExtensions,
                     bool allowsMultipleSelection,
                     std::function<void(const std::vector<std::filesystem::path>&)> onCompletion);

/// What was dropped, where (in the view's coordinates).
struct DropInfo {
    Point location;
    std::vector<std::filesystem::path> fileURLs;
    std::vector<graphics::Image> images;
};

class DropNode;
struct DropView : View<DropView> {
    AnyView content;
    std::vector<ui::DragType> types;
    std::optional<Binding<bool>> isTargeted;
    std::function<bool(const DropInfo&)> perform;
    using NodeType = DropNode;
};

/// The view takes drops of files or images: `isTargeted` is true while such a drag is over it,
/// `perform` gets the drop and answers whether it took it.
AnyView onDrop(AnyView content, std::vector<ui::DragType> types, std::optional<Binding<bool>> isTargeted,
               std::function<bool(const DropInfo&)> perform);

} // namespace platform::declarative
