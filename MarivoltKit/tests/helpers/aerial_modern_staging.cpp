// Runs one hardened modern staging under a test's root and kills itself (SIGKILL, no clean-up of
// any kind) when the staging reaches the named step for the given time, so a test can look at
// what a crash at that point leaves and whether the next staging completes it.
// Arguments: <root> <step or "none"> <occurrence> <source folder> <id>...
// The service refresh finds no process to restart (the lookup answers "none running").
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: aerial_modern_staging root step occurrence sources id...\n");
        return 64;
    }
    const platform::foundation::Paths::ScopedOverride paths(argv[1]);
    const platform::system::OperatingSystemVersion::ScopedOverride os({27, 0, 0});
    const std::string killStep = argv[2];
    const int occurrence = std::stoi(argv[3]);
    const std::filesystem::path sources = argv[4];
    std::vector<marivolt::CustomAerialDefinition> definitions;
    for (int i = 5; i < argc; ++i) {
        const std::string id = argv[i];
        definitions.push_back({"Title " + id, platform::foundation::URL::fileURL(sources / (id + ".mov")),
                               platform::foundation::URL::fileURL(sources / (id + ".png")), id, ""});
    }

    marivolt::AerialManager::Environment environment;
    environment.processes = std::make_shared<platform::ipc::FakeProcessTable>();
    environment.pgrep = "/usr/bin/pgrep";
    environment.daemonClient = [] { return std::shared_ptr<marivolt::DaemonClient>(); };
    environment.runTool = [](const std::filesystem::path&, const std::vector<std::string>&) {
        marivolt::AerialManager::ToolResult result;
        result.started = true;
        result.status = 1;
        return result;
    };
    int seen = 0;
    environment.stagingStep = [&](std::string_view step) {
        if (step == killStep && ++seen == occurrence) {
            std::raise(SIGKILL);
        }
    };
    marivolt::AerialManager manager(marivolt::AerialSystemMode::modern, environment);
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                        manager.stageCustomAerialsModernHardened(definitions));
    if (!handle.wait(std::chrono::seconds(30))) {
        return 2;
    }
    try {
        std::printf("%s\n", handle.result() ? "changed" : "unchanged");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
