/*
 * Turns the descriptor number left in the environment into a channel to the service. Before that
 * it checks in turn that the value is a number in range, that it names a sequenced-packet socket,
 * that the socket's peer can be identified and that this peer runs the expected executable. A
 * failed check throws before any channel exists. The channel is returned unresumed, which leaves
 * the caller time to set it up before checkIn() starts it.
 */
#include "Platform/host/ExtensionHostConnection.hpp"

#include "Platform/host/ExtensionProcess.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

namespace platform::host {

std::shared_ptr<ExtensionChannel>
ExtensionHostConnection::connect(std::optional<std::filesystem::path> serviceExecutable) {
    const char* value = std::getenv("MARIVOLT_EXTENSION_HOST_FD");
    if (!value || !*value) {
        throw ExtensionHostConnectionError("this process was not started by the wallpaper service");
    }
    char* end = nullptr;
    // `end` stops at the first character that is no digit: "3" leaves it at the terminator, "3x"
    // at the x, which is refused below.
    const long fd = std::strtol(value, &end, 10);
    ::unsetenv("MARIVOLT_EXTENSION_HOST_FD");
    if (*end != '\0' || fd < 0 || fd > 1024) {
        throw ExtensionHostConnectionError("the host descriptor is no number");
    }
    ::fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        throw ExtensionHostConnectionError("the host descriptor is no sequenced-packet socket");
    }
    const auto peer = ipc::peerCredentials(int(fd));
    if (!peer) {
        throw ExtensionHostConnectionError("the host socket has no peer");
    }
    if (auto why =
            checkProcessExecutable(peer->pid, serviceExecutable.value_or(wallpaperServiceExecutable()))) {
        throw ExtensionHostConnectionError("the host is refused: " + *why);
    }
    return ExtensionChannel::make(ipc::Connection::adopt(int(fd), *peer));
}

void ExtensionHostConnection::checkIn(const std::shared_ptr<ExtensionChannel>& channel) {
    channel->resume();
    channel->send(checkInSelector, {});
}

} // namespace platform::host
