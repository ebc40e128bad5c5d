#pragma once

// A marivolt-cloudd of the build, started by a test or benchmark and stopped through its pidfd.

#include "Platform/foundation/Process.hpp"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace cloudtest {

// A marivolt-cloudd of the build on a loopback port, serving `folder` for `user` (none: for the
// users of its tokens); its standard error goes to "<folder>/server.log". Stopped (SIGTERM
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
        configuration.arguments = {"--folder", folder_.string(), "--port", std::to_string(port)};
        if (!user_.empty()) // a development server acting for that user; else tokens decide
            configuration.arguments.insert(configuration.arguments.end(), {"--user", user_});
        configuration.arguments.insert(configuration.arguments.end(), extra_.begin(), extra_.end());
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        std::filesystem::create_directories(folder_);
        int log = ::open((folder_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        configuration.standardError = platform::foundation::ProcessStream::descriptor(log);
        process_.emplace(platform::foundation::Process::start(configuration));
        ::close(log);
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
        auto at = line.find("http");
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

} // namespace cloudtest
