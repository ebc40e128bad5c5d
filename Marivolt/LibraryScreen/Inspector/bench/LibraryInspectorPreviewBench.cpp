// The inspector pane in a borderless 2560 x 1440 window on the offscreen platform, on the real
// clock, beside a plain area standing for the grid, switching between two library wallpapers whose
// preview movies (1280 x 720, 30 frames a second) play in the pane:
//   - preview_ms: from the switch to the new item's moving preview on screen (its player view has
//     shown a picture and the window has painted it); goal 150 ms;
//   - frame_ms / p99_frame_ms / slowest_frame_ms: the main thread's work for each display frame
//     (events, the main executor, the update and the window's paint) while the preview plays, the
//     benchmark waking every 1/60 s as a display would; goal 16.7 ms;
//   - pictures_per_s, paints_per_s: the pictures the preview's player view showed a second
//     meanwhile, and the window's paints a second.
//
//     build/Marivolt/LibraryScreen/MarivoltLibraryInspectorBench --benchmark_filter=Preview
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"
#include "Marivolt/LibraryScreen/Screen/LibraryScreenModel.hpp"
#include "Marivolt/Model/SceneSettingsPreferences.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Marivolt/WallpaperDetail/FavoriteToggle.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/PlayerLayerView.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace marivolt;
namespace core = platform::core;
namespace dv = platform::declarative;
namespace ui = platform::ui;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kWidth = 2560, kHeight = 1440;
constexpr auto kFrame = std::chrono::microseconds(16'667);

void ensureApplication() {
    if (ui::Application::exists())
        return;
    static int argc = 1;
    static char name[] = "MarivoltLibraryInspectorBench";
    static char* argv[] = {name, nullptr};
    ui::Application::make(argc, argv);
    // The benchmark library's main returns with the application alive: it ends at exit, before the
    // static objects made before it, so that Qt gives back what it holds.
    std::atexit([] { ui::Application::end(); });
}

// The player views in a view's tree.
void playerViews(const ui::View& view, std::vector<const ui::PlayerLayerView*>& out) {
    if (auto* player = dynamic_cast<const ui::PlayerLayerView*>(&view))
        out.push_back(player);
    for (const auto& child : view.subviews())
        playerViews(*child, out);
}

// Two local wallpapers with thumbnails and preview movies, and the pane shown for the first.
struct Pane {
    platform::foundation::TemporaryDirectory folder{"inspector-preview-bench"};
    std::unique_ptr<CloudKitManager> cloud;
    std::unique_ptr<platform::foundation::UserDefaults> defaults;
    std::shared_ptr<ProfileManager> profileManager;
    std::shared_ptr<DataStore> store;
    std::shared_ptr<Library> library;
    std::vector<std::shared_ptr<Marivolt>> items;
    std::shared_ptr<PlaybackSpeedPreferences> speeds;
    std::shared_ptr<SceneSettingsPreferences> sceneSettings;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
    std::size_t shown = 0;
    bool ready = false;

    Pane() {
        if (!marivolt::testing::ffmpegAvailable())
            return;
        ensureApplication();
        platform::cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        fs::create_directories(settings.folder);
        settings.sleep = [](double) {};
        platform::cloud::Container::setDefaultSettings(settings);
        platform::cloud::Container::resetShared();
        cloud = std::make_unique<CloudKitManager>();
        defaults = std::make_unique<platform::foundation::UserDefaults>("inspector-preview-bench",
                                                                        folder.path() / "defaults.plist");
        profileManager = std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloud),
                                                          std::make_shared<ProfileSyncOutbox>(*defaults), false);
        speeds = PlaybackSpeedPreferences::make(*defaults);
        sceneSettings = SceneSettingsPreferences::make(*defaults);
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"), "Marivolt");
        library = std::make_shared<Library>(store, [](const std::exception&) {});
        platform::graphics::Image picture(1280, 800, platform::graphics::PixelFormat::RGBA8);
        const auto jpeg = platform::graphics::encodeJPEG(picture);
        const char* patterns[] = {"testsrc2", "smptebars"};
        for (int i = 0; i < 2; ++i) {
            const std::string id = i == 0 ? "A" : "B";
            const fs::path clipFolder = folder.path() / ("clip-" + id);
            fs::create_directories(clipFolder);
            const auto clip = marivolt::testing::makeClip(clipFolder, 30, 4.0, "1280x720", patterns[i]);
            auto m = Marivolt::make(*store->context());
            m->setIdentifier(id);
            m->setTitle("Item " + id);
            items.push_back(m);
            const fs::path thumbnails = fs::path(library->largePreviewURL(id).path()).parent_path();
            fs::create_directories(thumbnails);
            std::ofstream(thumbnails / (id + ".jpg"), std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            fs::copy_file(clip, library->largePreviewURL(id).path(), fs::copy_options::overwrite_existing);
            const fs::path assets(library->assetsUrl().path());
            fs::create_directories(assets);
            fs::copy_file(clip, assets / (id + ".mov"), fs::copy_options::overwrite_existing);
        }
        store->context()->save();

        window = ui::Window::make({0, 0, kWidth, kHeight}, ui::StyleMask::borderless);
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, kWidth, kHeight});
        window->setContentView(hosting);
        show(0);
        window->orderFront();
        for (int i = 0; i < 50 && !window->surface()->windowHandle()->isExposed(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ready = waitForMovingPreview(std::chrono::seconds(20)).has_value();
    }
    ~Pane() {
        if (window)
            window->close();
        hosting.reset();
        window.reset();
        core::MainExecutor::shared().runUntilIdle();
    }

    LibraryInspectorView::Services services() const {
        LibraryInspectorView::Services s;
        s.load.library = library;
        s.load.prepareAudition = [](platform::foundation::URL video) {
            return PreparedWallpaperPreview::prepare(std::move(video));
        };
        s.play.library = library;
        s.play.hasChoices = [] { return false; };
        s.play.presentError = [](const std::exception&) {};
        s.speedPreferences = speeds;
        s.sceneSettings = sceneSettings;
        s.favorites = FavoriteServices{profileManager, nullptr, {}};
        s.openRoute = [](const BrowserRoute&) {};
        return s;
    }
    // The pane for item `index` at the inspector column's width, beside the grid's place.
    void show(std::size_t index) {
        shown = index;
        auto pane = dv::AnyView(LibraryInspectorView(LibraryItem::local(items[index]),
                                                     dv::Binding<bool>::constant(false), services()))
                        .frame(LibraryScreenModel::inspectorWidth, std::nullopt)
                        .frame(dv::FlexibleFrame{.maxHeight = dv::infinity, .alignment = dv::Alignment::top()});
        auto grid = dv::AnyView(dv::Color(platform::graphics::Color(0.12, 0.12, 0.13, 1)));
        hosting->setRootView(dv::AnyView(dv::HStack(dv::VerticalAlignment::top, 0, {grid, pane})));
        hosting->updateNow();
    }
    // One display frame: what arrived (events, the executor's work) and the window's update and
    // paint.
    void frame() {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        // The window paints on the platform's update request.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    std::uint64_t picturesShown() const {
        std::vector<const ui::PlayerLayerView*> players;
        playerViews(*hosting, players);
        std::uint64_t total = 0;
        for (auto* p : players)
            total += p->framesShown();
        return total;
    }
    // Frames until a player view of the pane shows a picture and the window painted after it:
    // the seconds that took, or none within `limit`.
    std::optional<double> waitForMovingPreview(std::chrono::seconds limit) {
        const auto start = Clock::now();
        auto next = start;
        while (Clock::now() - start < limit) {
            frame();
            std::vector<const ui::PlayerLayerView*> players;
            playerViews(*hosting, players);
            const bool moving = std::any_of(players.begin(), players.end(), [](const ui::PlayerLayerView* p) {
                return p->framesShown() > 0 && p->window() != nullptr;
            });
            if (moving) {
                const auto paints = window->repaintStatistics().paints;
                for (int i = 0; i < 10 && window->repaintStatistics().paints == paints; ++i)
                    frame();
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
            next += kFrame;
            std::this_thread::sleep_until(next);
        }
        return std::nullopt;
    }
};

Pane& pane() {
    static Pane shared;
    return shared;
}

void BM_InspectorPreviewSwitchAndFrames(benchmark::State& state) {
    if (!marivolt::testing::ffmpegAvailable()) {
        state.SkipWithError("the ffmpeg tool is not installed");
        return;
    }
    auto& p = pane();
    if (!p.ready) {
        state.SkipWithError("the first preview never showed");
        return;
    }
    double preview = 0, slowestPreview = 0;
    std::vector<double> frames;
    double pictures = 0, paints = 0, playing = 0;
    int failed = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        p.show((p.shown + 1) % 2);
        const auto shownIn = p.waitForMovingPreview(std::chrono::seconds(5));
        if (!shownIn) {
            ++failed;
            continue;
        }
        const double switchSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        preview += switchSeconds;
        slowestPreview = std::max(slowestPreview, switchSeconds);
        // A second of the preview playing, a frame each 1/60 s.
        const auto before = p.picturesShown();
        const auto paintsBefore = p.window->repaintStatistics().paints;
        const auto playStart = Clock::now();
        auto next = playStart;
        for (int i = 0; i < 60; ++i) {
            next += kFrame;
            std::this_thread::sleep_until(next);
            const auto t0 = Clock::now();
            p.frame();
            frames.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        }
        playing += std::chrono::duration<double>(Clock::now() - playStart).count();
        pictures += double(p.picturesShown() - before);
        paints += double(p.window->repaintStatistics().paints - paintsBefore);
    }
    if (failed > 0) {
        state.SkipWithError("a switched preview did not show within 5 s");
        return;
    }
    std::sort(frames.begin(), frames.end());
    const auto at = [&](double q) { return frames.empty() ? 0.0 : frames[std::size_t(q * double(frames.size() - 1))]; };
    const double switches = double(state.iterations());
    state.counters["preview_ms"] = preview / switches * 1000;
    state.counters["slowest_preview_ms"] = slowestPreview * 1000;
    state.counters["frame_ms"] = at(0.5) * 1000;
    state.counters["p99_frame_ms"] = at(0.99) * 1000;
    state.counters["slowest_frame_ms"] = frames.empty() ? 0 : frames.back() * 1000;
    state.counters["pictures_per_s"] = playing > 0 ? pictures / playing : 0;
    state.counters["paints_per_s"] = playing > 0 ? paints / playing : 0;
}
BENCHMARK(BM_InspectorPreviewSwitchAndFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

} // namespace
