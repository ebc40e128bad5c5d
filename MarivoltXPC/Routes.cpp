/*
 * Builds each route as a function-local static, so its construction is thread-safe and the
 * returned reference stays the same object for every caller.
 */
#include "MarivoltXPC/Routes.hpp"

namespace marivolt {

using platform::ipc::NoMessage;
using platform::ipc::Route;

const Route<std::string, std::string>& Routes::ping() {
    static const Route<std::string, std::string> route{"ping"};
    return route;
}

const Route<NoMessage, bool>& Routes::fixLegacyFilePermissions() {
    static const Route<NoMessage, bool> route{"fixLegacyFilePermissions"};
    return route;
}

const Route<NoMessage, bool>& Routes::killIdleassetsd() {
    static const Route<NoMessage, bool> route{"killIdleassetsd"};
    return route;
}

} // namespace marivolt
