#pragma once

#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/KeyDownMonitor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The library screen's keyboard handling and quick look: while the screen shows, a local
// key-down monitor of the application opens and closes quick look with Space, closes it with
// Escape and hands the arrow keys to `onNavigate`. Every change happens in a task posted to the
// main executor, after the handler has consumed the key. Main thread only.
class LibraryQuickLookState : public platform::reactive::ObservableObject,
                              public std::enable_shared_from_this<LibraryQuickLookState> {
public:
    static std::shared_ptr<LibraryQuickLookState> make();
    ~LibraryQuickLookState();
    LibraryQuickLookState(const LibraryQuickLookState&) = delete;
    LibraryQuickLookState& operator=(const LibraryQuickLookState&) = delete;

    // The item quick look shows; none: closed.
    std::optional<LibraryItem> item() const { return item_.get(); }
    void setItem(std::optional<LibraryItem> item) { item_ = item; }
    platform::reactive::AnyPublisher<std::optional<LibraryItem>> itemPublisher() const {
        return item_.publisher();
    }
    // The id the grid scrolls to after a keyboard move.
    std::optional<std::string> scrollTargetId() const { return scrollTargetId_.get(); }
    void setScrollTargetId(std::optional<std::string> id) { scrollTargetId_ = id; }

    // The inspector's current item, the one Space opens.
    std::optional<LibraryItem> selectedItem;
    // The arrow-key move (steps -1, +1, INT64_MAX down, INT64_MIN up; whether Shift is held).
    std::function<void(std::int64_t, bool)> onNavigate;
    // True while the inspector's speed field has the keyboard focus.
    bool inspectorOwnsKeys = false;
    const std::optional<std::uint64_t>& monitor() const { return monitor_.id(); }

    // Installs the key-down monitor unless one is installed.
    void startMonitoring();
    void stopMonitoring();
    // The event to pass on, or none when it is consumed.
    std::optional<platform::ui::Event> handleKeyDown(const platform::ui::Event& event);
    void close() { item_ = std::nullopt; }

private:
    LibraryQuickLookState() = default;
    platform::reactive::Published<std::optional<LibraryItem>> item_{*this, std::nullopt};
    platform::reactive::Published<std::optional<std::string>> scrollTargetId_{*this, std::nullopt};
    platform::ui::KeyDownMonitor monitor_;
};

} // namespace marivolt
