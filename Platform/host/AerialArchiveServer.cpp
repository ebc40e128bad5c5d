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

AerialArchiveServer::AerialArchiveServer() {
    const auto url = AerialLayout::advertisedResourceURL();
    const std::string origin = "https://" + AerialLayout::resourceHost() + "/";
    if (!url || url->rfind(origin, 0) != 0) {
        return;
    }
    const std::string path = url->substr(origin.size() - 1);
    const fs::path archive = AerialInstallation::advertisedArchiveFolder() / fs::path(path).filename();
    std::error_code error;
    if (!fs::is_regular_file(archive, error)) {
        return;
    }
    const fs::path folder = foundation::Paths::systemPath("/var/run/marivolt-host/archive-server");
    fs::create_directories(folder);
    server_ =
        std::make_unique<net::testing::TlsTestServer>(folder, net::testing::TlsTestServer::Mode::tls,
                                                      std::vector<std::string>{AerialLayout::resourceHost()});
    net::testing::TlsTestServer::Answer answer;
    answer.body = foundation::readFile(archive, 64ull << 20).toString();
    answer.headers.emplace_back("Content-Type", "application/x-tar");
    server_->setAnswer(path, std::move(answer));
    server_->setAnswer(404, "not found");
    net::NetworkSettings::write(
        {{AerialLayout::resourceHost() + ":443:127.0.0.1:" + std::to_string(server_->port())},
         server_->certificateFile()});
    servedURL_ = url;
}

AerialArchiveServer::~AerialArchiveServer() {
    if (server_) {
        try {
            net::NetworkSettings::write({});
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "marivolt-host: cannot remove the network settings: %s\n", failure.what());
        }
    }
}

} // namespace platform::host
