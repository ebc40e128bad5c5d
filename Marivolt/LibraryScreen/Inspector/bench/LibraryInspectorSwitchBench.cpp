// Switching the inspector between two library wallpapers: the loading task of the new item (its
// thumbnail read and decoded, the preview movie chosen, the audition prepared) on the main
// executor. Beside it, the ffmpeg tool decoding the first frame of the same preview movie (its
// process start included); the counter "inspector/ffmpeg" is the ratio of the means.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorLoader.hpp"
#include "Marivolt/tests/VideoViewFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

using namespace marivolt;
namespace fs = std::filesystem;
using platform::core::MainExecutor;

// The folder is declared first because member order matters here: it exists before the store opens
// a path inside it, and it is destroyed after the items, the library and the store.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"inspector-switch-bench"};
    std::shared_ptr<DataStore> store;
    std::shared_ptr<Library> library;
    std::vector<std::shared_ptr<Marivolt>> items;
    fs::path clip;

    Fixture() {
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"),
                                            "Marivolt");
        library = std::make_shared<Library>(store, [](const std::exception&) {});
        clip = marivolt::testing::makeClip(folder.path(), 30, 2.0, "1280x720");
        platform::graphics::Image picture(1280, 800, platform::graphics::PixelFormat::RGBA8);
        const auto jpeg = platform::graphics::encodeJPEG(picture);
        for (const char* id : {"A", "B"}) {
            auto m = Marivolt::make(*store->context());
            m->setIdentifier(std::string(id));
            m->setTitle(std::string("Item ") + id);
            items.push_back(m);
            // The directory is taken from the large preview's own path, so the bench follows the
            // library's layout instead of naming the folder itself.
            const fs::path thumbnails = fs::path(library->largePreviewURL(id).path()).parent_path();
            fs::create_directories(thumbnails);
            // The stream is a temporary that closes at the end of this statement, so the whole
            // JPEG is on disk before any load can read it.
            std::ofstream(thumbnails / (std::string(id) + ".jpg"), std::ios::binary)
                .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
            // One clip serves both as the large preview, here, and as the original video in the
            // assets folder below, so choosing the preview and preparing the audition each find a
            // file.
            fs::copy_file(clip, library->largePreviewURL(id).path(), fs::copy_options::overwrite_existing);
            const fs::path assets(library->assetsUrl().path());
            fs::create_directories(assets);
            fs::copy_file(clip, assets / (std::string(id) + ".mov"), fs::copy_options::overwrite_existing);
        }
        store->context()->save();
    }
};

// The fixture is built on the first call and kept for the process. The benchmark checks for ffmpeg
// before calling this, so a skipped run makes no clip and no store.
Fixture& fixture() {
    static Fixture shared;
    return shared;
}

double ffmpegFirstFrameSeconds() {
    const auto start = std::chrono::steady_clock::now();
    // The null output discards the decoded frame, so the time holds process start, opening and
    // decoding but no encoding or file write.
    marivolt::testing::runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", fixture().clip.string(),
                                "-frames:v", "1", "-f", "null", "-"});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InspectorSwitch(benchmark::State& state) {
    if (!marivolt::testing::ffmpegAvailable()) {
        state.SkipWithError("the ffmpeg tool is not installed");
        return;
    }
    auto& f = fixture();
    LibraryInspectorLoadServices services;
    services.library = f.library;
    services.prepareAudition = [](platform::foundation::URL video) {
        return PreparedWallpaperPreview::prepare(std::move(video));
    };
    // One load state serves all the iterations, so each run replaces what the previous item left
    // in it, as a switch on screen does.
    auto loadState = std::make_shared<LibraryInspectorLoadState>();
    std::size_t next = 0;
    double inspector = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The index alternates 0, 1, 0, 1, so each load after the first is for the other item. The
        // 40 iterations set below give 20 loads of each.
        auto handle = platform::core::spawnOnMain(
            LibraryInspectorLoader::run(LibraryItem::local(f.items[next++ % 2]), loadState, services));
        // The task runs on the main executor, so this thread has to pump it until the handle is
        // done; ten seconds bounds the wait.
        MainExecutor::shared().runUntil([&] { return handle.isDone(); }, std::chrono::seconds(10));
        inspector += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(loadState->thumbnailImage.get());
    }
    double ffmpeg = 0;
    const int runs = 5;
    // The tool runs after the measured loop, so its time stays out of the benchmark's own figure.
    for (int i = 0; i < runs; ++i) {
        ffmpeg += ffmpegFirstFrameSeconds();
    }
    const double inspectorMean = inspector / static_cast<double>(state.iterations());
    const double ffmpegMean = ffmpeg / runs;
    state.counters["inspector_ms"] = inspectorMean * 1000;
    state.counters["ffmpeg_ms"] = ffmpegMean * 1000;
    // A value below 1 means the inspector is quicker: means of 5 ms and 50 ms would give 0.1.
    state.counters["inspector/ffmpeg"] = inspectorMean / ffmpegMean;
}
BENCHMARK(BM_InspectorSwitch)->Unit(benchmark::kMillisecond)->Iterations(40);

} // namespace
