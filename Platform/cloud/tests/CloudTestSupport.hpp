#pragma once

#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/Process.hpp"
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

// A marivolt-cloudd of the build on a loopback port, serving `folder` for `user`. Stopped (SIGTERM
// through its pidfd, then waited for) when the object goes.
class ServerProcess {
public:
    explicit ServerProcess(std::filesystem::path folder, std::string user = "_localUser",
                           std::vector<std::string> extra = {}, int port = 0)
        : folder_(std::move(folder)), user_(std::move(user)), extra_(std::move(extra)) {
        start(port);
    }
    ~ServerProcess() { stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static std::filesystem::path executable() {
        return std::filesystem::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloudd";
    }

    const std::string& url() const { return url_; }
    int port() const { return port_; }
    platform::foundation::Process& process() { return *process_; }

    // Ends the server with SIGTERM (it finishes the requests in flight) and waits for it.
    platform::foundation::ProcessTermination stop() {
        if (!process_)
            return {};
        process_->terminate();
        auto ended = process_->waitFor(std::chrono::seconds(10));
        if (!ended) {
            process_->kill();
            ended = process_->wait();
        }
        process_.reset();
        return *ended;
    }
    // Ends it with SIGKILL: nothing in flight is finished.
    void kill() {
        if (!process_)
            return;
        process_->kill();
        process_->wait();
        process_.reset();
    }
    // Starts it again on the same folder and port.
    void restart() {
        stop();
        start(port_);
    }

private:
    void start(int port) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = executable();
        configuration.arguments = {"--folder", folder_.string(), "--user",
                                   user_,      "--port",         std::to_string(port)};
        configuration.arguments.insert(configuration.arguments.end(), extra_.begin(), extra_.end());
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        process_.emplace(platform::foundation::Process::start(configuration));
        // The first line names the address.
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos) {
            pollfd descriptor{process_->outputFd(), POLLIN, 0};
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("marivolt-cloudd did not start");
            char buffer[256];
            auto count = ::read(process_->outputFd(), buffer, sizeof buffer);
            if (count <= 0)
                throw std::runtime_error("marivolt-cloudd ended at start");
            line.append(buffer, static_cast<std::size_t>(count));
        }
        auto at = line.find("http://");
        if (at == std::string::npos)
            throw std::runtime_error("marivolt-cloudd said: " + line);
        url_ = line.substr(at, line.find('\n') - at);
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
    }

    std::filesystem::path folder_;
    std::string user_;
    std::vector<std::string> extra_;
    std::optional<platform::foundation::Process> process_;
    std::string url_;
    int port_ = 0;
};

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
