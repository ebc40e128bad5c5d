#pragma once

// The simulated system's aerial services for the tests that remove custom system wallpapers for
// real: a system root and home of the test's own on version 27, the host simulation installed
// there and running (`marivolt-host run`: the wallpaper agent, the aerial extension and the
// wallpaper service), and what the aerial extension lists. Everything the host starts ends with
// it, also when a test fails halfway.

#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/HostServiceManager.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace marivolt::settings_testing {

// Polls `predicate` every 20 ms until it holds, at most `limit`.
template <class Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

class SimulatedAerialHost {
public:
    platform::foundation::TemporaryDirectory temporary;
    platform::foundation::Paths::ScopedOverride paths{temporary.path()};
    platform::host::testing::SystemRootProcessesGuard systemProcesses{platform::foundation::Paths::systemRoot()};
    platform::system::OperatingSystemVersion::ScopedOverride os{platform::system::OperatingSystemVersion{27, 0, 0}};

    // Installs the simulation and starts its services; false (with a failure added) when they
    // did not come up.
    bool start() {
        const auto installed = runHost({"install"});
        if (!installed.termination.succeeded()) {
            ADD_FAILURE() << "marivolt-host install: " << installed.error;
            return false;
        }
        platform::foundation::Process::Configuration run;
        run.executable = command_;
        run.arguments = {"run"};
        run.environment = environment();
        run.standardOutput = platform::foundation::ProcessStream::null();
        run.standardError = platform::foundation::ProcessStream::null();
        host_.emplace(platform::foundation::Process::start(run));
        if (!eventually([&] { return services().size() == 3; }, std::chrono::seconds(10))) {
            ADD_FAILURE() << "the simulated services did not start";
            return false;
        }
        return true;
    }

    ~SimulatedAerialHost() {
        if (host_) {
            ::kill(host_->pid(), SIGTERM);
            if (!host_->waitFor(std::chrono::seconds(5))) {
                ::kill(host_->pid(), SIGKILL);
                host_->waitFor(std::chrono::seconds(5));
            }
        }
    }

    // The running services by name, with their process identifiers.
    std::map<std::string, pid_t> services() const {
        std::map<std::string, pid_t> running;
        try {
            std::ifstream in(platform::host::HostServiceManager::statusFile());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto status = platform::foundation::parseJson(text);
            for (auto it = status.begin(); it != status.end(); ++it)
                running[it.key()] = it.value().get<pid_t>();
        } catch (const std::exception&) {
        }
        return running;
    }
    pid_t service(const std::string& name) const {
        const auto running = services();
        const auto found = running.find(name);
        return found == running.end() ? 0 : found->second;
    }

    // The aerials the extension lists, asked again while a restarted extension starts (its
    // process is back before its service listens).
    std::set<std::string> listedAerials() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        auto status = runHost({"aerials", "status"});
        while (!status.termination.succeeded() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            status = runHost({"aerials", "status"});
        }
        std::set<std::string> ids;
        try {
            const auto loaded = platform::foundation::parseJson(status.output);
            for (const auto& aerial : loaded.at("aerials"))
                ids.insert(aerial["id"].template get<std::string>());
        } catch (const std::exception& error) {
            ADD_FAILURE() << "aerials status: " << status.output << " " << status.error << ": " << error.what();
        }
        return ids;
    }

    // A source video and thumbnail of the test's own, under the test's folder.
    std::pair<std::filesystem::path, std::filesystem::path> sourceMedia(const std::string& id) const {
        const auto folder = temporary.path() / "sources";
        std::filesystem::create_directories(folder);
        const auto video = folder / (id + ".mov");
        const auto thumbnail = folder / (id + ".png");
        std::ofstream(video) << "video " << id;
        std::ofstream(thumbnail) << "thumbnail " << id;
        return {video, thumbnail};
    }

private:
    const std::filesystem::path command_ = std::filesystem::canonical(MARIVOLT_HOST_COMMAND);
    const std::filesystem::path tools_ = std::filesystem::canonical(MARIVOLT_HOST_TOOLS_DIR);
    std::optional<platform::foundation::Process> host_;

    std::map<std::string, std::string> environment() const {
        namespace foundation = platform::foundation;
        auto environment = foundation::Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        environment["HOME"] = foundation::Paths::home().string();
        environment["XDG_DATA_HOME"] = foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = foundation::Paths::runtime().string();
        environment["TMPDIR"] = foundation::Paths::temporary().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = tools_.string();
        return environment;
    }

    platform::foundation::Process::Result runHost(std::vector<std::string> arguments) const {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = command_;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        configuration.standardError = platform::foundation::ProcessStream::pipe();
        return platform::foundation::Process::run(configuration);
    }
};

} // namespace marivolt::settings_testing
