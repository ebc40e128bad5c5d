#include "Platform/system/WindowServer.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "Platform/core/FdSource.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/reactive/Subjects.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace platform::system {

using foundation::PropertyList;

namespace {

// At most this many windows are examined, whatever the server claims.
constexpr std::size_t kMaxWindows = 4096;

template <class T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
template <class T> Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

struct Connection {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    bool owned = true;

    // Borrows a connection that stays open afterwards.
    Connection(xcb_connection_t* kept, xcb_screen_t* keptScreen)
        : connection(kept), screen(keptScreen), owned(false) {}

    explicit Connection(const std::string& name) {
        int screenNumber = 0;
        connection = xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber);
        if (xcb_connection_has_error(connection)) {
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; it.rem && i < screenNumber; ++i) {
            xcb_screen_next(&it);
        }
        screen = it.rem ? it.data : nullptr;
    }
    ~Connection() {
        if (connection && owned) {
            xcb_disconnect(connection);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return connection && !xcb_connection_has_error(connection) && screen; }

    // An atom that nobody has named yet is none, unless `create` (a long-lived connection must
    // know the atoms that clients name later).
    bool createsAtoms = false;
    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, createsAtoms ? 0 : 1, std::uint16_t(std::strlen(name)), name),
            nullptr));
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    // The 32-bit values of a property (CARDINAL, WINDOW or ATOM lists).
    std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                         std::uint32_t maxValues = 1) {
        if (property == XCB_ATOM_NONE) {
            return {};
        }
        auto r = reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, maxValues), nullptr));
        if (!r || r->format != 32) {
            return {};
        }
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
        int count = xcb_get_property_value_length(r.get()) / 4;
        return std::vector<std::uint32_t>(values, values + std::max(count, 0));
    }

    std::optional<std::string> text(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
        if (property == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        auto r = reply(xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr));
        if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        const char* value = static_cast<const char*>(xcb_get_property_value(r.get()));
        return std::string(value, std::size_t(std::max(xcb_get_property_value_length(r.get()), 0)));
    }
};

struct Atoms {
    xcb_atom_t clientListStacking, pid, opacity, windowType, typeDesktop, typeDock, state, stateHidden,
        stateAbove, name, utf8;

