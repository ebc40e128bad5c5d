#pragma once

// The panel's page swiping: a horizontal two-finger scroll gesture over the panel's window turns
// the page once when its travel passes 36 points; vertical gestures go on to the panel's
// scrolling content. The monitor sees the application's scroll-wheel events through one local
// event monitor of Platform/ui and keeps only those its window is dispatching.
//
// Only gestures with phases page: the window system reports phases for touchpad gestures where
// it sends them (the other platform's trackpads, and Qt's touchpad scrolling on Wayland and
// through XInput 2 where the touchpad driver reports scroll phases). A mouse wheel, and X11
// without touchpad phases, sends every event with the phase none: those events pass, and the
// panel pages by its surface tiles there.
//
// Main thread only.

#include "Platform/ui/Event.hpp"
#include "Platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
class Window;
}

namespace marivolt::wallpaper {

class PageSwipeMonitor : public std::enable_shared_from_this<PageSwipeMonitor> {
public:
    enum class Axis { horizontal, vertical };
    using IsEnabled = std::function<bool()>;
    // Called with true when the gesture's travel is negative (the next page), false otherwise.
    using Turn = std::function<void(bool)>;

    static constexpr double turnDistance = 36; // points; exactly this does not turn

    static std::shared_ptr<PageSwipeMonitor> make() {
        return std::shared_ptr<PageSwipeMonitor>(new PageSwipeMonitor);
    }
    // Removes the event monitor when one is still installed.
    ~PageSwipeMonitor();

    // The window the paged content lives in (weakly held); null for none.
    void setWindow(platform::ui::Window* window);
    platform::ui::Window* window() const;

    // Removes an installed monitor first, then installs one for scroll-wheel events. The
    // handler holds this monitor weakly (every event passes once it has gone) and the closures
    // strongly.
    void install(IsEnabled isEnabled, Turn turn);
    void remove();
    bool isInstalled() const { return token_.has_value(); }

    // The decision for one event: the event to pass it on, or none when it was used for paging.
    std::optional<platform::ui::Event> handle(const platform::ui::Event& event, const IsEnabled& isEnabled,
                                              const Turn& turn);
    // The event's window (the one dispatching it) is this monitor's window.
    bool isMonitoredWindow(const platform::ui::Event& event) const;

    std::optional<Axis> axis() const { return axis_; }
    double travel() const { return travel_; }
    bool turned() const { return turned_; }

private:
    PageSwipeMonitor() = default;

    std::weak_ptr<platform::ui::Window> window_;
    std::optional<std::uint64_t> token_;
    std::optional<Axis> axis_;
    double travel_ = 0;
    bool turned_ = false;
};

// A view that tells its owner which window it lives in: `found` hears the window each time the
// view moves into one, and null when it leaves it.
class WindowReaderView : public platform::ui::View {
public:
    using Found = std::function<void(platform::ui::Window*)>;
    static std::shared_ptr<WindowReaderView> make(Found found);
    ~WindowReaderView() override;

private:
    explicit WindowReaderView(Found found);
    Found found_;
    std::uint64_t observer_ = 0;
};

} // namespace marivolt::wallpaper
