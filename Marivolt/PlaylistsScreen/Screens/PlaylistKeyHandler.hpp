#pragma once

// The playlist detail screen's arrow keys: a local key-down monitor, installed while the item
// list is on screen, that turns Up and Down (codes 126 and 125) into a step of -1 or +1 handed to
// `onNavigate` just after the event (on the main executor), and swallows them. Keys pass on
// unchanged while a text field (or another hosted control) has the keyboard focus, and every
// other key always does.

#include "Platform/ui/Event.hpp"
#include "Platform/ui/KeyDownMonitor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

class PlaylistKeyHandler : public std::enable_shared_from_this<PlaylistKeyHandler> {
public:
    static std::shared_ptr<PlaylistKeyHandler> make();
    // Removes an installed monitor (the list also removes it when it leaves the screen).
    ~PlaylistKeyHandler() = default;

    std::function<void(int)> onNavigate;
    const std::optional<std::uint64_t>& monitor() const { return monitor_.id(); }

    // Installs the monitor once; a second call does nothing.
    void startMonitoring();
    void stopMonitoring();

    // The monitor's answer: the event to pass on, or none when it was taken.
    std::optional<platform::ui::Event> handleKeyDown(const platform::ui::Event& event);

private:
    PlaylistKeyHandler() = default;
    platform::ui::KeyDownMonitor monitor_;
};

} // namespace marivolt
