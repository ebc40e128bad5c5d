#pragma once

// Shared by the daemon's tests: a system root of the test's own, the daemon's server in this
// process on a service of the test's own, and the log lines it wrote.

#include "MarivoltDaemon/Server/DaemonServer.hpp"
#include "MarivoltXPC/Routes.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::daemon::testing {

// Log lines at info and above while it lives; the messages only, without the logger's tags.
class LogLines {
public:
    LogLines()
        : sink_(std::make_shared<platform::foundation::MemoryLogSink>()),
          threshold_(platform::foundation::SystemLog::threshold()) {
        platform::foundation::SystemLog::setThreshold(platform::foundation::LogType::info);
        previous_ = platform::foundation::SystemLog::setSink(sink_);
    }
    ~LogLines() {
        platform::foundation::SystemLog::setSink(previous_);
        platform::foundation::SystemLog::setThreshold(threshold_);
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // The daemon's lines (those carrying its emoji), each from the text after the emoji's tag.
    std::vector<std::string> daemonLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : sink_->entries()) {
            const auto at = entry.message.find("🎬 ");
            if (at == std::string::npos) {
                continue;
            }
            // "🎬 [DaemonServer.cpp:12] function(...) message": the message follows the function.
            std::string rest = entry.message.substr(at + std::string("🎬 ").size());
            const auto close = rest.find(") ");
            lines.push_back(close == std::string::npos ? rest : rest.substr(close + 2));
        }
        return lines;
    }
    bool hasDaemonLine(const std::string& prefix) const {
        auto lines = daemonLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
    void clear() { sink_->clear(); }

private:
    std::shared_ptr<platform::foundation::MemoryLogSink> sink_;
    std::shared_ptr<platform::foundation::LogSink> previous_;
    platform::foundation::LogType threshold_;
};

// The daemon's server serving this test's own service name to this user, under a system root of
// the test's own, with a client of it.
class DaemonFixture : public ::testing::Test {
protected:
    platform::foundation::TemporaryDirectory temporary;
    platform::foundation::Paths::ScopedOverride paths{temporary.path()};
    LogLines logs;
    std::unique_ptr<DaemonServer> daemon;
    std::unique_ptr<platform::ipc::RouteClient> client;

    void serve(DaemonServer::Environment environment = {}) {
        daemon = std::make_unique<DaemonServer>(std::move(environment));
        ServerCriteria criteria;
        criteria.machServiceName = "com.test.marivolt-daemon-" + std::to_string(::getpid());
        criteria.clientRequirement = platform::ipc::PeerRequirement::sameUser();
        daemon->serve(criteria);
        client = std::make_unique<platform::ipc::RouteClient>(criteria.machServiceName,
                                                              platform::ipc::ServiceScope::privileged,
                                                              platform::ipc::PeerRequirement::sameUser());
    }

    template <class T> T await(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::ThreadPool::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(std::chrono::seconds(10)));
        return handle.result();
    }
    bool send(const platform::ipc::Route<platform::ipc::NoMessage, bool>& route) {
        return await(client->send(route));
    }

    void TearDown() override {
        if (daemon && daemon->server()) {
            daemon->server()->stop();
        }
    }
};

} // namespace marivolt::daemon::testing
