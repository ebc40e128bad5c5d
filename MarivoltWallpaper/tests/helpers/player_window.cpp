// One display's wallpaper player in a real toolkit window: the first display's player, playing
// the movie file of the configuration stored in the given suite, with the agent's own window,
// player view and content. After the given seconds it prints one line of what it shows:
//
//     player_window <suite file> <seconds>
//     onScreen=1 alpha=1 occluded=0 revealed=1 playing=1 progress=1.9
//
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen) or on an X server.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/Players/VideoView.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace marivolt;
using namespace marivolt::wallpaper;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: player_window <suite file> <seconds>\n");
        return 64;
    }
    const double seconds = std::atof(argv[2]);
    int qtArgc = 1;
    auto& app = platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends

    platform::foundation::UserDefaults suite("player.window", argv[1]);
    PlaybackStore store(suite);
    SharedSettings settings(suite);
    PowerPlaybackMonitor::Environment powerEnvironment;
    powerEnvironment.settings = &settings;
    PowerPlaybackMonitor power(false, {PowerPlaybackMonitor::Source::external, false}, powerEnvironment);

    auto screen = platform::ui::Screen::main();
    if (!screen) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    auto display = DisplayScreen::from(screen);
    auto config = store.configuration();
    auto item = config.mirrored.currentItem();
    if (!item) {
        std::fprintf(stderr, "no item in the stored queue\n");
        return 1;
    }
    auto model = std::make_shared<PlayerModel>(*display.uuid, display.localizedName, display.frame, *item,
                                               item->url, item->thumbnailUrl, config.playbackState, false);
    MarivoltPlayer::Environment environment;
    environment.store = &store;
    environment.settings = &settings;
    environment.powerMonitor = &power;
    environment.noSpeedPreferences = true;
    environment.systemEvents = std::make_shared<platform::system::UnavailableSystemEvents>();
    auto player = MarivoltPlayer::make(display, model, true, true, environment);

    platform::core::postAfter(
        platform::core::MainExecutor::shared(),
        std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(seconds)),
        [&] {
            auto view = player->playerView();
            auto video = std::dynamic_pointer_cast<VideoView>(view->contentView());
            auto progress = video ? video->playbackProgress() : std::nullopt;
            std::printf("onScreen=%d alpha=%g occluded=%d revealed=%d playing=%d progress=%.2f\n",
                        player->window().isOnScreen() ? 1 : 0, player->window().alphaValue(),
                        player->isOccluded.get() ? 1 : 0, view->pendingReveal() == nullptr && video ? 1 : 0,
                        player->shouldBePlaying() ? 1 : 0, progress.value_or(-1));
            std::fflush(stdout);
            player->destroy();
            app.terminate(0);
        });
    return app.run();
}