    explicit Atoms(Connection& c)
        : clientListStacking(c.atom("_NET_CLIENT_LIST_STACKING")), pid(c.atom("_NET_WM_PID")),
          opacity(c.atom("_NET_WM_WINDOW_OPACITY")), windowType(c.atom("_NET_WM_WINDOW_TYPE")),
          typeDesktop(c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")), typeDock(c.atom("_NET_WM_WINDOW_TYPE_DOCK")),
          state(c.atom("_NET_WM_STATE")), stateHidden(c.atom("_NET_WM_STATE_HIDDEN")),
          stateAbove(c.atom("_NET_WM_STATE_ABOVE")), name(c.atom("_NET_WM_NAME")),
          utf8(c.atom("UTF8_STRING")) {}
};

// The top-level ancestor of `window` (the window manager's frame, or the window itself).
xcb_window_t frameOf(Connection& c, xcb_window_t window) {
    for (int depth = 0; depth < 16; ++depth) {
        auto tree = reply(xcb_query_tree_reply(c.connection, xcb_query_tree(c.connection, window), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return window;
        }
        window = tree->parent;
    }
    return window;
}

bool contains(const std::vector<std::uint32_t>& values, xcb_atom_t atom) {
    return atom != XCB_ATOM_NONE && std::find(values.begin(), values.end(), atom) != values.end();
}

// What the window list says of one window, read once and then kept up to date by the events.
struct WindowRecord {
    xcb_window_t window = 0;
    xcb_window_t frame = 0; // the top-level ancestor, a child of the root
    bool inputOnly = false;
    bool windowMapped = false;
    bool frameMapped = false;
    bool hidden = false;
    bool desktop = false;
    int layer = normalWindowLayer;
    double alpha = 1;
    graphics::Rect bounds; // the frame's outer rectangle, border included, in root coordinates
    std::optional<std::int32_t> pid;
    std::optional<std::string> title;
    std::optional<std::string> ownerName;
    bool onScreen() const { return windowMapped && frameMapped && !hidden; }
};

// Reads the record of `window`; none when it went away meanwhile.
std::optional<WindowRecord> readRecord(Connection& c, const Atoms& atoms, xcb_window_t window) {
    const xcb_window_t root = c.screen->root;
    auto attributes = reply(xcb_get_window_attributes_reply(
        c.connection, xcb_get_window_attributes(c.connection, window), nullptr));
    if (!attributes) {
        return std::nullopt;
    }
    WindowRecord r;
    r.window = window;
    r.inputOnly = attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    if (r.inputOnly) {
        return r;
    }
    r.frame = frameOf(c, window);
    r.windowMapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
    r.frameMapped = r.windowMapped;
    if (r.frame != window) {
        auto frameAttributes = reply(xcb_get_window_attributes_reply(
            c.connection, xcb_get_window_attributes(c.connection, r.frame), nullptr));
        r.frameMapped = frameAttributes && frameAttributes->map_state != XCB_MAP_STATE_UNMAPPED;
    }
    std::vector<std::uint32_t> types = c.cardinals(window, atoms.windowType, XCB_ATOM_ATOM, 32);
    std::vector<std::uint32_t> states = c.cardinals(window, atoms.state, XCB_ATOM_ATOM, 32);
    r.hidden = contains(states, atoms.stateHidden);
    r.desktop = contains(types, atoms.typeDesktop);

    auto geometry =
        reply(xcb_get_geometry_reply(c.connection, xcb_get_geometry(c.connection, r.frame), nullptr));
    if (!geometry) {
        return std::nullopt;
    }
    auto origin = reply(xcb_translate_coordinates_reply(
        c.connection, xcb_translate_coordinates(c.connection, r.frame, root, 0, 0), nullptr));
    double x = origin ? origin->dst_x : geometry->x;
    double y = origin ? origin->dst_y : geometry->y;
    double border = geometry->border_width;
    r.bounds =
        graphics::Rect(x - border, y - border, geometry->width + 2 * border, geometry->height + 2 * border);

    if (r.desktop) {
        r.layer = desktopWindowLayer;
    } else if (attributes->override_redirect) {
        r.layer = popUpMenuWindowLayer;
    } else if (contains(types, atoms.typeDock)) {
        r.layer = dockWindowLayer;
    } else if (contains(states, atoms.stateAbove)) {
        r.layer = floatingWindowLayer;
    }

    std::vector<std::uint32_t> opacity = c.cardinals(window, atoms.opacity, XCB_ATOM_CARDINAL);
    if (opacity.empty() && r.frame != window) {
        opacity = c.cardinals(r.frame, atoms.opacity, XCB_ATOM_CARDINAL);
    }
    r.alpha = opacity.empty() ? 1.0 : double(opacity[0]) / 4294967295.0;

    std::vector<std::uint32_t> pid = c.cardinals(window, atoms.pid, XCB_ATOM_CARDINAL);
    if (!pid.empty()) {
        r.pid = std::int32_t(pid[0]);
    }
    if (auto title = c.text(window, atoms.name, atoms.utf8)) {
        r.title = *title;
    } else if (auto legacy = c.text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
        r.title = *legacy;
    }
    if (auto wmClass = c.text(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        // "instance\0class\0": the class names the application.
        std::size_t split = wmClass->find('\0');
        std::string cls = split == std::string::npos ? *wmClass : wmClass->substr(split + 1);
        if (!cls.empty() && cls.back() == '\0') {
            cls.pop_back();
        }
        r.ownerName = cls;
    }
    return r;
}

// The stack bottom to top: the window manager's stacking list, else the root's children.
// `managed` tells which. None when the root cannot be read.
std::optional<std::vector<std::uint32_t>> readStack(Connection& c, const Atoms& atoms, bool& managed) {
    const xcb_window_t root = c.screen->root;
    std::vector<std::uint32_t> stack =
        c.cardinals(root, atoms.clientListStacking, XCB_ATOM_WINDOW, kMaxWindows);
    managed = !stack.empty();
    if (stack.empty()) {
        auto tree = reply(xcb_query_tree_reply(c.connection, xcb_query_tree(c.connection, root), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        int count = std::min<int>(xcb_query_tree_children_length(tree.get()), int(kMaxWindows));
        stack.assign(children, children + std::max(count, 0));
    }
    return stack;
}

// The window list of records front to back, filtered as the options say.
PropertyList::Array listOf(const std::vector<const WindowRecord*>& records, std::uint32_t options,
                           std::uint32_t relativeToWindow) {
    const bool onScreenOnly = options & (windowListOptionOnScreenOnly | windowListOptionOnScreenAboveWindow |
                                         windowListOptionOnScreenBelowWindow);
    auto relative = std::find_if(records.begin(), records.end(),
                                 [&](const WindowRecord* r) { return r->window == relativeToWindow; });
    PropertyList::Array list;
    for (auto it = records.begin(); it != records.end(); ++it) {
        const WindowRecord& r = **it;
        if (relativeToWindow != 0 && relative != records.end()) {
            bool isRelative = it == relative;
            if (options & windowListOptionOnScreenAboveWindow && it > relative) {
                continue;
            }
            if (options & windowListOptionOnScreenBelowWindow && it < relative) {
                continue;
            }
            if (isRelative &&
                (options & (windowListOptionOnScreenAboveWindow | windowListOptionOnScreenBelowWindow)) &&
                !(options & windowListOptionIncludingWindow)) {
                continue;
            }
        }
        if (r.inputOnly) {
            continue;
        }
        const bool onScreen = r.onScreen();
        if (onScreenOnly && !onScreen) {
            continue;
        }
        if (r.desktop && (options & windowListExcludeDesktopElements)) {
            continue;
        }
        PropertyList::Dictionary entry{
            {windowNumberKey, std::int64_t(r.window)},
            {windowLayerKey, r.layer},
            {windowAlphaKey, r.alpha},
            {windowIsOnscreenKey, onScreen},
            {windowBoundsKey, boundsDictionary(r.bounds)},
        };
        if (r.pid) {
            entry[windowOwnerPIDKey] = std::int64_t(*r.pid);
        }
        if (r.title) {
            entry[windowNameKey] = *r.title;
        }
        if (r.ownerName) {
            entry[windowOwnerNameKey] = *r.ownerName;
        }
        list.emplace_back(std::move(entry));
    }
    return list;
}

std::vector<DisplayInfo> readDisplays(Connection& c) {
    std::vector<DisplayInfo> result;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.connection, &xcb_randr_id);
    if (randr && randr->present) {
        auto monitors = reply(xcb_randr_get_monitors_reply(
            c.connection, xcb_randr_get_monitors(c.connection, c.screen->root, 1), nullptr));
        if (monitors) {
            xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(monitors.get());
            for (; it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                std::uint32_t id = m->name; // the monitor's name atom when it has no output
                if (xcb_randr_monitor_info_outputs_length(m) > 0) {
                    id = xcb_randr_monitor_info_outputs(m)[0];
                }
                DisplayInfo display{id, graphics::Rect(m->x, m->y, m->width, m->height)};
                if (m->primary) {
                    result.insert(result.begin(), display);
                } else {
                    result.push_back(display);
                }
            }
        }
    }
    if (result.empty()) {
        // The screen's current size: the setup's may be out of date after a RandR change.
        auto geometry = reply(
            xcb_get_geometry_reply(c.connection, xcb_get_geometry(c.connection, c.screen->root), nullptr));
        double width = geometry ? geometry->width : c.screen->width_in_pixels;
        double height = geometry ? geometry->height : c.screen->height_in_pixels;
        result.push_back({1, graphics::Rect(0, 0, width, height)});
    }
    return result;
}

} // namespace

// The stack front to back and the record of each window in it, as one pass of the watcher left them.
struct StackState {
    std::vector<xcb_window_t> stack;
    std::map<xcb_window_t, WindowRecord> records;
};

// One long-lived connection that follows the display through its events: the root's properties
// (stacking list, active window, current desktop), the structure of the root's children (the
// window manager's frames, or the windows themselves without one), the structure and properties
// of every listed window, and RandR's screen changes. The stack, each window's record and the
// displays are kept here; the events are read on a serial executor of the thread pool and every
// change is announced on the main executor once the cache holds it.
//
// The events of one pass are applied to a working state of the watcher's own, and the state is
// published whole once the pass's events are drained and the windows they touched are read
// again. A pass often holds changes that only make sense together: a client that gives a new
// window its opacity and maps it in one go sends a property change (answered by reading the
// window again) and a map (applied from the event itself); a reader that saw the map before the
// read would find the window opaque and on screen, a state it never had.
struct X11WindowServer::Watcher : std::enable_shared_from_this<X11WindowServer::Watcher> {
    std::unique_ptr<Connection> c;
    std::unique_ptr<Atoms> atoms;
    xcb_atom_t clientList = XCB_ATOM_NONE, activeWindow = XCB_ATOM_NONE, currentDesktop = XCB_ATOM_NONE;
    std::uint8_t randrBase = 0;
    bool hasRandr = false;
    std::shared_ptr<core::SerialExecutor> executor;
    core::FdSource source;
    reactive::PassthroughSubject<WindowServerChange> subject;

    // The watcher's own, touched only by start() and then on the executor.
    bool managed = false;
    StackState work;

    mutable std::mutex mutex; // guards the fields below
    bool alive = true;
    std::shared_ptr<const StackState> published = std::make_shared<const StackState>();
    std::vector<DisplayInfo> displays;

    ~Watcher() {
        source.cancel();
        c.reset();
    }

    static std::shared_ptr<Watcher> start(const std::string& name) {
        auto w = std::make_shared<Watcher>();
        w->c = std::make_unique<Connection>(name);
        if (!w->c->ok()) {
            return nullptr;
        }
        Connection& c = *w->c;
        c.createsAtoms = true;
        w->atoms = std::make_unique<Atoms>(c);
        w->clientList = c.atom("_NET_CLIENT_LIST");
        w->activeWindow = c.atom("_NET_ACTIVE_WINDOW");
        w->currentDesktop = c.atom("_NET_CURRENT_DESKTOP");
        const xcb_window_t root = c.screen->root;
        std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                             XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c.connection, root, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.connection, &xcb_randr_id);
        if (randr && randr->present) {
            w->hasRandr = true;
            w->randrBase = randr->first_event;
            xcb_randr_select_input(c.connection, root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
        // Selected before the first read, so nothing that changes after it goes unheard.
        free(xcb_get_input_focus_reply(c.connection, xcb_get_input_focus(c.connection), nullptr));
        w->restack();
        w->publish();
        {
            auto found = readDisplays(c);
            std::lock_guard lock(w->mutex);
            w->displays = std::move(found);
        }
        w->executor = core::SerialExecutor::make("x11-window-stack");
        std::weak_ptr<Watcher> weak = w;
        try {
            w->source = core::FdSource(xcb_get_file_descriptor(c.connection), core::FdEvents::readable,
                                       *w->executor, [weak](core::FdEvents) {
                                           if (auto self = weak.lock()) {
                                               self->readEvents();
                                           }
                                       });
        } catch (const std::exception&) {
            return nullptr;
        }
        // Events that arrived during the first read are already queued inside xcb.
        w->executor->post([weak] {
            if (auto self = weak.lock()) {
                self->readEvents();
            }
        });
        return w;
    }

    bool isAlive() const {
        std::lock_guard lock(mutex);
        return alive;
    }

    // Hands the working state to the readers.
    void publish() {
        auto next = std::make_shared<const StackState>(work);
        std::lock_guard lock(mutex);
        published = std::move(next);
    }

    // Reads the stack again; records are read for the windows not yet known.
    void restack() {
        Connection& cn = *c;
        bool isManaged = false;
        auto found = readStack(cn, *atoms, isManaged);
        if (!found) {
            return;
        }
        std::vector<xcb_window_t> order(found->rbegin(), found->rend());
        std::map<xcb_window_t, WindowRecord> known = std::move(work.records);
        std::map<xcb_window_t, WindowRecord> next;
        std::vector<xcb_window_t> kept;
        for (xcb_window_t window : order) {
            auto it = known.find(window);
            if (it != known.end()) {
                next.emplace(window, std::move(it->second));
                kept.push_back(window);
                continue;
            }
            // Listen first, then read: a change after the read is heard.
            std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(cn.connection, window, XCB_CW_EVENT_MASK, &mask);
            if (auto record = readRecord(cn, *atoms, window)) {
                if (record->frame != window && record->frame != 0) {
                    std::uint32_t frameMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(cn.connection, record->frame, XCB_CW_EVENT_MASK, &frameMask);
                }
                next.emplace(window, std::move(*record));
                kept.push_back(window);
            }
        }
        managed = isManaged;
        work.stack = std::move(kept);
        work.records = std::move(next);
    }

    void reread(xcb_window_t window) {
        auto it = work.records.find(window);
        if (it == work.records.end()) {
            return;
        }
        if (auto record = readRecord(*c, *atoms, window)) {
            it->second = std::move(*record);
        } else {
            work.records.erase(it);
            work.stack.erase(std::remove(work.stack.begin(), work.stack.end(), window), work.stack.end());
        }
    }

    // Drains the connection's events, brings the cache up to date and announces the changes.
    void readEvents() {
        std::set<WindowServerChange> changes;
        for (;;) {
            bool needRestack = false, needDisplays = false;
            std::set<xcb_window_t> toRead;
            int count = 0;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c->connection)) {
                ++count;
                handle(event, changes, needRestack, needDisplays, toRead);
                free(event);
            }
            if (xcb_connection_has_error(c->connection)) {
                {
                    std::lock_guard lock(mutex);
                    alive = false; // the lists are read directly again
                }
                source.cancel();
                changes.insert(WindowServerChange::windows);
                changes.insert(WindowServerChange::displays);
                break;
            }
            if (count == 0) {
                break;
            }
            if (needRestack) {
                restack();
            }
            for (xcb_window_t window : toRead) {
                reread(window);
            }
            if (needRestack || !toRead.empty() || changes.count(WindowServerChange::windows)) {
                publish();
            }
            if (needDisplays) {
                auto found = readDisplays(*c);
                std::lock_guard lock(mutex);
                displays = std::move(found);
            }
        }
        if (changes.empty()) {
            return;
        }
        std::weak_ptr<Watcher> weak = shared_from_this();
        core::MainExecutor::shared().post([weak, changes] {
            if (auto self = weak.lock()) {
                for (WindowServerChange change : changes) {
                    self->subject.send(change);
                }
            }
        });
    }

    void handle(xcb_generic_event_t* event, std::set<WindowServerChange>& changes, bool& needRestack,
                bool& needDisplays, std::set<xcb_window_t>& toRead) {
        const xcb_window_t root = c->screen->root;
        const std::uint8_t type = event->response_type & 0x7f;
        auto& records = work.records;
        auto& stack = work.stack;
        auto each = [&](xcb_window_t window, auto&& apply) {
            for (auto& [id, record] : records) {
                if (record.window == window || record.frame == window) {
                    apply(record);
                }
            }
        };
        switch (type) {
        case 0:
            return; // an error, most often a window that went away before we listened to it
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (e->window == root) {
                if (e->atom == atoms->clientListStacking || e->atom == clientList) {
                    needRestack = true;
                    changes.insert(WindowServerChange::windows);
                } else if (e->atom == activeWindow) {
                    changes.insert(WindowServerChange::activeWindow);
                } else if (e->atom == currentDesktop) {
                    changes.insert(WindowServerChange::currentDesktop);
                }
                return;
            }
            const xcb_atom_t watched[] = {atoms->pid,  atoms->opacity,   atoms->windowType, atoms->state,
                                          atoms->name, XCB_ATOM_WM_NAME, XCB_ATOM_WM_CLASS};
            if (std::find(std::begin(watched), std::end(watched), e->atom) == std::end(watched)) {
                return;
            }
            each(e->window, [&](WindowRecord& r) {
                toRead.insert(r.window);
                changes.insert(WindowServerChange::windows);
            });
            return;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (e->window == root) {
                needDisplays = true; // the screen changed its size
                changes.insert(WindowServerChange::displays);
                return;
            }
            if (e->event != root) {
                return; // the window inside a frame: the frame's own event follows
            }
            const graphics::Rect bounds(e->x, e->y, e->width + 2.0 * e->border_width,
                                        e->height + 2.0 * e->border_width);
            each(e->window, [&](WindowRecord& r) {
                if (r.frame == e->window) {
                    r.bounds = bounds;
                }
            });
            if (!managed) {
                needRestack = true; // the stacking order is the root's children's
            }
            changes.insert(WindowServerChange::windows);
            return;
        }
        case XCB_MAP_NOTIFY:
        case XCB_UNMAP_NOTIFY: {
            const bool mapped = type == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window
                                               : reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
            each(window, [&](WindowRecord& r) {
                if (r.window == window) {
                    r.windowMapped = mapped;
                    if (r.frame == window) {
                        r.frameMapped = mapped;
                    }
                } else {
                    r.frameMapped = mapped;
                }
                changes.insert(WindowServerChange::windows);
            });
            return;
        }
        case XCB_CREATE_NOTIFY:
        case XCB_CIRCULATE_NOTIFY:
            if (!managed) {
                needRestack = true;
                changes.insert(WindowServerChange::windows);
            }
            return;
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
            if (records.erase(e->window)) {
                stack.erase(std::remove(stack.begin(), stack.end(), e->window), stack.end());
                changes.insert(WindowServerChange::windows);
            }
            if (!managed) {
                needRestack = true;
            }
            return;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event);
            if (records.count(e->window)) {
                toRead.insert(e->window); // it has another frame now
            }
            if (!managed) {
                needRestack = true;
            }
            changes.insert(WindowServerChange::windows);
            return;
        }
        default:
            if (hasRandr && (type == randrBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                             type == randrBase + XCB_RANDR_NOTIFY)) {
                needDisplays = true;
                changes.insert(WindowServerChange::displays);
            }
            return;
        }
    }

    PropertyList::Array list(std::uint32_t options, std::uint32_t relativeToWindow) const {
        std::shared_ptr<const StackState> state;
        {
            std::lock_guard lock(mutex);
            state = published;
        }
        std::vector<const WindowRecord*> ordered;
        ordered.reserve(state->stack.size());
        for (xcb_window_t window : state->stack) {
            auto it = state->records.find(window);
            if (it != state->records.end()) {
                ordered.push_back(&it->second);
            }
        }
        return listOf(ordered, options, relativeToWindow);
    }

    std::vector<DisplayInfo> currentDisplays() const {
        std::lock_guard lock(mutex);
        return displays;
    }
};

