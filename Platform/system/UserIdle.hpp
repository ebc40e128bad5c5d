#pragma once

// How long the user has left the login session alone: seconds since the last input event of any
// kind. From the X server's screen saver extension (the server counts every input event), else,
// without an X server, from the login manager's idle hint of this process's session; 0 when
// neither answers.

#include <optional>
#include <string>

namespace platform::system {

struct UserIdleOptions {
    // The X display to ask ("DISPLAY" of the environment when none).
    std::optional<std::string> display;
    // The system bus's address for the login manager; none means the system's own bus.
    std::optional<std::string> systemBusAddress;
};

double userIdleSeconds();
double userIdleSeconds(const UserIdleOptions& options);

} // namespace platform::system
