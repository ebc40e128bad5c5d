/*
 * Helpers shared by the window code: checks of the Qt platform, a walk over a view tree, readable
 * type names, the list of live windows and a cache of X11 atoms. The functions are independent of
 * each other and need no set-up call. State that outlives a call sits in function-local statics,
 * and only the atom cache has a lock.
 */
#include "Platform/ui/WindowSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/foundation/EnvironmentSwitch.hpp"
#include "Platform/ui/View.hpp"

#include <QGuiApplication>

#include <cxxabi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace platform::ui::windowsupport {

bool platformStacks() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

bool platformIsOffscreen() {
    // The first answer is kept for the process, so the first call must come after Qt has chosen
    // its platform.
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    return offscreen;
}

double nowSeconds() {
    return std::chrono::duration<double>(core::defaultClock().now().time_since_epoch()).count();
}

void forEachView(View& view, const std::function<void(View&)>& visit) {
    visit(view);
    // Read after the visit, so changes the visitor makes to this view's subviews count in the
    // walk.
    auto children = view.subviews();
    for (auto& child : children) {
        forEachView(*child, visit);
    }
}

std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    // The returned buffer is malloc'd and ours to free; on failure the mangled name is used.
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : type.name();
    std::free(readable);
    return name;
}

bool paintDebug() {
    static const bool on = platform::foundation::environmentSwitch("MARIVOLT_PAINT_DEBUG");
    return on;
}

std::vector<Window*>& liveWindows() {
    static std::vector<Window*> windows;
    return windows;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // An atom stays what it is for the server's life: each name costs one round trip per
    // connection, not one per use (windows set their hints on every lowering).
    static std::mutex mutex;
    static std::map<std::pair<xcb_connection_t*, std::string>, xcb_atom_t> known;
    std::pair<xcb_connection_t*, std::string> key(c, name);
    {
        std::lock_guard lock(mutex);
        if (auto found = known.find(key); found != known.end()) {
            return found->second;
        }
    }
    // The lock is not held over the round trip. Two threads may both ask for a new name, but they
    // get the same atom and emplace keeps the first entry.
    auto cookie = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name);
    auto* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    // A failed request is not stored, so the next call asks again.
    if (a != XCB_ATOM_NONE) {
        std::lock_guard lock(mutex);
        known.emplace(std::move(key), a);
    }
    return a;
}

} // namespace platform::ui::windowsupport