X11WindowServer::~X11WindowServer() {
    if (kept_) {
        xcb_disconnect(kept_);
    }
}

bool X11WindowServer::keepConnection() {
    if (kept_ && !xcb_connection_has_error(kept_)) {
        return true;
    }
    if (kept_) {
        xcb_disconnect(kept_);
        kept_ = nullptr;
        keptScreen_ = nullptr;
    }
    int screenNumber = 0;
    auto* connection = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem && i < screenNumber; ++i) {
        xcb_screen_next(&it);
    }
    if (!it.rem) {
        xcb_disconnect(connection);
        return false;
    }
    kept_ = connection;
    keptScreen_ = it.data;
    return true;
}

std::shared_ptr<X11WindowServer::Watcher> X11WindowServer::liveWatcher() const {
    std::lock_guard lock(watcherMutex_);
    return watcher_ && watcher_->isAlive() ? watcher_ : nullptr;
}

std::optional<reactive::AnyPublisher<WindowServerChange>> X11WindowServer::changes() {
    std::lock_guard lock(watcherMutex_);
    if (!watcher_ || !watcher_->isAlive()) {
        watcher_ = Watcher::start(displayName_);
    }
    if (!watcher_) {
        return std::nullopt;
    }
    return watcher_->subject.eraseToAnyPublisher();
}

