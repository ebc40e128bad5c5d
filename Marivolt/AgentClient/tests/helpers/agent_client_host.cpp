// The client manager in a process of its own, as the application runs it: placed in the
// Contents/MacOS folder of a test application bundle whose resources carry the agent, with the
// job registry's launcher in the application's mode (jobs outlive this process) and a manual
// clock driven from standard input. Log lines go to standard error.
//
// Commands, one a line; each answers with one line on standard output:
//     status            status running=<0|1> launching=<0|1> completed=<0|1> state=<playback state>
//     advance <ms>      moves the manual clock (the pass's waits) forward: "advanced"
//     play | pause | stop   sets the playback state: "ok"
//     path <classic|extension>   sets the active wallpaper path: "ok"
//     quit              ends the process (so does the end of the input)
// Each alert the manager shows is written as "alert <message>" and dismissed at once.
#include "Marivolt/AgentClient/ClientManager.hpp"
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/services/OnDemandLauncher.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

using namespace marivolt;

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

// One line of standard input when one is ready: nullopt when none is, "quit" at its end.
std::optional<std::string> readCommand(std::string& buffer) {
    for (;;) {
        if (auto newline = buffer.find('\n'); newline != std::string::npos) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            return line;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) <= 0)
            return std::nullopt;
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0)
            return std::string("quit");
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

int main() {
    platform::services::OnDemandLauncher launcher(platform::services::JobRegistry::shared(),
                                                  platform::services::OnDemandLauncher::Ownership::outliving);
    launcher.install();
    platform::core::ManualClock clock;
    auto& main = platform::core::MainExecutor::shared();

    auto library = std::make_shared<Library>(
        std::make_shared<DataStore>(DataStore::StorageOption::transient(), "Marivolt"));
    auto playerManager = PlayerManager::make(PlaybackStore(SharedSettings::suite()), false,
                                             [] { return std::vector<ScreenRef>{}; }, {});
    ClientManager::Environment environment;
    environment.clock = &clock;
    environment.presentAlert = [](const std::string& message, std::function<void()> dismissed) {
        say("alert " + message);
        dismissed();
    };
    auto manager = ClientManager::make(library, playerManager, std::move(environment));

    std::string buffer;
    for (;;) {
        main.runUntil([] { return false; }, std::chrono::milliseconds(10));
        auto command = readCommand(buffer);
        if (!command)
            continue;
        if (*command == "quit")
            break;
        if (*command == "status") {
            say(std::string("status running=") + (manager->isClientRunning.get() ? "1" : "0") +
                " launching=" + (manager->isLaunching() ? "1" : "0") +
                " completed=" + (manager->hasCompletedStartup() ? "1" : "0") +
                " state=" + toString(playerManager->configuration.get().playbackState));
        } else if (command->rfind("advance ", 0) == 0) {
            clock.advance(std::chrono::milliseconds(std::stoll(command->substr(8))));
            say("advanced");
        } else if (*command == "play" || *command == "pause" || *command == "stop") {
            playerManager->setPlaybackState(*playbackStateFromString(*command == "play"    ? "playing"
                                                                     : *command == "pause" ? "paused"
                                                                                           : "stopped"));
            say("ok");
        } else if (*command == "path classic" || *command == "path extension") {
            SharedSettings::shared().activeWallpaperPath().set(
                *command == "path classic" ? ActiveWallpaperPath::classic : ActiveWallpaperPath::extension);
            say("ok");
        } else {
            say("unknown " + *command);
        }
    }
    manager.reset();
    main.runUntilIdle();
    return 0;
}
