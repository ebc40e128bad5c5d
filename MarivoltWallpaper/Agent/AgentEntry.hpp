#pragma once

#include "Platform/foundation/PropertyList.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

// The checks the entry point makes before anything else runs: the development fixture options
// that this build refuses, and what the fixture bundle's metadata adds to the arguments.
struct LaunchCheck {
    std::vector<std::string> arguments; // after the program path, with any fixture arguments
    std::optional<int> exitStatus;      // set when the process must end here
    std::string standardError;          // what to write before ending (line feed included)
};

// `arguments` without the program path; the main bundle's identifier and its Info dictionary
// value "MarivoltAgentFixtureID".
LaunchCheck checkLaunchArguments(std::vector<std::string> arguments,
                                 const std::optional<std::string>& bundleIdentifier,
                                 const std::optional<platform::foundation::PropertyList>& fixtureID);

// The instance lock's folder name: the bundle identifier, with ".renderer" in renderer mode.
std::string instanceLockName(const std::string& bundleIdentifier, bool rendererMode);

// The agent executable's whole entry: checks, lock, application, delegate, run loop. Returns the
// exit status.
int agentMain(int argc, char** argv);

} // namespace marivolt::wallpaper
