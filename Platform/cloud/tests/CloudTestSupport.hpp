#pragma once

#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace cloudtest {

using namespace platform::cloud;

// The engines every conformance test runs against.
enum class EngineKind { local, server };

inline std::string engineName(const ::testing::TestParamInfo<EngineKind>& info) {
    return info.param == EngineKind::local ? "LocalEngine" : "RecordServer";
}

// A container on a fresh engine in a temporary folder: the local engine with a clock that ticks
// one second per reading, or a record server of its own on that folder acting for "_localUser".
// The sleep only records what it was asked to wait.
class CloudFixture : public ::testing::TestWithParam<EngineKind> {
protected:
    void SetUp() override {
        if (onServer())
            server = std::make_unique<ServerProcess>(folder / "server");
        container = Container::make(kIdentifier, settingsFor("_localUser"));
    }

    bool onServer() const { return GetParam() == EngineKind::server; }

    // Settings of another client of the same store: the same file for the local engine, the same
    // server for the record server.
    ContainerSettings settingsFor(const std::string& user) {
        ContainerSettings settings;
        settings.folder = folder.path();
        settings.userRecordName = user;
        settings.now = [this] { return Date(1000.0 + ticks++); };
        settings.sleep = [this](double seconds) { sleeps.push_back(seconds); };
        if (server)
            settings.serverURL = server->url();
        settings.tokenFile = folder / "no-token.json"; // a development server: no sign-in
        return settings;
    }

    // A container whose writes are another user's: a second container on the same file for the
    // local engine; for the record server, which acts for one user, a second server of that user
    // on the same folder.
    std::shared_ptr<Container> otherUser(const std::string& user = "_otherUser") {
        auto settings = settingsFor(user);
        if (server) {
            otherServers.push_back(std::make_unique<ServerProcess>(folder / "server", user));
            settings.serverURL = otherServers.back()->url();
        }
        return Container::make(kIdentifier, settings);
    }

    Database& database() { return container->publicCloudDatabase(); }

    RecordPtr saved(const std::string& type, const std::string& name,
                    std::vector<std::pair<std::string, FieldValue>> fields) {
        auto record = Record::make(type, RecordID(name));
        for (auto& [key, value] : fields)
            record->setValue(key, value);
        return database().save(*record);
    }

    static constexpr const char* kIdentifier = "iCloud.com.pelwarn.Marivolt";
    platform::foundation::TemporaryDirectory folder{"cloud-test"};
    std::unique_ptr<ServerProcess> server;
    std::vector<std::unique_ptr<ServerProcess>> otherServers;
    std::shared_ptr<Container> container;
    int ticks = 0;
    std::vector<double> sleeps;
};

#define CLOUD_ENGINES(suite)                                                                                 \
    INSTANTIATE_TEST_SUITE_P(Engines, suite, ::testing::Values(EngineKind::local, EngineKind::server),       \
                             engineName)

inline std::vector<std::string> names(const QueryResponse& response) {
    std::vector<std::string> out;
    for (const auto& [id, result] : response.matchResults)
        out.push_back(id.recordName);
    return out;
}

inline Error::Code codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.code();
    }
    ADD_FAILURE() << "expected an error";
    return Error::Code::internalError;
}

} // namespace cloudtest
