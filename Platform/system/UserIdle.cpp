/*
 * Asks the X server for the idle time and, if that gives no answer, the login manager over D-Bus.
 * An answer of 0 seconds is still an answer and ends the search. The X connection is shared by all
 * callers under one mutex and reused between calls, while the bus connection is opened and
 * released within each call.
 */
#include "Platform/system/UserIdle.hpp"

#include "Platform/system/LoginManager.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform::system {

namespace {

// One connection per display name, kept open: connecting costs far more than asking (the server
// is asked about once a second by every scene). A connection that broke is made again.
struct X11Connection {
    std::string name;
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    bool hasExtension = false;

    ~X11Connection() { close(); }
    void close() {
        if (connection)
            xcb_disconnect(connection);
        connection = nullptr;
    }
    // Reuses the connection only for the same display name and while it has no error; otherwise it
    // starts afresh. After a failure no connection is left behind.
    bool open(const std::string& display) {
        if (connection && name == display && !xcb_connection_has_error(connection))
            return true;
        close();
        name = display;
        int screenNumber = 0;
        connection = xcb_connect(display.c_str(), &screenNumber);
        // xcb_connect reports failure through an error state on a non-null connection, which still
        // has to be disconnected.
        if (!connection || xcb_connection_has_error(connection)) {
            close();
            return false;
        }
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_screensaver_id);
        auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
        // Steps to the screen named by the display: ":0.1" gives screen number 1, so one step. If
        // the list runs out, the extension counts as absent, as there is no root window to ask
        // about.
        for (int i = 0; i < screenNumber && iterator.rem; ++i)
            xcb_screen_next(&iterator);
        hasExtension = extension && extension->present && iterator.rem;
        root = iterator.rem ? iterator.data->root : 0;
        return true;
    }
};

std::optional<double> x11Idle(const std::optional<std::string>& display) {
    std::string name;
    // A display given as an empty string does not fall back to the environment; it gives no
    // answer.
    if (display)
        name = *display;
    else if (const char* value = std::getenv("DISPLAY"); value && *value)
        name = value;
    if (name.empty())
        return std::nullopt;
    static std::mutex mutex;
    static X11Connection cached;
    std::lock_guard lock(mutex);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!cached.open(name))
            return std::nullopt;
        // The connection stays open here, so a server without the extension is not connected to
        // again on the next call.
        if (!cached.hasExtension)
            return std::nullopt;
        auto cookie = xcb_screensaver_query_info(cached.connection, cached.root);
        if (auto* reply = xcb_screensaver_query_info_reply(cached.connection, cookie, nullptr)) {
            double seconds = reply->ms_since_user_input / 1000.0;
            // xcb hands over replies allocated with malloc, and the caller frees them.
            std::free(reply);
            return seconds;
        }
        cached.close(); // the server went away: one more try on a new connection
    }
    return std::nullopt;
}

std::optional<double> loginIdle(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    bool opened = false;
    if (!address) {
        opened = sd_bus_open_system(&bus) >= 0;
    } else if (sd_bus_new(&bus) >= 0) {
        // An address of one's own needs the bus client flag, so that sd-bus performs the greeting
        // a message bus expects before other calls.
        opened = sd_bus_set_address(bus, address->c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
                 sd_bus_start(bus) >= 0;
    }
    std::optional<double> result;
    if (opened) {
        // In microseconds: half a second per call, so a silent login manager cannot hold the
        // caller for sd-bus's longer default.
        sd_bus_set_method_call_timeout(bus, 500000);
        if (auto session = login::findSession(bus)) {
            auto idle =
                login::booleanProperty(bus, login::kService, session->c_str(), login::kSession, "IdleHint");
            if (idle && !*idle) {
                result = 0;
            } else if (idle) {
                sd_bus_error error = SD_BUS_ERROR_NULL;
                std::uint64_t since = 0;
                if (sd_bus_get_property_trivial(bus, login::kService, session->c_str(), login::kSession,
                                                "IdleSinceHintMonotonic", &error, 't', &since) >= 0 &&
                    since > 0) {
                    timespec now{};
                    ::clock_gettime(CLOCK_MONOTONIC, &now);
                    // Both times are microseconds of the monotonic clock, so setting the wall
                    // clock does not disturb the difference: since 5,000,000 and now 65,000,000
                    // give 60 seconds.
                    const double nowMicro = now.tv_sec * 1e6 + now.tv_nsec / 1e3;
                    result = nowMicro > static_cast<double>(since)
                                 ? (nowMicro - static_cast<double>(since)) / 1e6
                                 : 0;
                } else {
                    result = 0;
                }
                sd_bus_error_free(&error);
            }
        }
    }
    // Released even when opening failed halfway, since sd_bus_new may have made the object before
    // a later step failed.
    if (bus)
        sd_bus_flush_close_unref(bus);
    return result;
}

} // namespace

double userIdleSeconds() {
    return userIdleSeconds(UserIdleOptions{});
}

double userIdleSeconds(const UserIdleOptions& options) {
    if (auto idle = x11Idle(options.display))
        return *idle;
    if (auto idle = loginIdle(options.systemBusAddress))
        return *idle;
    return 0;
}

} // namespace platform::system
