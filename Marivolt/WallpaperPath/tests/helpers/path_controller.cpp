// The wallpaper-path controller in a program of its own, for running inside a test's application
// bundle (its main bundle): the controller's own pass over the given suites, job registry, store
// and one display, on a manual clock the test drives through standard input. Commands, one a line:
//   play          starts playback
//   advance <s>   moves the clock on by s seconds in 0.1 s steps
//   quit
// After each command, once no pass runs any more, it prints "done".
// Arguments: the group suite file, the standard suite file, the registry, the store, the display.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/JobRegistry.hpp"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

using namespace std::chrono_literals;

namespace {

void drain() {
    platform::core::MainExecutor::shared().runUntilIdle();
}

// Runs the evaluation loop to its end; the clock moves on while a short timer of the pass waits.
void settle(marivolt::WallpaperPathController& controller, platform::core::ManualClock& clock) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    drain();
    while (controller.isEvaluating() && std::chrono::steady_clock::now() < deadline) {
        platform::core::MainExecutor::shared().runUntil([&] { return !controller.isEvaluating(); }, 100ms);
        if (controller.isEvaluating() && clock.pendingTimerCount() > 0 &&
            clock.nextDeadline() - clock.now() <= 1s) {
            clock.advance(100ms);
            drain();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <group suite> <standard suite> <registry> <store> <display>\n",
                     argv[0]);
        return 2;
    }
    platform::foundation::UserDefaults group("H8MW3TRV5N.group.com.pelwarn.Marivolt", argv[1]);
    platform::foundation::UserDefaults standard("com.pelwarn.Marivolt", argv[2]);
    auto registry = std::make_shared<platform::services::JobRegistry>(argv[3]);
    const std::filesystem::path store = argv[4];
    const std::string display = argv[5];
    const auto app = pelwarn::Bundle::main().bundlePath();

    platform::core::ManualClock clock;
    clock.setWallTime(std::chrono::system_clock::now());
    auto manager = marivolt::PlayerManager::make(marivolt::PlaybackStore(group), false,
                                                 [] { return std::vector<marivolt::ScreenRef>{}; });
    marivolt::WallpaperPathController::Environment env;
    env.playerManager = manager;
    env.applicationURL = app;
    env.standard = standard;
    env.group = group;
    env.clock = &clock;
    env.systemEvents = std::make_shared<platform::system::UnavailableSystemEvents>();
    env.screens = [display] { return std::vector<marivolt::ConnectedDisplay>{{display, 1}}; };
    // Only the processes of this bundle: agents of other bundles are none of its business.
    env.runningApplications = [app] {
        auto applications = platform::system::Workspace::shared().runningApplications();
        std::erase_if(applications, [&](const auto& application) {
            const auto& bundle = application->bundleURL();
            return !bundle || bundle->string().rfind(app.string() + "/", 0) != 0;
        });
        return applications;
    };
    env.storeURL = store;
    env.rendererService = [registry](const marivolt::WallpaperAgentIdentity& identity) {
        return std::make_shared<marivolt::AppServiceAgentServicing>(
            platform::services::AppService::agent(identity.label() + ".plist", identity.appURL, registry));
    };
    auto controller = marivolt::WallpaperPathController::make(env);
    settle(*controller, clock);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit")
            break;
        if (line == "play") {
            manager->setPlaybackState(marivolt::PlaybackState::playing);
            settle(*controller, clock);
        } else if (line.rfind("advance ", 0) == 0) {
            const int steps = static_cast<int>(std::stod(line.substr(8)) * 10 + 0.5);
            for (int i = 0; i < steps; ++i) {
                clock.advance(100ms);
                drain();
                if (controller->isEvaluating())
                    settle(*controller, clock);
            }
        } else {
            std::fprintf(stderr, "unknown command: %s\n", line.c_str());
        }
        std::printf("done\n");
        std::fflush(stdout);
    }
    controller.reset();
    drain();
    return 0;
}
