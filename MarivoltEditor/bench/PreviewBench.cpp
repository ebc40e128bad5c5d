// The large preview (1920 x 1200, 8 s) of a 2560 x 1440, 60 fps source beside the ffmpeg command
// line doing the same scale, centre crop, frame rate (30) and x265 encode at the preview's bit
// rate, data-rate limit and key-frame interval; and the draft's streamed checksum of a 1 GB file
// beside `sha256sum`. Each reports "vs_tool", our time over the tool's.

#include "MarivoltEditor/Editor/MarivoltEditor.hpp"
#include "MarivoltEditor/PreviewEncoder/ThumbnailPreviewEncoder.hpp"
#include "MarivoltEditor/bench/ToolRun.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using marivolt::editor_bench::runTool;

using platform::core::MainExecutor;
namespace fs = std::filesystem;

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Temporary folder shared by both benchmarks. `path` stays empty when mkdtemp fails, and the
// destructor removes the folder with all the sources and movies in it.
struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "preview-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            path = pattern;
        }
    }
    ~Folder() {
        std::error_code ec;
        // Reports through `ec`, so a failed removal cannot throw while the program is exiting.
        fs::remove_all(path, ec);
    }
};

// Made on first use and kept until program exit, so files written by one benchmark call are still
// there for a later one.
Folder& folder() {
    static Folder f;
    return f;
}

void largePreview(benchmark::State& state) {
    auto source = folder().path / "source.mp4";
    // Made before the loop and therefore untimed: 8 s at 60 fps, 480 frames.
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
                  "8",
                  "-c:v",
                  "libx264",
                  "-preset",
                  "veryfast",
                  "-b:v",
                  "20M",
                  "-pix_fmt",
                  "yuv420p",
                  source.string()})) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state) {
        marivolt::ThumbnailPreviewEncoder encoder;
        auto movie = folder().path / ("large-" + std::to_string(round) + ".mov");
        bool failed = false;
        // The clock starts before the task is spawned, so everything encodePreview does for one
        // movie counts, not the encoding alone.
        auto start = std::chrono::steady_clock::now();
        auto handle = platform::core::spawn(
            MainExecutor::shared(),
            encoder.encodePreview(platform::media::URLAsset::make(source.string()), movie.string(), 0,
                                  {1920, 1200}, true, [&](const marivolt::EncodingEvent& event) {
                                      // Or-ed in, so an event that follows a failure cannot clear
                                      // it. The flag is read only after the wait below.
                                      failed |= event.kind == marivolt::EncodingEvent::Kind::failed;
                                  }));
        handle.wait(std::chrono::minutes(10));
        ours += seconds(start);
        if (failed) {
            // Leaves the function before the counters are set, so a failed preview reports no
            // ratio.
            state.SkipWithError("the preview failed");
            return;
        }
        auto tool = folder().path / ("ffmpeg-" + std::to_string(round) + ".mov");
        start = std::chrono::steady_clock::now();
        // The scale must cover 1920 x 1200: the factors are 0.75 for the width and 0.833 for the
        // height, the larger one wins, and the picture becomes about 2133 x 1200 before the crop
        // trims its sides. Taking 30 of 60 frames per second leaves about 240 to encode. The rate
        // limit and buffer are twice the bit rate, and -g 30 allows at most one second between key
        // frames.
        runTool({"ffmpeg",
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-y",
                 "-ss",
                 "0",
                 "-t",
                 "8",
                 "-i",
                 source.string(),
                 "-an",
                 "-vf",
                 "scale=1920:1200:force_original_aspect_ratio=increase,crop=1920:1200,fps=30",
                 "-c:v",
                 "libx265",
                 "-preset",
                 "fast",
                 "-profile:v",
                 "main10",
                 "-pix_fmt",
                 "yuv420p10le",
                 "-color_range",
                 "pc",
                 "-b:v",
                 "3840000",
                 "-maxrate",
                 "7680000",
                 "-bufsize",
                 "7680000",
                 "-g",
                 "30",
                 "-tag:v",
                 "hvc1",
                 tool.string()});
        theirs += seconds(start);
        ++round;
    }
    state.counters["seconds"] = ours / double(state.iterations());
    state.counters["ffmpeg_seconds"] = theirs / double(state.iterations());
    // Both sums cover the same rounds, so the ratio needs no averaging. Above 1 the preview
    // encoder was slower than the tool.
    state.counters["vs_tool"] = ours / theirs;
}

// Hashes one large file in-process and with the tool, in turn, in each round. The file is made
// only when it is not there yet, so another call in the same run reuses it.
void streamedChecksum(benchmark::State& state) {
    auto file = folder().path / "large.bin";
    if (!fs::exists(file)) {
        // The stream is closed at the end of this block, so the whole file has been handed to the
        // system before the first hash reads it.
        std::ofstream out(file, std::ios::binary);
        // A fixed seed gives the same bytes on every run.
        std::mt19937_64 random(153);
        // 1 << 17 is 131,072 words of 8 bytes, which is 1,048,576 bytes.
        std::vector<std::uint64_t> block(1 << 17);
        for (int i = 0; i < 1024; ++i) { // 1 GiB in 1 MiB blocks
            for (auto& word : block) {
                word = random();
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 8));
        }
    }
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Without DoNotOptimize the compiler could treat the unused digest as dead work.
        benchmark::DoNotOptimize(marivolt::MarivoltEditor::sha256Hex(file));
        ours += seconds(start);
        start = std::chrono::steady_clock::now();
        // The tool's time includes starting its process. Its output goes to /dev/null, so the two
        // digests are timed but not compared.
        runTool({"sha256sum", file.string()});
        theirs += seconds(start);
    }
    state.counters["seconds"] = ours / double(state.iterations());
    state.counters["sha256sum_seconds"] = theirs / double(state.iterations());
    state.counters["vs_tool"] = ours / theirs;
}

BENCHMARK(largePreview)->Name("largePreview")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
// Three rounds are summed on each side. The "seconds" counters are the mean of a round, still in
// seconds although the benchmark's own time is shown in milliseconds.
BENCHMARK(streamedChecksum)->Name("checksum")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