bool X11WindowServer::isFollowing() const {
    return liveWatcher() != nullptr;
}

std::optional<PropertyList::Array> X11WindowServer::windowList(std::uint32_t options,
                                                               std::uint32_t relativeToWindow) {
    if (auto watcher = liveWatcher()) {
        return watcher->list(options, relativeToWindow);
    }
    std::lock_guard lock(keptMutex_);
    if (!keepConnection()) {
        return std::nullopt;
    }
    Connection c(kept_, keptScreen_);
    if (!c.ok()) {
        return std::nullopt;
    }
    Atoms atoms(c);
    bool managed = false;
    auto stack = readStack(c, atoms, managed);
    if (!stack) {
        return std::nullopt;
    }
    std::vector<WindowRecord> records;
    records.reserve(stack->size());
    for (auto it = stack->rbegin(); it != stack->rend(); ++it) {
        if (auto record = readRecord(c, atoms, *it)) {
            records.push_back(std::move(*record));
        }
    }
    std::vector<const WindowRecord*> ordered;
    for (const auto& r : records) {
        ordered.push_back(&r);
    }
    return listOf(ordered, options, relativeToWindow);
}

std::vector<DisplayInfo> X11WindowServer::displays() {
    if (auto watcher = liveWatcher()) {
        return watcher->currentDisplays();
    }
    Connection c(displayName_);
    if (!c.ok()) {
        return {};
    }
    return readDisplays(c);
}

std::vector<std::uint32_t> X11WindowServer::activeDisplayList() {
    std::vector<std::uint32_t> ids;
    for (const DisplayInfo& d : displays()) {
        ids.push_back(d.id);
    }
    return ids;
}

std::optional<graphics::Rect> X11WindowServer::displayBounds(std::uint32_t displayID) {
    for (const DisplayInfo& d : displays()) {
        if (d.id == displayID) {
            return d.bounds;
        }
    }
    return std::nullopt;
}

std::optional<graphics::Point> X11WindowServer::pointerLocation() {
    std::lock_guard lock(keptMutex_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!keepConnection()) {
            return std::nullopt;
        }
        auto r = reply(xcb_query_pointer_reply(kept_, xcb_query_pointer(kept_, keptScreen_->root), nullptr));
        if (r) {
            if (!r->same_screen) {
                return std::nullopt;
            }
            return graphics::Point{double(r->root_x), double(r->root_y)};
        }
        // The server went away or restarted: one more try on a new connection.
    }
    return std::nullopt;
}

} // namespace platform::system
