#pragma once

// The extension's side of its connection to the simulated wallpaper service (the stand-in of
// the other system's app-extension entry): the socket the service handed over as descriptor
// "MARIVOLT_EXTENSION_HOST_FD", accepted only when its peer (the process that made the pair)
// runs the installed wallpaper service as this user. The extension exports its protocol on the
// channel, then calls checkIn(): the service checks the extension in turn and only then calls it.

#include "Platform/host/ExtensionChannel.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace platform::host {

class ExtensionHostConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ExtensionHostConnection {
public:
    ExtensionHostConnection() = delete;
    /// The channel to the service, not resumed yet. Throws ExtensionHostConnectionError when
    /// this process was not started by a service, the descriptor is no sequenced-packet socket,
    /// or its peer is not the service at `serviceExecutable` (default: the installed one) of this
    /// user. Call once, before starting threads: it removes the variable.
    static std::shared_ptr<ExtensionChannel>
    connect(std::optional<std::filesystem::path> serviceExecutable = std::nullopt);
    /// Resumes the channel and tells the service the extension is ready for its calls.
    static void checkIn(const std::shared_ptr<ExtensionChannel>& channel);

    /// The selector of the check-in message.
    static constexpr const char* checkInSelector = "checkIn";
};

} // namespace platform::host
