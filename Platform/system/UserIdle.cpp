#include "Platform/system/UserIdle.hpp"

#include "Platform/system/LoginManager.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace platform::system {

namespace {

std::optional<double> x11Idle(const std::optional<std::string>& display) {
    std::string name;
    if (display)
        name = *display;
    else if (const char* value = std::getenv("DISPLAY"); value && *value)
        name = value;
    if (name.empty())
        return std::nullopt;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.c_str(), &screenNumber);
    std::optional<double> result;
    if (connection && !xcb_connection_has_error(connection)) {
        const xcb_query_extension_reply_t* extension =
            xcb_get_extension_data(connection, &xcb_screensaver_id);
        auto iterator = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && iterator.rem; ++i)
            xcb_screen_next(&iterator);
        if (extension && extension->present && iterator.rem) {
            auto cookie = xcb_screensaver_query_info(connection, iterator.data->root);
            if (auto* reply = xcb_screensaver_query_info_reply(connection, cookie, nullptr)) {
                result = reply->ms_since_user_input / 1000.0;
                std::free(reply);
            }
        }
    }
    if (connection)
        xcb_disconnect(connection);
    return result;
}

std::optional<double> loginIdle(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    bool opened = false;
    if (!address) {
        opened = sd_bus_open_system(&bus) >= 0;
    } else if (sd_bus_new(&bus) >= 0) {
        opened = sd_bus_set_address(bus, address->c_str()) >= 0 && sd_bus_set_bus_client(bus, 1) >= 0 &&
                 sd_bus_start(bus) >= 0;
    }
    std::optional<double> result;
    if (opened) {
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
