/*
 * Asks the login manager over a caller's sd-bus connection for this process's session path, and
 * reads single properties of bus objects. A caller would first find the session and then pass its
 * path to the property readers. Each call blocks until it is answered or fails, and a failure of
 * any kind becomes an empty optional, with the bus error freed and not reported.
 */
#include "Platform/system/LoginManager.hpp"

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace platform::system::login {

namespace {

// The arguments pass through C varargs unchecked, so their number and types must match the
// signature string exactly.
std::optional<std::string> objectPathReply(sd_bus* bus, const char* method, const char* types,
                                           auto... arguments) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::optional<std::string> result;
    if (sd_bus_call_method(bus, kService, kManagerPath, kManager, method, &error, &reply, types,
                           arguments...) >= 0) {
        const char* path = nullptr;
        // The path points into the reply, so it is copied before the reply is released.
        if (sd_bus_message_read(reply, "o", &path) >= 0 && path)
            result = path;
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return result;
}

} // namespace

std::optional<std::string> findSession(sd_bus* bus) {
    // The signature "u" reads a 32-bit unsigned value, hence the cast from pid_t.
    if (auto path = objectPathReply(bus, "GetSessionByPID", "u", static_cast<std::uint32_t>(::getpid())))
        return path;
    // An empty variable counts as unset, and no second call is made.
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
        return objectPathReply(bus, "GetSession", "s", id);
    return std::nullopt;
}

std::optional<bool> booleanProperty(sd_bus* bus, const char* destination, const char* path,
                                    const char* interface, const char* member) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // sd-bus stores a Boolean as an int; a C++ bool would be too small for the write.
    int value = 0;
    const int r = sd_bus_get_property_trivial(bus, destination, path, interface, member, &error, 'b', &value);
    sd_bus_error_free(&error);
    if (r < 0)
        return std::nullopt;
    return value != 0;
}

std::optional<std::string> stringProperty(sd_bus* bus, const char* destination, const char* path,
                                          const char* interface, const char* member) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* value = nullptr;
    const int r = sd_bus_get_property_string(bus, destination, path, interface, member, &error, &value);
    sd_bus_error_free(&error);
    if (r < 0 || value == nullptr)
        return std::nullopt;
    // The text was allocated for the caller, so it is copied and then released with free.
    std::string result(value);
    std::free(value);
    return result;
}

} // namespace platform::system::login
