#pragma once

// Shared by the host tests: a system root and home of the test's own, and running programs in
// that environment.

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/host/tests/SystemRootProcesses.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace platform::host::testing {

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HostFixture : public ::testing::Test {
protected:
    foundation::TemporaryDirectory temporary;
    foundation::Paths::ScopedOverride paths{temporary.path()};
    // Whatever the test started in its system (detached ones too) ends before the root goes.
    SystemRootProcessesGuard systemProcesses{foundation::Paths::systemRoot()};
    const std::filesystem::path tools = std::filesystem::canonical(MARIVOLT_HOST_TOOLS_DIR);
    const std::filesystem::path command = std::filesystem::canonical(MARIVOLT_HOST_COMMAND);

    /// The environment of a program of the simulated system: this test's root, home and runtime.
    std::map<std::string, std::string> environment() const {
        auto environment = foundation::Process::currentEnvironment();
        environment["MARIVOLT_SYSTEM_ROOT"] = foundation::Paths::systemRoot().string();
        environment["HOME"] = foundation::Paths::home().string();
        environment["XDG_DATA_HOME"] = foundation::Paths::applicationSupport().string();
        environment["MARIVOLT_RUNTIME_DIR"] = foundation::Paths::runtime().string();
        environment["TMPDIR"] = foundation::Paths::temporary().string();
        environment["MARIVOLT_HOST_TOOLS_DIR"] = tools.string();
        return environment;
    }

    foundation::Process::Result run(const std::filesystem::path& executable,
                                    std::vector<std::string> arguments) const {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        configuration.environment = environment();
        return foundation::Process::run(configuration);
    }

    foundation::Process::Result host(std::vector<std::string> arguments) const {
        return run(command, std::move(arguments));
    }

    /// Python's reading of something, for checks by an independent reader.
    foundation::Process::Result python(const std::string& script, std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"python3", "-c", script});
        return run("/usr/bin/env", std::move(arguments));
    }
};

} // namespace platform::host::testing
