// A display's wallpaper player shown through a remote display host at the same time: the player
// of the first display plays the movie of the configuration in the given suite, and a host
// follows it. After 0.9 and 2 seconds it reads the host's published frame and draws the
// player's own view; at the end it prints one line:
//
//     remote_host_player <suite file>
//     contextFrames=52 contextChanged=1 viewChanged=1 decoders=1 samePlayer=1 grab=320x180 still=1
//     hosted=1/0
//
// Run it on the offscreen platform (QT_QPA_PLATFORM=offscreen) with XDG_DATA_HOME and
// XDG_RUNTIME_DIR pointing at a test folder (the still is written into the group container).

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "MarivoltWallpaper/ExtensionBridge/RemoteDisplayHost.hpp"
#include "MarivoltWallpaper/ExtensionBridge/WallpaperStills.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/media/VideoDecoder.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Screen.hpp"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

using namespace marivolt;
using namespace marivolt::wallpaper;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace graphics = platform::graphics;

namespace {

// A digest of an image's pixels, to tell whether two pictures differ.
std::uint64_t digest(const graphics::Image& image) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width() * 4; ++x) {
            hash = (hash ^ row[x]) * 1099511628211ull;
        }
    }
    return hash;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: remote_host_player <suite file>\n");
        return 64;
    }
    int qtArgc = 1;
    auto& app = platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends

    platform::foundation::UserDefaults suite("remote.host", argv[1]);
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
    const long decodersBefore = platform::media::VideoDecoder::openedCount();
    auto model = std::make_shared<PlayerModel>(*display.uuid, display.localizedName, display.frame, *item,
                                               item->url, item->thumbnailUrl, config.playbackState, false);
    MarivoltPlayer::Environment environment;
    environment.store = &store;
    environment.settings = &settings;
    environment.powerMonitor = &power;
    environment.noSpeedPreferences = true;
    environment.systemEvents = std::make_shared<platform::system::UnavailableSystemEvents>();
    // The renderer's players present no window of their own; the host shows them.
    auto player = MarivoltPlayer::make(display, model, true, false, environment);

    const std::uint32_t displayID = display.displayID.value_or(1);
    auto host = RemoteDisplayHost::make(displayID, 320, 180, 1.0);
    if (!host) {
        std::fprintf(stderr, "no remote display host\n");
        return 1;
    }
    host->attach(player);
    host->attach(player); // the same player again: counted once
    const bool hostedDuring = player->isHosted();

    struct Sample {
        std::uint64_t context = 0;
        std::uint64_t view = 0;
    };
    std::vector<Sample> samples;
    long playbackDecoders = -1;
    auto sample = [&] {
        if (samples.empty()) {
            // Before the first still is captured (a second after the video showed), which reads
            // the file with a decoder of its own.
            playbackDecoders = platform::media::VideoDecoder::openedCount() - decodersBefore;
        }
        Sample s;
        if (auto surface = platform::ui::RemoteLayerContexts::shared().surface(host->contextID())) {
            graphics::SharedSurfaceReader::Frame frame;
            if (surface->read(frame) == graphics::SharedSurfaceReader::Outcome::frame) {
                s.context = digest(frame.image);
            }
        }
        s.view = digest(platform::ui::Renderer::renderToImage(*player->playerView(), 0.25));
        samples.push_back(s);
    };
    auto& main = core::MainExecutor::shared();
    core::postAfter(main, 900ms, sample);
    core::postAfter(main, 2s, sample);
    core::TaskHandle<void> finishing;
    core::postAfter(main, 2500ms, [&] {
        auto body = [&]() -> core::Task<void> {
            auto grabbed = co_await host->grabFrame(RemoteDisplayHost::frameGrabLimit,
                                                    RemoteDisplayHost::frameGrabLimit);
            auto still = WallpaperStills::urlForDisplayID(displayID);
            const bool hasStill = still && std::filesystem::exists(*still);
            const bool samePlayer =
                host->videoLayer()->player() &&
                host->videoLayer()->player() == std::static_pointer_cast<platform::media::Player>(
                                                    player->playerView()->visiblePlayer.get());
            std::printf("contextFrames=%llu contextChanged=%d viewChanged=%d decoders=%ld samePlayer=%d "
                        "grab=%dx%d still=%d\n",
                        static_cast<unsigned long long>(host->context()->framesPublished()),
                        samples.size() == 2 && samples[0].context != 0 &&
                            samples[0].context != samples[1].context,
                        samples.size() == 2 && samples[0].view != samples[1].view, playbackDecoders,
                        samePlayer ? 1 : 0, grabbed ? grabbed->width() : 0, grabbed ? grabbed->height() : 0,
                        hasStill ? 1 : 0);
            std::fflush(stdout);
            host->teardown();
            std::printf("hosted=%d/%d\n", hostedDuring ? 1 : 0, player->isHosted() ? 1 : 0);
            std::fflush(stdout);
            player->destroy();
            app.terminate(0);
        };
        finishing = core::spawnOnMain(body);
    });
    return app.run();
}
