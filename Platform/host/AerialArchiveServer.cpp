/*
 * Serves the currently advertised aerial archive over TLS for as long as the object lives. The
 * constructor starts the server and then writes network settings that route the resource host's
 * port 443 to it; the destructor writes empty settings. Each request reads the aerial preferences
 * and the archive file again, so nothing about the archive is cached here.
 */
#include "Platform/host/AerialArchiveServer.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/host/AerialInstallation.hpp"
#include "Platform/host/AerialLayout.hpp"
#include "Platform/net/NetworkSettings.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

#include <cstdio>

namespace platform::host {

namespace fs = std::filesystem;
using net::testing::TlsTestServer;

std::optional<std::string> AerialArchiveServer::advertisedPath() {
    const auto url = AerialLayout::advertisedResourceURL();
    const std::string origin = "https://" + AerialLayout::resourceHost() + "/";
    if (!url || url->rfind(origin, 0) != 0) {
        return std::nullopt;
    }
    return url->substr(origin.size() - 1);
}

AerialArchiveServer::AerialArchiveServer() {
    const fs::path folder = foundation::Paths::systemPath("/var/run/marivolt-host/archive-server");
    fs::create_directories(folder);
    server_ = std::make_unique<TlsTestServer>(folder, TlsTestServer::Mode::tls,
                                              std::vector<std::string>{AerialLayout::resourceHost()});
    server_->setAnswer(404, "not found");
    // What is advertised is read at each request, so an archive advertised while the server runs
    // is served as well, and only at its URL.
    server_->setAnswerProvider([](const std::string& path) -> std::optional<TlsTestServer::Answer> {
        // An empty optional never equals a string, so nothing matches while no URL is advertised.
        if (advertisedPath() != path) {
            return std::nullopt;
        }
        const fs::path archive = AerialInstallation::advertisedArchiveFolder() / fs::path(path).filename();
        try {
            TlsTestServer::Answer answer;
            answer.body = foundation::readFile(archive, 64ull << 20).toString();
            answer.headers.emplace_back("Content-Type", "application/x-tar");
            return answer;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    // Needs the server's port and certificate, so it comes after the server is created.
    net::NetworkSettings::write(
        {{AerialLayout::resourceHost() + ":443:127.0.0.1:" + std::to_string(server_->port())},
         server_->certificateFile()});
}

AerialArchiveServer::~AerialArchiveServer() {
    try {
        // An exception leaving a destructor would end the process, so a failure is only reported.
        net::NetworkSettings::write({});
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "marivolt-host: cannot remove the network settings: %s\n", failure.what());
    }
}

} // namespace platform::host
