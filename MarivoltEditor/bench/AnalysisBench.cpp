// The whole source analysis of a 2560 x 1440, 60 fps, 60-second HEVC movie (made at start-up),
// against `ffprobe -show_streams -count_packets` of the same file in the same run. The analysis
// reads the container's index, never the frames, so it should take no longer than the tool's
// packet count. "vs_ffprobe" is the analysis's time over the tool's best of three runs.

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"
#include "MarivoltEditor/bench/ToolRun.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using marivolt::editor_bench::runTool;

// One second of 1440p60 HEVC (a closed group of pictures), copied sixty times into one movie:
// the sample table of a 60-second movie without a minute of encoding.
struct Movie {
    std::filesystem::path folder;
    std::filesystem::path file;
    double ffprobeSeconds = 0;

    Movie() {
        std::string pattern = (std::filesystem::temp_directory_path() / "encoder-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            return;
        }
        folder = pattern;
        auto second = folder / "second.mov";
        if (!runTool({"ffmpeg",
                      "-hide_banner",
                      "-loglevel",
                      "error",
                      "-y",
                      "-f",
                      "lavfi",
                      "-i",
                      "testsrc2=size=2560x1440:rate=60",
                      "-t",
                      "1",
                      "-c:v",
                      "libx265",
                      "-preset",
                      "ultrafast",
                      "-pix_fmt",
                      "yuv420p10le",
                      "-x265-params",
                      "log-level=error:keyint=60:open-gop=0:temporal-layers=1",
                      "-tag:v",
                      "hvc1",
                      second.string()})) {
            return;
        }
        auto list = folder / "list.txt";
        {
            std::ofstream out(list);
            for (int i = 0; i < 60; ++i) {
                out << "file '" << second.string() << "'\n";
            }
        }
        auto movie = folder / "minute.mov";
        if (!runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
                      "-i", list.string(), "-c", "copy", "-tag:v", "hvc1", movie.string()})) {
            return;
        }
        file = movie;
        double best = 1e9;
        for (int i = 0; i < 3; ++i) {
            auto start = std::chrono::steady_clock::now();
            runTool({"ffprobe", "-v", "error", "-show_streams", "-count_packets", file.string()});
            best = std::min(best,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        ffprobeSeconds = best;
    }
    ~Movie() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Movie& movie() {
    static Movie m;
    return m;
}

void analysis(benchmark::State& state) {
    if (movie().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the movie");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto encoder = marivolt::MarivoltVideoEncoder::make();
        // A new asset each time: the file is opened and its index read again.
        auto asset = platform::media::URLAsset::make(movie().file.string());
        auto handle =
            platform::core::spawn(platform::core::MainExecutor::shared(), encoder->analyzeSourceAsset(asset));
        handle.wait(std::chrono::seconds(60));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (encoder->sourceAsset()->analysisError.get() || !encoder->isPassthrough.get()) {
            state.SkipWithError("the analysis failed");
            return;
        }
    }
    state.counters["vs_ffprobe"] = total / double(state.iterations()) / movie().ffprobeSeconds;
    state.counters["ffprobe_ms"] = movie().ffprobeSeconds * 1000;
}

void ffprobePacketCount(benchmark::State& state) {
    if (movie().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the movie");
        return;
    }
    for (auto _ : state) {
        runTool({"ffprobe", "-v", "error", "-show_streams", "-count_packets", movie().file.string()});
    }
}

BENCHMARK(analysis)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ffprobePacketCount)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
