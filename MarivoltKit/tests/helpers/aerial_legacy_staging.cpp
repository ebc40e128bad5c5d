// A client of the daemon, as the agent is one, that stages custom aerials in the legacy folder:
// the job launcher installed (the daemon ends with this process), the shared DaemonClient
// requiring the daemon to run from the bundle given first, then the compatibility staging of the
// legacy manifest with the aerials named after it (sources "<folder>/<id>.mov" and ".png").
// Prints "staged true|false" or "error <text>".
#include "MarivoltKit/Aerials/AerialManager.hpp"
#include "MarivoltKit/Daemon/DaemonClient.hpp"
#include "MarivoltKit/Daemon/DaemonManager.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <chrono>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: aerial_legacy_staging <bundle> <sources> <id>...\n";
        return 64;
    }
    platform::services::OnDemandLauncher launcher;
    launcher.install();
    marivolt::DaemonClient::Options options;
    options.bundle = argv[1];
    marivolt::DaemonClient::create(marivolt::DaemonManager::defaultIdentifier, options);
    marivolt::AerialManager manager(marivolt::AerialSystemMode::legacy);

    const std::filesystem::path sources = argv[2];
    std::vector<marivolt::CustomAerialDefinition> definitions;
    for (int i = 3; i < argc; ++i) {
        const std::string id = argv[i];
        definitions.push_back({"Title " + id, platform::foundation::URL::fileURL(sources / (id + ".mov")),
                               platform::foundation::URL::fileURL(sources / (id + ".png")), id, ""});
    }
    auto handle = platform::core::spawn(
        platform::core::ThreadPool::shared(),
        manager.stageCompatibilityAssets(definitions, marivolt::AerialManager::legacyEntriesPath(),
                                         manager.assetRefreshMarkerPath()));
    if (!handle.wait(std::chrono::seconds(30))) {
        handle.cancel();
        std::cout << "error no answer in time" << std::endl;
        return 0;
    }
    try {
        std::cout << "staged " << (handle.result() ? "true" : "false") << std::endl;
    } catch (const std::exception& error) {
        std::cout << "error " << error.what() << std::endl;
    }
    return 0;
}
