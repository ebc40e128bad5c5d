#pragma once

#include "Platform/ipc/Route.hpp"

#include <string>

namespace marivolt {

/// The daemon's routes. Client and daemon both send to and serve these values, so a route's name,
/// message type and reply type are defined once. Each is made on first use and never changes.
class Routes {
public:
    Routes() = delete;

    /// "ping": a text message, answered with a text.
    static const platform::ipc::Route<std::string, std::string>& ping();
    /// "fixLegacyFilePermissions": no message; true when the aerial-asset folder was repaired.
    static const platform::ipc::Route<platform::ipc::NoMessage, bool>& fixLegacyFilePermissions();
    /// "killIdleassetsd": no message; true when the aerial-asset service was restarted.
    static const platform::ipc::Route<platform::ipc::NoMessage, bool>& killIdleassetsd();
};

} // namespace marivolt
