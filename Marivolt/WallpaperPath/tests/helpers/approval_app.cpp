// A small application for the approval trigger: Platform/ui's application on the offscreen
// platform with a wallpaper-path controller over the given suites and job registry. It shows and
// activates a window (the application becomes active) and prints one line per evaluation pass
// ("pass background" or "pass explicit"), then "awaiting true|false" and quits after the second
// pass, or after 10 s with status 3.
// Arguments: the application bundle, the group suite file, the standard suite file, the registry.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/services/JobRegistry.hpp"
#include "Platform/ui/Application.hpp"

#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <app> <group suite> <standard suite> <registry>\n", argv[0]);
        return 2;
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::filesystem::path app = argv[1];
    platform::foundation::UserDefaults group("H8MW3TRV5N.group.com.pelwarn.Marivolt", argv[2]);
    platform::foundation::UserDefaults standard("com.pelwarn.Marivolt", argv[3]);
    auto registry = std::make_shared<platform::services::JobRegistry>(argv[4]);
    auto& application = platform::ui::Application::make(argc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends

    auto manager = marivolt::PlayerManager::make(marivolt::PlaybackStore(group), false,
                                                 [] { return std::vector<marivolt::ScreenRef>{}; });
    int passes = 0;
    marivolt::WallpaperPathController::Environment env;
    env.playerManager = manager;
    env.applicationURL = app;
    env.standard = standard;
    env.group = group;
    env.systemEvents = std::make_shared<platform::system::UnavailableSystemEvents>();
    env.screens = [] { return std::vector<marivolt::ConnectedDisplay>{}; };
    env.runningApplications = [] {
        return std::vector<std::shared_ptr<platform::system::RunningApplication>>{};
    };
    env.storeURL = std::filesystem::path(argv[4]) / "no-store" / "Index.plist";
    env.rendererService = [registry](const marivolt::WallpaperAgentIdentity& identity) {
        return std::make_shared<marivolt::AppServiceAgentServicing>(
            platform::services::AppService::agent(identity.label() + ".plist", identity.appURL, registry));
    };
    env.pass = [&](bool explicitRequest) -> platform::core::Task<void> {
        std::printf("pass %s\n", explicitRequest ? "explicit" : "background");
        std::fflush(stdout);
        if (++passes == 2) {
            const bool awaiting = marivolt::SharedSettings(group).wallpaperRendererAwaitingApproval().get();
            std::printf("awaiting %s\n", awaiting ? "true" : "false");
            std::fflush(stdout);
            application.terminate(0);
        }
        co_return;
    };
    auto controller = marivolt::WallpaperPathController::make(env);

    QWindow window;
    window.resize(100, 100);
    QTimer::singleShot(100, [&] {
        window.show();
        window.requestActivate();
    });
    QTimer::singleShot(10000, [&] { application.terminate(3); });
    return application.run();
}
