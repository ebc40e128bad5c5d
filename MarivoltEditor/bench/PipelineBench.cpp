// The re-encode's frame pipeline (decode, turn and scale to 10-bit, x265, attachments, the
// sample list, the movie writer) on a 2560 x 1440, 60 fps, 10-second H.264 clip made at start-up,
// beside `ffmpeg -i clip -c:v libx265 -pix_fmt yuv420p10le` with the same x265 parameters, preset
// and bit rate in the same run. Reports frames per second and "vs_ffmpeg", the pipeline's time
// over the tool's. The preset is MARIVOLT_BENCH_X265_PRESET (default "ultrafast", so a run takes
// a minute; the encoder's own default is "fast").

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"
#include "MarivoltEditor/bench/ToolRun.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using marivolt::editor_bench::runTool;

// Runs one of the encoder's tasks to its end from plain, non-coroutine benchmark code. The task is
// moved in and spawned on the main executor, the calling thread waits for at most 30 minutes, and
// the result is then taken from the handle.
template <class T> void finish(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
    handle.wait(std::chrono::minutes(30));
    handle.result();
}

// An unset variable and an empty one both give "ultrafast". The encoder's settings and the tool's
// -preset argument both come from here, so the two sides of the ratio run the same preset.
std::string preset() {
    const char* p = std::getenv("MARIVOLT_BENCH_X265_PRESET");
    return p && *p ? p : "ultrafast";
}

// Owns the temporary folder for the source clip and for every movie of the run. `file` stays empty
// if either the folder or the clip could not be made, and that is the one sign of failure the
// benchmark looks at.
struct Clip {
    std::filesystem::path folder;
    std::filesystem::path file;
    Clip() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pipeline-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the mutable buffer of `pattern`, which
        // afterwards holds the real folder name.
        if (!mkdtemp(pattern.data())) {
            return;
        }
        folder = pattern;
        auto out = folder / "clip.mp4";
        if (runTool({"ffmpeg",  "-hide_banner", "-loglevel",
                     "error",   "-y",           "-f",
                     "lavfi",   "-i",           "testsrc2=size=2560x1440:rate=60",
                     "-t",      "10",           "-c:v",
                     "libx264", "-preset",      "veryfast",
                     "-b:v",    "20M",          "-pix_fmt",
                     "yuv420p", out.string()})) {
            // Set only once the tool has exited with 0, so a non-empty `file` means a complete
            // clip of 600 frames (10 s at 60 fps).
            file = out;
        }
    }
    ~Clip() {
        // The error_code form keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Built on the first call and destroyed at program exit, which is when the folder and the movies
// in it are removed.
Clip& clip() {
    static Clip c;
    return c;
}

void pipeline(benchmark::State& state) {
    // This first call makes the clip. It comes before the loop, so the time spent making it counts
    // for neither side.
    if (clip().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    double ours = 0, theirs = 0;
    std::int64_t frames = 0;
    int round = 0;
    for (auto _ : state) {
        marivolt::EncoderSettings settings;
        settings.compression.preset = preset();
        auto encoder = marivolt::MarivoltVideoEncoder::make(platform::core::defaultClock(), settings);
        auto asset = platform::media::URLAsset::make(clip().file.string());
        // The analysis plans the output (target bit rate, key-frame interval) and ends before the
        // clock starts, so it is not part of the pipeline's time.
        finish(encoder->analyzeSourceAsset(asset));
        auto track = asset->tracks(platform::media::MediaType::video).at(0);
        auto movie = clip().folder / ("ours-" + std::to_string(round) + ".mov");
        auto start = std::chrono::steady_clock::now();
        encoder->setupAdaptiveVideoToolbox();
        // Read from the session that has just been set up, then passed to the tool below as it
        // stands, so both encodes get the same x265 string.
        std::string parameters = encoder->compressionSession()->x265Parameters();
        finish(encoder->processInputVideoAsync(asset, track));
        finish(encoder->waitForEncodingCompletionAsync());
        // Writing the movie belongs to the timed part because the tool's time also includes
        // writing its file.
        finish(encoder->writeToFile(movie.string()));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Overwritten rather than summed: each round encodes the same clip, and the rates below
        // divide by the mean time of a round.
        frames = encoder->encodedFrameCount();

        // The tool with the same parameters, bit rate, limits, preset and colour tags.
        std::int64_t target = encoder->outputInfo()->targetBitrate.get();
        auto tool = clip().folder / ("ffmpeg-" + std::to_string(round) + ".mov");
        start = std::chrono::steady_clock::now();
        // The tool decodes the same clip inside its timed run, as the pipeline does, and -an
        // leaves out sound. The bit rate and key-frame interval come from the encoder's own plan,
        // so a change in that plan reaches both sides.
        runTool({"ffmpeg",
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-y",
                 "-i",
                 clip().file.string(),
                 "-an",
                 "-c:v",
                 "libx265",
                 "-preset",
                 preset(),
                 "-profile:v",
                 "main10",
                 "-forced-idr",
                 "1",
                 "-pix_fmt",
                 "yuv420p10le",
                 "-color_range",
                 "pc",
                 "-color_primaries",
                 "bt709",
                 "-color_trc",
                 "bt709",
                 "-colorspace",
                 "bt709",
                 "-b:v",
                 std::to_string(target),
                 "-maxrate",
                 std::to_string(16 * target),
                 "-bufsize",
                 std::to_string(16 * target),
                 "-g",
                 std::to_string(encoder->parameters()->gopSize.get()),
                 "-x265-params",
                 parameters,
                 "-tag:v",
                 "hvc1",
                 tool.string()});
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++round;
    }
    double n = double(state.iterations());
    state.counters["frames"] = double(frames);
    // Frames of one round over the mean seconds of a round: 600 frames with 30 s summed over one
    // iteration give 20 fps.
    state.counters["fps"] = double(frames) / (ours / n);
    state.counters["ffmpeg_fps"] = double(frames) / (theirs / n);
    // A ratio of two sums over the same rounds, so it needs no division by n. Below 1 the pipeline
    // was the faster one.
    state.counters["vs_ffmpeg"] = ours / theirs;
}

// The iteration count is fixed, so the library does not add rounds of its own. Real time is used
// because the work runs on other threads and in a child process, which the benchmark thread's CPU
// time would miss.
BENCHMARK(pipeline)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

} // namespace
