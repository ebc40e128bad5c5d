/*
 * Converts window bounds to and from property lists and keeps the process-wide window server. The
 * server is chosen from the environment on the first request, unless one was set before, and then
 * stays until it is replaced.
 */
#include "Platform/system/WindowServer.hpp"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace platform::system {

using foundation::PropertyList;

namespace {

std::mutex sharedMutex; // guards sharedServer()
// Never destroyed: a followed X11 server's connection is watched on the I/O thread, which may be
// gone by the time the process's statics are destroyed.
std::shared_ptr<WindowServer>& sharedServer() {
    static auto* server = new std::shared_ptr<WindowServer>();
    return *server;
}

} // namespace

PropertyList boundsDictionary(const graphics::Rect& rect) {
    return PropertyList::Dictionary{
        {"X", rect.origin.x}, {"Y", rect.origin.y}, {"Width", rect.size.width}, {"Height", rect.size.height}};
}

std::optional<graphics::Rect> rectFromBoundsDictionary(const PropertyList& value) {
    if (!value.dictionary()) {
        return std::nullopt;
    }
    double parts[4];
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        const PropertyList* member = value.find(keys[i]);
        if (!member) {
            return std::nullopt;
        }
        // Whole numbers may be stored as integers, so both kinds are accepted; any other kind
        // rejects the whole rectangle.
        if (auto real = member->real()) {
            parts[i] = *real;
        } else if (auto integer = member->integer()) {
            parts[i] = double(*integer);
        } else {
            return std::nullopt;
        }
    }
    return graphics::Rect(parts[0], parts[1], parts[2], parts[3]);
}

bool isWaylandSession() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // An empty WAYLAND_DISPLAY counts as unset, and the session type is then asked.
    return (wayland && *wayland) || (session && std::string_view(session) == "wayland");
}

std::shared_ptr<WindowServer> WindowServer::shared() {
    // Covers the check and the creation together, so that two first callers get the same server.
    std::lock_guard lock(sharedMutex);
    auto& server = sharedServer();
    if (!server) {
        const char* display = std::getenv("DISPLAY");
        // Wayland is tested first because DISPLAY is often set there too, for XWayland.
        if (isWaylandSession() || !display || !*display) {
            server = std::make_shared<UnavailableWindowServer>();
        } else {
            server = std::make_shared<X11WindowServer>();
        }
    }
    return server;
}

// Callers that already hold the former server keep it alive and go on using it. Passing null makes
// the next shared() choose from the environment again.
void WindowServer::setShared(std::shared_ptr<WindowServer> server) {
    std::lock_guard lock(sharedMutex);
    sharedServer() = std::move(server);
}

} // namespace platform::system
