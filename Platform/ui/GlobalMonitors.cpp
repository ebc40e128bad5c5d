// Global event monitors: mouse button events that go to other applications. On X11 they are
// the XInput 2 raw button events of the root window, read on a connection of our own; the
// events of the buttons pressed over this application's own windows are left to its windows.

#include "Platform/ui/Application.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/RunLoop.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <chrono>
#include <cstdlib>

namespace platform::ui {

class Application::GlobalEventSource {
public:
    /// A source on the X server Qt uses, or null where there is none to watch.
    static std::shared_ptr<GlobalEventSource> make(Application& owner) {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            return nullptr; // offscreen, Wayland: no application sees another's input
        }
        // Qt connects to $DISPLAY unless told otherwise on its command line; so does this.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!connection || xcb_connection_has_error(connection)) {
            if (connection) {
                xcb_disconnect(connection);
            }
            return nullptr;
        }
        auto source = std::shared_ptr<GlobalEventSource>(new GlobalEventSource(owner, connection));
        if (!source->setUp()) {
            return nullptr;
        }
        return source;
    }
    ~GlobalEventSource() {
        watch_.reset();
        xcb_disconnect(connection_);
    }

private:
    GlobalEventSource(Application& owner, xcb_connection_t* connection)
        : owner_(owner), connection_(connection) {}

    bool setUp() {
        auto* extension = xcb_get_extension_data(connection_, &xcb_input_id);
        if (!extension || !extension->present) {
            return false;
        }
        opcode_ = extension->major_opcode;
        // Raw events reach every client that selects them on the root window from XInput 2.1.
        auto* version = xcb_input_xi_query_version_reply(
            connection_, xcb_input_xi_query_version(connection_, 2, 2), nullptr);
        bool usable = version && (version->major_version > 2 ||
                                  (version->major_version == 2 && version->minor_version >= 1));
        std::free(version);
        if (!usable) {
            return false;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        auto* error = xcb_request_check(
            connection_, xcb_input_xi_select_events_checked(connection_, root_, 1, &mask.head));
        if (error) {
            std::free(error);
            return false;
        }
        watch_ = core::RunLoop::main().watch(xcb_get_file_descriptor(connection_), core::FdEvents::readable,
                                             [this](core::FdEvents) { drain(); });
        return true;
    }

    void drain() {
        while (auto* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
                auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                if (generic->extension == opcode_ && (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
                                                      generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)) {
                    auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                    report(raw->detail, generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS);
                }
            }
            std::free(event);
        }
    }

    void report(std::uint32_t button, bool press) {
        Event e;
        // X numbers the buttons 1 (left), 2 (middle), 3 (right), 4 to 7 (the wheel's four
        // directions, reported as scrolling elsewhere) and 8 on (side buttons).
        if (button == 1) {
            e.type = press ? Event::Type::leftMouseDown : Event::Type::leftMouseUp;
            e.buttonNumber = 0;
        } else if (button == 3) {
            e.type = press ? Event::Type::rightMouseDown : Event::Type::rightMouseUp;
            e.buttonNumber = 1;
        } else if (button == 2 || button >= 8) {
            e.type = press ? Event::Type::otherMouseDown : Event::Type::otherMouseUp;
            e.buttonNumber = button == 2 ? 2 : int(button) - 5; // 8 and 9: buttons 3 and 4
        } else {
            return;
        }
        auto* pointer = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
        if (!pointer) {
            return;
        }
        double scale =
            QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1;
        e.locationInWindow = {pointer->root_x / scale, pointer->root_y / scale};
        std::uint16_t state = pointer->mask;
        std::free(pointer);
        if (overOwnWindow(e.locationInWindow)) {
            return; // this application's own event: its window has it
        }
        if (state & XCB_MOD_MASK_SHIFT) {
            e.modifierFlags |= ModifierFlags::shift;
        }
        if (state & XCB_MOD_MASK_LOCK) {
            e.modifierFlags |= ModifierFlags::capsLock;
        }
        // As for the window's own events: Ctrl is the command key, Super (Mod4) the control key.
        if (state & XCB_MOD_MASK_CONTROL) {
            e.modifierFlags |= ModifierFlags::command;
        }
        if (state & XCB_MOD_MASK_4) {
            e.modifierFlags |= ModifierFlags::control;
        }
        if (state & XCB_MOD_MASK_1) {
            e.modifierFlags |= ModifierFlags::option;
        }
        e.clickCount = 1;
        e.timestamp = std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
        owner_.runGlobalMonitors(e);
    }

    static bool overOwnWindow(graphics::Point p) {
        for (auto* window : QGuiApplication::topLevelWindows()) {
            // A window that lets the pointer through (the wallpaper) never has the click.
            if (window->flags().testFlag(Qt::WindowTransparentForInput)) {
                continue;
            }
            if (window->isVisible() && window->frameGeometry().contains(QPoint(int(p.x), int(p.y)))) {
                return true;
            }
        }
        return false;
    }

    Application& owner_;
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t opcode_ = 0;
    core::RunLoop::Watch watch_;
};

std::uint64_t Application::addGlobalMonitorForEvents(std::uint64_t mask, GlobalEventMonitor handler) {
    auto id = ++nextMonitorId_;
    globalMonitors_.push_back({id, mask, std::make_shared<GlobalEventMonitor>(std::move(handler))});
    canMonitorGlobalEvents(); // starts listening
    return id;
}

bool Application::canMonitorGlobalEvents() {
    if (!globalSourceTried_) {
        globalSourceTried_ = true;
        globalSource_ = GlobalEventSource::make(*this);
    }
    return globalSource_ != nullptr;
}

void Application::runGlobalMonitors(const Event& event) {
    // A monitor may add or remove monitors: run over the list as it stood.
    auto monitors = globalMonitors_;
    for (auto& m : monitors) {
        if ((m.mask & eventMask(event.type)) && *m.handler) {
            (*m.handler)(event);
        }
    }
}

} // namespace platform::ui
