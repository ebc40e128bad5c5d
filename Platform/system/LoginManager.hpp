#pragma once

// The login manager (org.freedesktop.login1) as this area's readers ask it over sd-bus: its names,
// this process's session and the session's properties. Shared by the event source and the
// session dictionary; not part of the area's interface.

#include <systemd/sd-bus.h>

#include <optional>
#include <string>

namespace platform::system::login {

inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";
inline constexpr const char* kSession = "org.freedesktop.login1.Session";

// The object path of this process's login session: by process id, else by $XDG_SESSION_ID.
std::optional<std::string> findSession(sd_bus* bus);

// A Boolean or text property of any object; none when it cannot be read.
std::optional<bool> booleanProperty(sd_bus* bus, const char* destination, const char* path,
                                    const char* interface, const char* member);
std::optional<std::string> stringProperty(sd_bus* bus, const char* destination, const char* path,
                                          const char* interface, const char* member);

} // namespace platform::system::login
