// The application opener of the simulated system, in the form the system's code runs:
//
//   open <bundle>.app [--args <argument>...]
//
// starts the bundle's main executable (Contents/MacOS/<CFBundleExecutable> of its
// Contents/Info.plist) with the arguments after "--args", detached: in a session of its own, with
// its standard streams on /dev/null, so it outlives this tool and whatever started it. Exits 0
// once the program runs, 1 when the bundle has no runnable main executable or it cannot be
// started (the reason on standard error), 64 on bad usage.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace foundation = platform::foundation;

namespace {

constexpr std::uint64_t maximumInfoBytes = 1 << 20;

int usage() {
    std::fprintf(stderr, "usage: open <bundle>.app [--args <argument>...]\n");
    return 64;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "open: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-')
        return usage();
    std::vector<std::string> arguments;
    if (argc > 2) {
        if (std::string(argv[2]) != "--args")
            return usage();
        arguments.assign(argv + 3, argv + argc);
    }
    const fs::path bundle = argv[1];
    std::string executable;
    try {
        const auto info = foundation::readPropertyList(
            foundation::readFile(bundle / "Contents" / "Info.plist", maximumInfoBytes));
        const foundation::PropertyList* name = info.find("CFBundleExecutable");
        if (name && name->string())
            executable = *name->string();
    } catch (const std::exception& error) {
        return failure(bundle.string() + " has no readable Contents/Info.plist: " + error.what());
    }
    // A plain file name: the information cannot point the tool out of the bundle.
    if (executable.empty() || executable == "." || executable == ".." ||
        executable.find('/') != std::string::npos)
        return failure(bundle.string() + " names no main executable (CFBundleExecutable)");

    foundation::Process::Configuration configuration;
    configuration.executable = bundle / "Contents" / "MacOS" / executable;
    if (::access(configuration.executable.c_str(), X_OK) != 0)
        return failure(configuration.executable.string() + " is not an executable file");
    configuration.arguments = std::move(arguments);
    configuration.newSession = true;
    configuration.standardInput = foundation::ProcessStream::null();
    configuration.standardOutput = foundation::ProcessStream::null();
    configuration.standardError = foundation::ProcessStream::null();
    try {
        auto process = foundation::Process::start(configuration);
        process.detach();
    } catch (const std::exception& error) {
        return failure("cannot start " + configuration.executable.string() + ": " + error.what());
    }
    return 0;
}
