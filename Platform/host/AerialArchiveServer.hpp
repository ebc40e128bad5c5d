#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::net::testing {
class TlsTestServer;
}

namespace platform::host {

/// The simulated system's aerial resource host, while `marivolt-host run` runs: when an archive
/// was advertised (AerialInstallation::advertise) under the resource host's name, it is served
/// over HTTPS on loopback at its URL's path, and the system's network settings
/// (net::NetworkSettings) send connections for that host there and trust the server's
/// certificate (made at start for that name). Ending it removes those settings.
class AerialArchiveServer {
public:
    AerialArchiveServer();
    ~AerialArchiveServer();
    AerialArchiveServer(const AerialArchiveServer&) = delete;
    AerialArchiveServer& operator=(const AerialArchiveServer&) = delete;

    /// The advertised URL being served, if any.
    const std::optional<std::string>& servedURL() const { return servedURL_; }

private:
    std::unique_ptr<net::testing::TlsTestServer> server_;
    std::optional<std::string> servedURL_;
};

} // namespace platform::host
