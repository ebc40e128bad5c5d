#pragma once

// The test that recognises a development fixture launch, which a release build of the main
// application refuses before anything else runs: a bundle identifier marking a fixture variant, or
// one of the fixture options as a whole argument.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// The message and exit status of the refusal.
inline constexpr std::string_view libraryFixtureRefusalMessage = "Library fixtures require a Debug build.";
inline constexpr int libraryFixtureRefusalStatus = 64;

// The four options tested one after the other, then the fixed table of the twenty-one others.
const std::vector<std::string_view>& libraryFixtureLeadingOptions();
const std::vector<std::string_view>& libraryFixtureOptionTable();

// True when `bundleIdentifier` contains ".DockFixture." (case-sensitive), or any element of
// `arguments` (element 0 included) equals one of the fixture options exactly.
bool isLibraryFixtureLaunch(const std::optional<std::string>& bundleIdentifier,
                            const std::vector<std::string>& arguments);

// The same for this process: the main bundle's identifier and the process's argument list. No
// side effects: nothing is logged, created or written.
bool isLibraryFixtureLaunch();

// The process's arguments as the kernel holds them (/proc/self/cmdline), element 0 first.
std::vector<std::string> processArguments();

} // namespace marivolt
