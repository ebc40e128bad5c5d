#include "Platform/system/WindowServer.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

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

    xcb_atom_t atom(const char* name) {
        auto r = reply(xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name), nullptr));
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

} // namespace

std::optional<PropertyList::Array> X11WindowServer::windowList(std::uint32_t options,
                                                               std::uint32_t relativeToWindow) {
    std::lock_guard lock(keptMutex_);
    if (!keepConnection()) {
        return std::nullopt;
    }
    Connection c(kept_, keptScreen_);
    if (!c.ok()) {
        return std::nullopt;
    }
    Atoms atoms(c);
    const xcb_window_t root = c.screen->root;

    // Bottom to top, as both sources give it.
    std::vector<std::uint32_t> stack =
        c.cardinals(root, atoms.clientListStacking, XCB_ATOM_WINDOW, kMaxWindows);
    if (stack.empty()) {
        auto tree = reply(xcb_query_tree_reply(c.connection, xcb_query_tree(c.connection, root), nullptr));
        if (!tree) {
            return std::nullopt;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        int count = std::min<int>(xcb_query_tree_children_length(tree.get()), int(kMaxWindows));
        stack.assign(children, children + std::max(count, 0));
    }
    std::reverse(stack.begin(), stack.end());

    const bool onScreenOnly = options & (windowListOptionOnScreenOnly | windowListOptionOnScreenAboveWindow |
                                         windowListOptionOnScreenBelowWindow);
    auto relative = std::find(stack.begin(), stack.end(), relativeToWindow);
    PropertyList::Array list;
    for (auto it = stack.begin(); it != stack.end(); ++it) {
        const xcb_window_t window = *it;
        if (relativeToWindow != 0 && relative != stack.end()) {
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
        auto attributes = reply(xcb_get_window_attributes_reply(
            c.connection, xcb_get_window_attributes(c.connection, window), nullptr));
        if (!attributes || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        const xcb_window_t frame = frameOf(c, window);
        auto frameAttributes = reply<xcb_get_window_attributes_reply_t>(nullptr);
        if (frame != window) {
            frameAttributes = reply(xcb_get_window_attributes_reply(
                c.connection, xcb_get_window_attributes(c.connection, frame), nullptr));
        }
        std::vector<std::uint32_t> types = c.cardinals(window, atoms.windowType, XCB_ATOM_ATOM, 32);
        std::vector<std::uint32_t> states = c.cardinals(window, atoms.state, XCB_ATOM_ATOM, 32);
        bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                        (!frameAttributes || frameAttributes->map_state == XCB_MAP_STATE_VIEWABLE);
        bool onScreen = viewable && !contains(states, atoms.stateHidden);
        if (onScreenOnly && !onScreen) {
            continue;
        }
        bool desktop = contains(types, atoms.typeDesktop);
        if (desktop && (options & windowListExcludeDesktopElements)) {
            continue;
        }

        auto geometry =
            reply(xcb_get_geometry_reply(c.connection, xcb_get_geometry(c.connection, frame), nullptr));
        if (!geometry) {
            continue; // the window went away meanwhile
        }
        auto origin = reply(xcb_translate_coordinates_reply(
            c.connection, xcb_translate_coordinates(c.connection, frame, root, 0, 0), nullptr));
        double x = origin ? origin->dst_x : geometry->x;
        double y = origin ? origin->dst_y : geometry->y;
        double border = geometry->border_width;

        int layer = normalWindowLayer;
        if (desktop) {
            layer = desktopWindowLayer;
        } else if (attributes->override_redirect) {
            layer = popUpMenuWindowLayer;
        } else if (contains(types, atoms.typeDock)) {
            layer = dockWindowLayer;
        } else if (contains(states, atoms.stateAbove)) {
            layer = floatingWindowLayer;
        }

        std::vector<std::uint32_t> opacity = c.cardinals(window, atoms.opacity, XCB_ATOM_CARDINAL);
        if (opacity.empty() && frame != window) {
            opacity = c.cardinals(frame, atoms.opacity, XCB_ATOM_CARDINAL);
        }
        double alpha = opacity.empty() ? 1.0 : double(opacity[0]) / 4294967295.0;

        PropertyList::Dictionary entry{
            {windowNumberKey, std::int64_t(window)},
            {windowLayerKey, layer},
            {windowAlphaKey, alpha},
            {windowIsOnscreenKey, onScreen},
            {windowBoundsKey,
             boundsDictionary(graphics::Rect(x - border, y - border, geometry->width + 2 * border,
                                             geometry->height + 2 * border))},
        };
        std::vector<std::uint32_t> pid = c.cardinals(window, atoms.pid, XCB_ATOM_CARDINAL);
        if (!pid.empty()) {
            entry[windowOwnerPIDKey] = std::int64_t(std::int32_t(pid[0]));
        }
        if (auto title = c.text(window, atoms.name, atoms.utf8)) {
            entry[windowNameKey] = *title;
        } else if (auto legacy = c.text(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING)) {
            entry[windowNameKey] = *legacy;
        }
        if (auto wmClass = c.text(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
            // "instance\0class\0": the class names the application.
            std::size_t split = wmClass->find('\0');
            std::string cls = split == std::string::npos ? *wmClass : wmClass->substr(split + 1);
            if (!cls.empty() && cls.back() == '\0') {
                cls.pop_back();
            }
            entry[windowOwnerNameKey] = cls;
        }
        list.emplace_back(std::move(entry));
    }
    return list;
}

std::vector<DisplayInfo> X11WindowServer::displays() {
    Connection c(displayName_);
    if (!c.ok()) {
        return {};
    }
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
        result.push_back({1, graphics::Rect(0, 0, c.screen->width_in_pixels, c.screen->height_in_pixels)});
    }
    return result;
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
