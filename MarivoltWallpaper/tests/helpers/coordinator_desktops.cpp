// The agent's coordinator over real desktop players in toolkit windows, following the
// configuration stored in a suite. At each time of <shots> (seconds) it renders every player's
// window and prints one line per window:
//
//     coordinator_desktops <suite file> <cache folder> <shots> [<next suite file> <at>]
//     coordinator_desktops --screens        (prints the UUID of each screen, one a line)
//     shot=0 display=<UUID> alpha=1 r=120.5 g=118.2 b=97.0 change=0.0 content=<wallpaper id>
//
// r, g and b are the window picture's mean colour; change is the mean absolute difference of its
// pixels from the same window's picture at the previous shot (-1 at the first); content is the
// wallpaper the player has loaded. With COORDINATOR_DESKTOPS_SCENE_HOST naming a bundle that holds
// the scene runtimes ("Contents/XPCServices/<name>.xpc"), shader scenes play too, and each line
// ends with "ticking=<0|1> engine=<pid>" (-1 and 0 for content that is no scene). With a next
// suite, its configuration is saved into the first suite at <at> seconds, as the application
// would save a change. Run it on the offscreen platform or on an X server; with
// COORDINATOR_DESKTOPS_GRAB set, the picture is a screenshot of the real window (what the X
// server shows) in place of the window's rendering.

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/Coordinator/DesktopPlayerAdapter.hpp"
#include "MarivoltWallpaper/Coordinator/PlayerCoordinator.hpp"
#include "MarivoltWallpaper/Players/CacheManager.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Scenes/SceneContentSeam.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/ipc/ServiceInstance.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

using namespace marivolt;
using namespace marivolt::wallpaper;
using platform::core::Task;

namespace {

std::vector<double> parseTimes(const std::string& text) {
    std::vector<double> times;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        times.push_back(std::atof(part.c_str()));
    }
    return times;
}

// The player manager's screens: one value per toolkit screen, kept while it stays the same, with
// the origin at the bottom left of the primary display and y growing upwards.
std::vector<ScreenRef> toolkitScreens() {
    static std::map<std::string, ScreenRef> known;
    std::vector<ScreenRef> result;
    auto screens = platform::ui::Screen::screens();
    const double primaryHeight = screens.empty() ? 0 : screens.front()->frame().height();
    for (const auto& screen : screens) {
        auto frame = screen->frame();
        auto& ref = known[screen->uuid().uuidString()];
        if (!ref || ref->x != frame.minX() || ref->y != primaryHeight - frame.maxY() ||
            ref->width != frame.width() || ref->height != frame.height()) {
            marivolt::DisplayScreen value;
            value.uuid = screen->uuid();
            value.localizedName = screen->localizedName();
            value.x = frame.minX();
            value.y = primaryHeight - frame.maxY();
            value.width = frame.width();
            value.height = frame.height();
            ref = std::make_shared<const marivolt::DisplayScreen>(value);
        }
        result.push_back(ref);
    }
    return result;
}

struct Picture {
    double r = 0, g = 0, b = 0;
    platform::graphics::Image image;
};

Picture measure(platform::graphics::Image image) {
    Picture picture;
    const int step = 4;
    double count = 0;
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step) {
            auto p = image.pixel(x, y);
            picture.r += p.r;
            picture.g += p.g;
            picture.b += p.b;
            ++count;
        }
    }
    if (count > 0) {
        picture.r /= count;
        picture.g /= count;
        picture.b /= count;
    }
    picture.image = std::move(image);
    return picture;
}

