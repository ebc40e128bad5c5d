// The agent's renderer service in a process of its own, with a fake player for each display
// named on the command line. Prints "ready" once it listens; runs until it is killed.
//
//     renderer_service <service name> <display>...

#include "MarivoltWallpaperExtension/tests/FakeRendererPlayer.hpp"
#include "Platform/ipc/Listener.hpp"
#include "Platform/ui/Application.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>

using namespace marivolt::extension::testing;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: renderer_service <service name> <display>...\n");
        return 64;
    }
    int qtArgc = 1;
    auto& app = platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends

    std::map<std::uint32_t, std::shared_ptr<FakePlayer>> players;
    for (int i = 2; i < argc; ++i) {
        players[std::uint32_t(std::strtoul(argv[i], nullptr, 10))] = std::make_shared<FakePlayer>();
    }
    reactive::PassthroughSubject<reactive::Void> playersChanged;
    auto service = wallpaper::WallpaperRendererService::create(
        std::make_unique<platform::ipc::Listener>(argv[1], platform::ipc::ServiceScope::user), std::nullopt,
        playersChanged.eraseToAnyPublisher(),
        [&players](std::uint32_t display) -> std::shared_ptr<wallpaper::RendererPlayer> {
            auto found = players.find(display);
            return found == players.end() ? nullptr : found->second;
        },
        [](std::uint32_t display, double width, double height, double scale) {
            wallpaper::RemoteDisplayHost::Environment environment;
            environment.storeStill = [](graphics::Image, std::uint32_t) {};
            return wallpaper::RemoteDisplayHost::make(display, width, height, scale, environment);
        });
    service->idleDelay = std::chrono::hours(1);
    service->listener()->resume();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.run();
}
