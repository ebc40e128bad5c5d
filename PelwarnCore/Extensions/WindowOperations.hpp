#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/ViewController.hpp"
#include "Platform/ui/Window.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelwarn {

// Adds `child` to `parent`'s children and its view to `container` (the parent's view by
// default), above or below `relativeTo` (the top or bottom without one), pinned to the
// container's edges. Nothing when the child's parent is `parent` already.
void embed(platform::ui::ViewController& parent, const std::shared_ptr<platform::ui::ViewController>& child,
           platform::ui::View* container = nullptr, bool above = true,
           const platform::ui::View* relativeTo = nullptr);
// Takes a child's view out of its superview, then the child out of its parent; nothing without one.
void removeFromParentIfNeeded(platform::ui::ViewController& child);

// Shows the window (ordered front when hidden) and animates its alpha to 1; nothing for a
// visible window at alpha 1. The alpha is not lowered first.
void fadeIn(platform::ui::Window& window, double duration, platform::ui::TimingFunction timing);
// Animates the alpha to 0, then orders the window out and calls `completion`. Nothing for a
// hidden window or one at alpha 0. When the alpha is not 0 as the fade ends (a fade-in raised
// it meanwhile) the window stays and the completion is never called: do not wait for it.
void fadeOut(platform::ui::Window& window, double duration, platform::ui::TimingFunction timing,
             std::function<void()> completion = {});

// A view presented as a sheet that adopts this receives the function that ends its sheet.
class SheetView {
public:
    virtual ~SheetView() = default;
    std::function<void()> dismissHandler;
};

// Presents `content` as a sheet of the window `view` is in (nothing when it is in none): a titled,
// closable window of `size` titled `title` (empty when none). A content that is a SheetView gets
// the function that ends the sheet; the function holds the sheet weakly and the presenting
// window strongly.
void presentSheet(platform::ui::View& view, const std::shared_ptr<platform::ui::View>& content,
                  const std::optional<std::string>& title, platform::graphics::Size size);
// The same for declarative content, hosted, with the dismiss-sheet environment value set.
void presentSheet(platform::ui::View& view, platform::declarative::AnyView content,
                  const std::optional<std::string>& title, platform::graphics::Size size);

// Opens a file viewer window with `file` selected (Platform/system's Workspace); false when no
// file viewer could be asked.
bool revealInFinder(const std::filesystem::path& file);

// Runs `operation` in a task of its own (on the main executor); if it throws, logs the error
// (file "PelwarnCore/Task+Extensions", function "withErrorAlert(_:)", line 18) and shows the
// alert made from it through Platform/ui's dialog presenter. The button chosen is ignored.
platform::core::TaskHandle<void> withErrorAlert(std::function<platform::core::Task<void>()> operation);
// The alert made from an error: its localized description, recovery suggestion and recovery
// options (the system's LocalizedError supplies them; other errors give their text alone).
platform::ui::AlertRequest alertRequest(const std::exception& error);

} // namespace pelwarn