double difference(const platform::graphics::Image& a, const platform::graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.isEmpty()) {
        return -1;
    }
    double sum = 0, count = 0;
    for (int y = 0; y < a.height(); y += 4) {
        for (int x = 0; x < a.width(); x += 4) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
            count += 3;
        }
    }
    return sum / count;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--screens") {
        int qtArgc = 1;
        platform::ui::Application::make(qtArgc, argv);
        const platform::ui::Application::Ending ending; // ends the application when this scope ends
        for (const auto& screen : platform::ui::Screen::screens()) {
            std::printf("%s\n", screen->uuid().uuidString().c_str());
        }
        return 0;
    }
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr,
                     "usage: coordinator_desktops <suite file> <cache folder> <shots> [<next suite> <at>]\n");
        return 64;
    }
    const auto shots = parseTimes(argv[3]);
    int qtArgc = 1;
    auto& app = platform::ui::Application::make(qtArgc, argv);
    const platform::ui::Application::Ending ending; // ends the application when this scope ends

    const std::string group(platform::foundation::UserDefaults::appGroupIdentifier);
    platform::foundation::UserDefaults suite(group, argv[1]);
    PlaybackStore store(suite);
    auto settings = std::make_shared<SharedSettings>(suite);
    settings->enableAerialCreation().set(false); // this run stages no aerials
    PowerPlaybackMonitor::Environment powerEnvironment;
    powerEnvironment.settings = settings.get();
    PowerPlaybackMonitor power(false, {PowerPlaybackMonitor::Source::external, false}, powerEnvironment);
    CacheManager cache(argv[2]);

    auto manager = PlayerManager::make(store, false, toolkitScreens);
    PlayerCoordinator::Environment environment;
    environment.configuration = PlayerCoordinator::ConfigurationSource::of(manager);
    environment.settings = settings;
    environment.screensProvider = toolkitScreens;
    environment.mainScreenIDProvider = []() -> std::optional<platform::foundation::UUID> {
        auto main = platform::ui::Screen::main();
        return main ? std::optional(main->uuid()) : std::nullopt;
    };
    environment.resolveVideoURL = [&cache](const PlaylistItem& item) -> Task<std::string> {
        PlaylistItem copy = item;
        co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
        co_return platform::foundation::URL::fileURL(cache.cachedURL(copy)).absoluteString();
    };
    MarivoltPlayer::Environment playerEnvironment;
    playerEnvironment.store = &store;
    playerEnvironment.settings = settings.get();
    playerEnvironment.powerMonitor = &power;
    playerEnvironment.noSpeedPreferences = true;
    playerEnvironment.systemEvents = std::make_shared<platform::system::UnavailableSystemEvents>();
    environment.makePlayer = DesktopPlayerAdapter::factory(true, playerEnvironment);
    environment.startsWallpaperMonitor = false;
    if (const char* host = std::getenv("COORDINATOR_DESKTOPS_SCENE_HOST")) {
        platform::ipc::setServiceInstanceHostBundleForTesting(std::filesystem::path(host));
        environment.supportedSceneKinds = [] { return std::set<std::string>{"shader"}; };
        PlayerView::setSceneContentFactory([](const PlaylistItem& item) -> std::shared_ptr<PlayableView> {
            auto found = SceneSupport::runtimes().find(item.type.rawValue());
            if (found == SceneSupport::runtimes().end())
                return nullptr;
            return makeSceneContent(item, found->second);
        });
    }
    auto coordinator = PlayerCoordinator::make(environment);

    if (argc == 6) {
        const std::string next = argv[4];
        auto at = std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(std::atof(argv[5])));
        platform::core::postAfter(platform::core::MainExecutor::shared(), at, [&store, next, group] {
            PlaybackStore changed(platform::foundation::UserDefaults(group + ".next", next));
            store.save(changed.configuration());
        });
    }

    std::map<std::string, platform::graphics::Image> previous;
    for (std::size_t index = 0; index < shots.size(); ++index) {
        auto at = std::chrono::duration_cast<platform::core::Clock::Duration>(
            std::chrono::duration<double>(shots[index]));
        platform::core::postAfter(platform::core::MainExecutor::shared(), at, [&, index] {
            for (const auto& [id, player] : coordinator->players.get()) {
                auto desktop = std::dynamic_pointer_cast<DesktopPlayerAdapter>(player);
                auto* window =
                    desktop ? dynamic_cast<DesktopPlayerWindow*>(&desktop->player()->window()) : nullptr;
                if (!window) {
                    continue;
                }
                auto picture =
                    measure(std::getenv("COORDINATOR_DESKTOPS_GRAB") ? window->window()->grabScreenImage()
                                                                     : window->window()->renderImage(1));
                auto& last = previous[id.uuidString()];
                double change = last.isEmpty() ? -1 : difference(last, picture.image);
                auto content = desktop->player()->loadedContent();
                auto scene =
                    std::dynamic_pointer_cast<SceneContent>(desktop->player()->playerView()->contentView());
                std::printf("shot=%zu display=%s alpha=%g r=%.1f g=%.1f b=%.1f change=%.2f content=%s "
                            "ticking=%d engine=%d\n",
                            index, id.uuidString().c_str(), window->alphaValue(), picture.r, picture.g,
                            picture.b, change, content ? content->marivoltId.c_str() : "none",
                            scene ? int(scene->displayLink() != nullptr) : -1,
                            scene && scene->session ? scene->session->pid() : 0);
                last = std::move(picture.image);
            }
            std::fflush(stdout);
            if (index + 1 == shots.size()) {
                for (const auto& [id, player] : coordinator->players.get()) {
                    player->destroy();
                }
                app.terminate(0);
            }
        });
    }
    return app.run();
}
