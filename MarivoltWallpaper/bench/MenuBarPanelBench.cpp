// The menu-bar panel's two hot paths, each beside an outside figure in the same run:
//  - a 900-pixel thumbnail of a 3840 x 2160 JPEG and HEIC (what the large artwork page asks for),
//    beside Pillow's draft-mode thumbnail of the same JPEG and libheif's heif-convert of the same
//    HEIC (Debian's Pillow has no HEIF plugin), both timed inside Python so start-up of the
//    interpreter is not counted (heif-convert's own process start is);
//  - one refresh of the panel model at 6 displays with 1,000-item queues, beside the playback
//    store's JSON decode of the same configuration, which every change the refresh follows costs.
// Each row reports `outside_ms` and `ratio` (ours over theirs).
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace marivolt;
using namespace marivolt::wallpaper;
namespace graphics = platform::graphics;
namespace fs = std::filesystem;

namespace {

// Writes one large synthetic picture as a JPEG and a HEIC, then times the app's own code on these
// and on a stored player configuration, with a reference measured in the same benchmark. The
// temporary folder is made on first use, shared by the pictures, the Python script and the
// settings suite, and removed at program exit. The benchmarks do their setup first, sum their own
// clock readings inside the loop and measure the reference afterwards, so neither side pays for
// the other.
const fs::path& folder() {
    static const fs::path dir = [] {
        // The process id keeps simultaneous runs apart. FolderCleanup builds the same path again,
        // so the two expressions have to change together.
        fs::path d = fs::temp_directory_path() / ("menu-bar-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        graphics::Image out(3840, 2160, graphics::PixelFormat::RGBA8);
        for (int y = 0; y < out.height(); ++y) {
            std::uint8_t* row = out.mutableRow(y);
            for (int x = 0; x < out.width(); ++x) {
                double u = x / 3840.0, v = y / 2160.0;
                // Scaling the sine to 0..1 keeps the product within a byte. At x = 1920, y = 1080
                // both u and v are 0.5: red is 255 * (0.5 + 0.5 * sin 6), cut to 91, and green is
                // 127 because 240 + 135 is odd and the factor is 1. In the next 8-pixel square
                // across, green drops to about 102.
                row[x * 4 + 0] = std::uint8_t(255 * (0.5 + 0.5 * std::sin(9 * u + 3 * v)));
                row[x * 4 + 1] = std::uint8_t(255 * v * (0.8 + 0.2 * ((x / 8 + y / 8) % 2)));
                row[x * 4 + 2] = std::uint8_t(255 * (1 - u));
                row[x * 4 + 3] = 255;
            }
        }
        auto write = [&d](const char* name, const std::vector<std::uint8_t>& bytes) {
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a reader opens it.
            std::ofstream(d / name, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        write("wallpaper.jpeg", graphics::encodeJPEG(out, 0.85));
        write("wallpaper.heic", graphics::encodeHEIC(out, 0.85));
        return d;
    }();
    return dir;
}

// Seconds per run of the outside tool on `file`, timed by the Python script; negative on failure.
double outsideSeconds(const std::string& kind) {
    // The first run() is untimed, so the mean of the next three leaves out cold file reads and
    // lazy loading. check=True turns a failed conversion into an exception, and then no number is
    // printed.
    const std::string script = R"(
import subprocess, sys, time
from PIL import Image, ImageOps
path, kind, out = sys.argv[1], sys.argv[2], sys.argv[3]
def run():
    if kind == "jpeg":
        im = Image.open(path)
        im.draft("RGB", (900, 900))
        im = ImageOps.exif_transpose(im)
        im.thumbnail((900, 900))
        im.load()
    else:
        subprocess.run(["/usr/bin/heif-convert", "-q", "90", path, out], check=True, stdout=subprocess.DEVNULL)
run()
start = time.perf_counter(); n = 3
for _ in range(n): run()
print((time.perf_counter() - start) / n)
)";
    std::ofstream(folder() / "outside.py") << script;
    const std::string command = "/usr/bin/python3 " + (folder() / "outside.py").string() + " " +
                                (folder() / ("wallpaper." + kind)).string() + " " + kind + " " +
                                (folder() / "converted.jpg").string() + " 2>/dev/null";
    // Error output is discarded, so a failing script leaves an empty pipe, fscanf converts nothing
    // and the result becomes -1.
    std::FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    if (pipe)
        pclose(pipe);
    return seconds;
}

void BM_MenuBarThumbnail900(benchmark::State& state, std::string kind) {
    // Calling folder() ahead of the loop keeps the first-use encoding of both pictures out of the
    // measured time.
    const auto file = folder() / ("wallpaper." + kind);
    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto image = MenuBarArtwork::loadThumbnail(file, 900);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
        // The 16:9 source is limited by its width: 900 * 2160 / 3840 gives about 506 rows, so the
        // thumbnail has to be exactly 900 wide. The check follows the second clock reading and
        // adds nothing to total.
        if (!image || image->width() != 900) {
            state.SkipWithError("no 900-pixel thumbnail");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
    const double outside = outsideSeconds(kind);
    if (outside <= 0) {
        state.SkipWithError(kind == "jpeg" ? "Pillow is missing" : "heif-convert is missing");
        return;
    }
    state.counters["outside_ms"] = outside * 1000;
    // Below 1 our loader is the faster one: 0.015 s a run against 0.020 s outside gives 0.75.
    state.counters["ratio"] = (total / double(runs)) / outside;
}
// A fixed iteration count skips the library's search for a suitable one, which would repeat the
// whole function, outside tool included.
BENCHMARK_CAPTURE(BM_MenuBarThumbnail900, jpeg, std::string("jpeg"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_MenuBarThumbnail900, heic, std::string("heic"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

class NoLoginItem final : public LoginItemSwitch {
public:
    bool isEnabled() const override { return false; }
    void registerService() override {}
    void unregister() override {}
};

void BM_MenuBarRefreshSixDisplays(benchmark::State& state) {
    const auto dir = folder() / "suite";
    fs::create_directories(dir);
    platform::foundation::UserDefaults suite("bench.panel", dir / "bench.panel.plist");
    SharedSettings settings(suite);
    std::vector<ScreenRef> screens;
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.playbackState = PlaybackState::playing;
    for (int n = 1; n <= 6; ++n) {
        auto screen = std::make_shared<DisplayScreen>();
        // One digit after seven zeros fills the first UUID group, which holds for n up to 9. The
        // parsed value is dereferenced below as the key of this display's queue.
        screen->uuid = platform::foundation::UUID::fromString("0000000" + std::to_string(n) +
                                                              "-0000-4000-8000-000000000000");
        screen->localizedName = "Screen " + std::to_string(n);
        screen->x = 1920.0 * (n - 1);
        screen->width = 1920;
        screen->height = 1080;
        screens.push_back(screen);
        PlayerQueue queue;
        for (int i = 0; i < 1000; ++i) {
            PlaylistItem item;
            item.marivoltId = "w" + std::to_string(n) + "-" + std::to_string(i);
            item.title = "Wallpaper " + std::to_string(i);
            item.url = "file:///library/" + item.marivoltId + ".mov";
            item.thumbnailUrl = "file:///library/" + item.marivoltId + ".jpg";
            item.appVersion = "3.1";
            queue.items.push_back(item);
        }
        queue.index = 500;
        configuration.individual[*screen->uuid] = queue;
    }
    // The configuration has to be saved before the manager is made, because the manager receives
    // it through a store over the same suite. Its lambda refers to screens, which must outlive it.
    PlaybackStore(suite).save(configuration);
    auto manager = PlayerManager::make(PlaybackStore(suite), false, [&screens] { return screens; });
    platform::core::MainExecutor::shared().runUntilIdle();
    platform::core::ManualClock clock;
    MenuBarPanelModel::Environment environment;
    environment.loginItem = std::make_shared<NoLoginItem>();
    environment.launch = [](const std::vector<std::string>&) { return true; };
    environment.openURL = [](const std::string&) { return true; };
    environment.showAlert = [](const std::string&) {};
    environment.reduceMotion = [] { return false; };
    environment.pauseReason = [] { return std::optional<std::string>(); };
    // Settings and clock are handed over as plain addresses of locals, so both have to stay alive
    // until the model is released at the end.
    environment.settings = &settings;
    environment.clock = &clock;
    auto model = MenuBarPanelModel::make(
        manager, nullptr, FavoriteWallpapers::make(suite, clock), PlaybackStore(suite), std::nullopt, [] {},
        environment);
    platform::core::MainExecutor::shared().runUntilIdle();
    const auto current = manager->current.get();
    const auto stored = manager->configuration.get();

    double total = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        model->refresh(current, stored);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    // The store's decode of the same record (the JSON form it keeps), as often.
    const auto json = stored.toJSON();
    double decode = 0;
    // There are as many decodes as refreshes, so the two sums can be divided directly. Wrapping
    // json in a Value falls between the clock readings and counts as decoding.
    for (std::int64_t i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto decoded = PlayerConfiguration::fromJSON(marivolt::coding::Value(json));
        decode += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["outside_ms"] = decode / double(runs) * 1000;
    state.counters["ratio"] = total / decode;
    if (model->queue.get().size() != 999)
        state.SkipWithError("the queue list is not the whole queue");
    // The model goes before the manager it was given, and the executor is drained last, while the
    // suite, settings, clock and screens that queued work might use still exist.
    model.reset();
    manager.reset();
    platform::core::MainExecutor::shared().runUntilIdle();
}
BENCHMARK(BM_MenuBarRefreshSixDisplays)->Unit(benchmark::kMillisecond)->Iterations(20);

struct FolderCleanup {
    // The path is rebuilt because the static inside folder() is initialised later than this object
    // and so is already destroyed here. With the error code, a folder that was never made causes
    // no exception at exit.
    ~FolderCleanup() {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("menu-bar-bench-" + std::to_string(getpid())), ec);
    }
} cleanup;

} // namespace
