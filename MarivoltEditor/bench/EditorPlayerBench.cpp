// The editor player's frame during looping playback of a 2560 x 1440, 30 fps H.264 clip (made at
// start-up) in an offscreen window, capped to 1280 x 720 by the item's preferred maximum
// resolution, against `ffmpeg -i clip -vf scale=1280:720 -f null -` decoding and scaling the same
// frames in the same run. The player runs on a manual clock advanced one frame at a time and each
// frame is waited for, so the time per frame is what decoding, scaling and presenting cost (the
// decoder works ahead on its own threads). "ms_per_frame" is the player's, "ffmpeg_ms_per_frame"
// the tool's, "vs_ffmpeg" their ratio; the goal is a frame within 4 ms.

#include "MarivoltEditor/Editor/EditorPlayer.hpp"
#include "MarivoltEditor/bench/ToolRun.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using marivolt::editor_bench::runTool;

constexpr int kFrames = 120; // 4 s at 30 fps

struct Clip {
    std::filesystem::path folder;
    std::filesystem::path file;
    double ffmpegSecondsPerFrame = 0;

    Clip() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "editor-player-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return;
        }
        folder = pattern;
        auto movie = folder / "clip.mp4";
        if (!runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=2560x1440:rate=30", "-t", "4", "-c:v", "libx264", "-preset", "veryfast",
                      "-pix_fmt", "yuv420p", movie.string()})) {
            return;
        }
        file = movie;
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-vf",
                     "scale=1280:720", "-f", "null", "-"});
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        ffmpegSecondsPerFrame = best / kFrames;
    }
    ~Clip() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Clip& clip() {
    static Clip c;
    return c;
}

void ensureApplication() {
    static bool made = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "MarivoltEditorBench";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { platform::ui::Application::end(); });
        return true;
    }();
    (void)made;
}

void editorPlayerFrame(benchmark::State& state) {
    if (clip().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    ensureApplication();
    auto& main = platform::core::MainExecutor::shared();
    platform::core::ManualClock clock;
    clock.setDrainsMainExecutor(false);
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 1600, 900));
    auto player = std::make_shared<marivolt::EditorPlayer>(platform::graphics::Rect(0, 0, 1600, 900));
    player->playerConfiguration.clock = &clock;
    window->contentView()->addSubview(player);
    window->makeKeyAndOrderFront();
    player->setAsset(platform::media::URLAsset::make(clip().file.string()));
    auto layerView = player->playerView()->playerLayerView();
    auto waitFor = [&](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            main.runUntilIdle();
            if (!done()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        return done();
    };
    if (!waitFor([&] { return layerView->framesShown() > 0; })) {
        state.SkipWithError("the player showed no picture");
        return;
    }
    const auto frame = std::chrono::microseconds(33'334);
    long frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // One loop of the clip and a little more, frame by frame.
        for (int i = 0; i < kFrames; ++i) {
            auto before = layerView->framesShown();
            clock.advance(frame);
            if (!waitFor([&] { return layerView->framesShown() > before; })) {
                state.SkipWithError("the player stopped showing pictures");
                return;
            }
            ++frames;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    auto size = player->player()->currentItem()->preferredMaximumResolution();
    state.counters["capped_width"] = size.width;
    double ms = seconds / double(frames) * 1000;
    state.counters["ms_per_frame"] = ms;
    state.counters["ffmpeg_ms_per_frame"] = clip().ffmpegSecondsPerFrame * 1000;
    state.counters["vs_ffmpeg"] = ms / (clip().ffmpegSecondsPerFrame * 1000);
    window->close();
}

void ffmpegScale(benchmark::State& state) {
    if (clip().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    for (auto _ : state) {
        runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", clip().file.string(), "-vf",
                 "scale=1280:720", "-f", "null", "-"});
    }
}

BENCHMARK(editorPlayerFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ffmpegScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
