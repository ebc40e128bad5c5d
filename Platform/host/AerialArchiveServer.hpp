#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::net::testing {
class TlsTestServer;
}

namespace platform::host {

/// The simulated system's aerial resource host, while `marivolt-host run` runs: an HTTPS server on
/// loopback with a certificate made at start for the resource host's name, which the system's
/// network settings (net::NetworkSettings) send that host's connections to and trust. The archive
/// advertised (AerialInstallation::advertise) at the time of each request is served at its URL's
/// path; anything else is 404. Ending it removes those settings.
class AerialArchiveServer {
public:
    AerialArchiveServer();
    ~AerialArchiveServer();
    AerialArchiveServer(const AerialArchiveServer&) = delete;
    AerialArchiveServer& operator=(const AerialArchiveServer&) = delete;

    /// The path of the advertised URL when it names the resource host.
    static std::optional<std::string> advertisedPath();

private:
    std::unique_ptr<net::testing::TlsTestServer> server_;
};

} // namespace platform::host
