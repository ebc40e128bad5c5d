#pragma once

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/reactive/Publisher.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;

namespace platform::system {

// Keys of one window-list entry, as the window server of the original platform names them.
inline constexpr const char* windowNumberKey = "kCGWindowNumber";
inline constexpr const char* windowOwnerPIDKey = "kCGWindowOwnerPID";
inline constexpr const char* windowOwnerNameKey = "kCGWindowOwnerName";
inline constexpr const char* windowNameKey = "kCGWindowName";
inline constexpr const char* windowLayerKey = "kCGWindowLayer";
inline constexpr const char* windowAlphaKey = "kCGWindowAlpha";
inline constexpr const char* windowBoundsKey = "kCGWindowBounds"; // a dictionary {X, Y, Width, Height}
inline constexpr const char* windowIsOnscreenKey = "kCGWindowIsOnscreen";

// Options of windowList(), combinable bits with the original platform's values.
enum WindowListOption : std::uint32_t {
    windowListOptionAll = 0,
    windowListOptionOnScreenOnly = 1 << 0,
    windowListOptionOnScreenAboveWindow = 1 << 1,
    windowListOptionOnScreenBelowWindow = 1 << 2,
    windowListOptionIncludingWindow = 1 << 3,
    windowListExcludeDesktopElements = 1 << 4,
};

// Window layers the list reports: 0 for ordinary application windows, higher for windows kept
// above them.
inline constexpr int desktopWindowLayer = -2147483623;
inline constexpr int normalWindowLayer = 0;
inline constexpr int floatingWindowLayer = 3;
inline constexpr int dockWindowLayer = 20;
inline constexpr int popUpMenuWindowLayer = 101;

// The bounds dictionary of a window-list entry, and back. A dictionary without all four numbers
// gives none.
foundation::PropertyList boundsDictionary(const graphics::Rect& rect);
std::optional<graphics::Rect> rectFromBoundsDictionary(const foundation::PropertyList& value);

struct DisplayInfo {
    std::uint32_t id = 0;
    graphics::Rect bounds; // in the global coordinate space of the window list (y grows downwards)
    bool operator==(const DisplayInfo&) const = default;
};

// What a window server announced.
enum class WindowServerChange {
    windows,        // the stack, a window's geometry, mapping or state
    activeWindow,   // another window became the active one
    currentDesktop, // the user switched workspaces
    displays,       // displays came, went or changed their bounds
};

// The window server: the list of windows front to back and the active displays. Coordinates are
// global, origin at the top-left corner of the primary display, y growing downwards.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    // One dictionary per window, frontmost first; none when no window server can be reached.
    // `relativeToWindow` is the window number that the above/below options refer to.
    virtual std::optional<foundation::PropertyList::Array> windowList(std::uint32_t options,
                                                                      std::uint32_t relativeToWindow) = 0;
    virtual std::vector<std::uint32_t> activeDisplayList() = 0;
    virtual std::optional<graphics::Rect> displayBounds(std::uint32_t displayID) = 0;
    // Where the pointer is, in the same global coordinates; none when it cannot be asked.
    virtual std::optional<graphics::Point> pointerLocation() { return std::nullopt; }

    // Every change of the windows, of the active window, of the current desktop and of the
    // displays, delivered on the main executor once the lists above reflect it. None when this
    // server announces nothing, so its callers have to look again from time to time.
    virtual std::optional<reactive::AnyPublisher<WindowServerChange>> changes() { return std::nullopt; }

    // The process-wide server: the X11 display named by $DISPLAY, or the unavailable one on
    // Wayland and without a display. Tests may replace it.
    static std::shared_ptr<WindowServer> shared();
    static void setShared(std::shared_ptr<WindowServer> server);
};

// No window server: an unavailable window list and no displays.
class UnavailableWindowServer final : public WindowServer {
public:
    std::optional<foundation::PropertyList::Array> windowList(std::uint32_t, std::uint32_t) override {
        return std::nullopt;
    }
    std::vector<std::uint32_t> activeDisplayList() override { return {}; }
    std::optional<graphics::Rect> displayBounds(std::uint32_t) override { return std::nullopt; }
};

// The windows of an X11 display through xcb. The stacking order comes from the window manager's
// _NET_CLIENT_LIST_STACKING, or from the root window's children when no window manager runs; the
// owner process from _NET_WM_PID, opacity from _NET_WM_WINDOW_OPACITY, bounds from the frame the
// window manager put around the window. Displays are the RandR monitors (an output's identifier
// is the display identifier), or the whole screen as display 1 without RandR.
//
// Until somebody asks for `changes()`, each call opens its own short connection. The first
// `changes()` starts following the display over one long-lived connection whose events keep the
// stack, every window's record and the displays in a cache: from then on the window list and the
// displays are read from that cache (no round trip), and each change is announced once the cache
// holds it. Usable from any thread.
class X11WindowServer final : public WindowServer {
public:
    // `displayName` as for XOpenDisplay; empty means $DISPLAY.
    explicit X11WindowServer(std::string displayName = {}) : displayName_(std::move(displayName)) {}
    ~X11WindowServer() override;

    std::optional<foundation::PropertyList::Array> windowList(std::uint32_t options,
                                                              std::uint32_t relativeToWindow) override;
    std::vector<std::uint32_t> activeDisplayList() override;
    std::optional<graphics::Rect> displayBounds(std::uint32_t displayID) override;
    std::optional<graphics::Point> pointerLocation() override;
    std::vector<DisplayInfo> displays();
    // None when the display cannot be reached.
    std::optional<reactive::AnyPublisher<WindowServerChange>> changes() override;
    // Whether the lists come from the followed display's cache now.
    bool isFollowing() const;

private:
    struct Watcher;
    std::shared_ptr<Watcher> liveWatcher() const;

    std::string displayName_;
    mutable std::mutex watcherMutex_; // guards watcher_
    std::shared_ptr<Watcher> watcher_;
    // Opens the kept connection when there is none or it failed; false when the server cannot
    // be reached. Called with keptMutex_ held.
    bool keepConnection();

    // The pointer (on every scene tick) and the window list (every 0.25 s for the scenes, every
    // second for the occlusion of the players) are asked for often: they share one connection,
    // kept open under a lock and reopened after an error, in place of a connection per call
    // (connecting takes tens of milliseconds on a busy server).
    std::mutex keptMutex_;
    xcb_connection_t* kept_ = nullptr;
    xcb_screen_t* keptScreen_ = nullptr;
};

// True when this session runs under Wayland, whose compositor shows no other client's windows.
bool isWaylandSession();

} // namespace platform::system
