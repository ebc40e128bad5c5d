// The whole export as the editor runs it (encodeVideo: analysis, session, frame pipeline, movie
// writer with the PCM audio copy) of a 2560 x 1440, 60 fps, 10-second H.264 clip with AAC sound,
// beside the ffmpeg command line doing the same encode; then the passthrough remux of the movie
// it wrote beside `ffmpeg -c copy` of that movie. Each reports "vs_ffmpeg", our time over the
// tool's. The preset is MARIVOLT_BENCH_X265_PRESET (default "ultrafast").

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

using platform::core::MainExecutor;

// An unset variable and an empty one both give "ultrafast". The encoder's settings and the ffmpeg
// command both take their preset from here, so the two sides of the ratio run at the same one.
std::string exportPreset() {
    const char* p = std::getenv("MARIVOLT_BENCH_X265_PRESET");
    return p && *p ? p : "ultrafast";
}

// Owns a temporary folder for the clip and for every movie the benchmarks below write. `file`
// stays empty until ffmpeg has made the clip, and the benchmarks test that to skip with an error.
struct ExportClip {
    std::filesystem::path folder;
    std::filesystem::path file;
    ExportClip() {
        std::string pattern = (std::filesystem::temp_directory_path() / "export-bench-XXXXXX").string();
        // mkdtemp replaces the X's in `pattern` itself, so the folder's name can be taken only
        // after it succeeds.
        if (!mkdtemp(pattern.data())) {
            return;
        }
        folder = pattern;
        auto out = folder / "clip.mp4";
        // Neither generated source ends by itself; the ten-second limit stops both, which gives
        // 600 frames at 60 a second.
        if (runTool({"ffmpeg",
                     "-hide_banner",
                     "-loglevel",
                     "error",
                     "-y",
                     "-f",
                     "lavfi",
                     "-i",
                     "testsrc2=size=2560x1440:rate=60",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=48000",
                     "-t",
                     "10",
                     "-ac",
                     "2",
                     "-c:a",
                     "aac",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "veryfast",
                     "-b:v",
                     "20M",
                     "-pix_fmt",
                     "yuv420p",
                     out.string()})) {
            file = out;
        }
    }
    ~ExportClip() {
        // The error_code overload reports a failed removal without throwing, which a destructor
        // must not do.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Made at the first call and shared by both benchmarks. Each first calls it ahead of its timed
// loop, so making the clip is never measured.
ExportClip& exportClip() {
    static ExportClip c;
    return c;
}

// Builds a new encoder for each call, so no state carries over from an earlier round, and blocks
// until the analysis ends or five minutes pass.
std::shared_ptr<marivolt::MarivoltVideoEncoder> analysedEncoder(const std::filesystem::path& file) {
    marivolt::EncoderSettings settings;
    settings.compression.preset = exportPreset();
    auto encoder = marivolt::MarivoltVideoEncoder::make(platform::core::defaultClock(), settings);
    auto handle = platform::core::spawn(
        MainExecutor::shared(), encoder->analyzeSourceAsset(platform::media::URLAsset::make(file.string())));
    handle.wait(std::chrono::minutes(5));
    return encoder;
}

// One job to its terminal event; true when it completed.
bool encodeOnce(marivolt::MarivoltVideoEncoder& encoder, const std::filesystem::path& source,
                const std::filesystem::path& movie) {
    bool done = false, completed = false;
    encoder.encodeVideo(platform::media::URLAsset::make(source.string()), movie.string(),
                        [&](const marivolt::EncodingEvent& event) {
                            // Progress events are passed over. Any other kind ends the wait, but
                            // only `completed` makes the result true.
                            if (event.kind != marivolt::EncodingEvent::Kind::progress) {
                                done = true;
                                completed = event.kind == marivolt::EncodingEvent::Kind::completed;
                            }
                        });
    // Drives the main executor until the handler has set `done`. If thirty minutes pass first,
    // `completed` is still false and the caller sees a failed export.
    MainExecutor::shared().runUntil([&] { return done; }, std::chrono::minutes(30));
    return completed;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The loop's own time covers both encodes and both analyses, so the library's time column is not
// the export's time. The counters hold the separate figures, taken around each encode alone.
void exportMovie(benchmark::State& state) {
    if (exportClip().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state) {
        auto encoder = analysedEncoder(exportClip().file);
        // The round number gives each iteration its own output file.
        auto movie = exportClip().folder / ("export-" + std::to_string(round) + ".mov");
        auto start = std::chrono::steady_clock::now();
        if (!encodeOnce(*encoder, exportClip().file, movie)) {
            state.SkipWithError("the export failed");
            return;
        }
        ours += seconds(start);

        // The tool with the session's x265 parameters, bit rate, limits, key frames and preset.
        auto probe = analysedEncoder(exportClip().file);
        // This second encoder encodes nothing; it is set up on the same clip only to read the
        // figures for the tool. That happens between the two timings, so neither side is charged
        // for it.
        probe->setupAdaptiveVideoToolbox();
        std::string parameters = probe->compressionSession()->x265Parameters();
        // The tool's average rate. Its peak rate and buffer are both sixteen times this: a target
        // of 10,000,000 gives 160,000,000 for each, a buffer of one second at the peak rate.
        std::int64_t target = probe->outputInfo()->targetBitrate.get();
        auto tool = exportClip().folder / ("ffmpeg-" + std::to_string(round) + ".mov");
        start = std::chrono::steady_clock::now();
        runTool({"ffmpeg",
                 "-hide_banner",
                 "-loglevel",
                 "error",
                 "-y",
                 "-i",
                 exportClip().file.string(),
                 "-c:v",
                 "libx265",
                 "-preset",
                 exportPreset(),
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
                 std::to_string(probe->parameters()->gopSize.get()),
                 "-x265-params",
                 parameters,
                 "-tag:v",
                 "hvc1",
                 "-c:a",
                 "pcm_s16le",
                 "-ar",
                 "48000",
                 "-ac",
                 "2",
                 tool.string()});
        theirs += seconds(start);
        ++round;
    }
    state.counters["seconds"] = ours / double(state.iterations());
    state.counters["ffmpeg_seconds"] = theirs / double(state.iterations());
    // The ratio of the totals equals the ratio of the averages, as both cover the same rounds. 6 s
    // against 5 s gives 1.2, and below 1 the export is the faster.
    state.counters["vs_ffmpeg"] = ours / theirs;
}

void remuxMovie(benchmark::State& state) {
    if (exportClip().file.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    // The source: a movie this encoder wrote, so in the wallpaper form.
    auto source = exportClip().folder / "remux-source.mov";
    // Made once, ahead of the timed loop, and reused if the function is entered again. Making it
    // here lets this benchmark run without `export` having run.
    if (!std::filesystem::exists(source)) {
        auto encoder = analysedEncoder(exportClip().file);
        if (!encodeOnce(*encoder, exportClip().file, source)) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state) {
        auto encoder = analysedEncoder(source);
        // Set after the analysis and before `isPassthrough` is read, so the check below sees the
        // encoder's state at 100 percent.
        encoder->setQualityPercentage(100);
        auto movie = exportClip().folder / ("remux-" + std::to_string(round) + ".mov");
        auto start = std::chrono::steady_clock::now();
        // The passthrough test comes first and short-circuits, so a full encode is never timed as
        // a remux.
        if (!encoder->isPassthrough.get() || !encodeOnce(*encoder, source, movie)) {
            state.SkipWithError("the remux did not run");
            return;
        }
        ours += seconds(start);
        auto tool = exportClip().folder / ("copy-" + std::to_string(round) + ".mov");
        start = std::chrono::steady_clock::now();
        // Stream copy moves the packets without decoding them, the tool's counterpart to a
        // passthrough.
        runTool({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", source.string(), "-c", "copy",
                 tool.string()});
        theirs += seconds(start);
        ++round;
    }
    // In seconds, although this benchmark's own time column is in milliseconds.
    state.counters["seconds"] = ours / double(state.iterations());
    state.counters["ffmpeg_seconds"] = theirs / double(state.iterations());
    state.counters["vs_ffmpeg"] = ours / theirs;
}

// Real time is used because the tool runs as a separate process, whose work this thread's CPU time
// would miss. The fixed count stops the library from repeating a long encode to fill its minimum
// time.
BENCHMARK(exportMovie)->Name("export")->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
BENCHMARK(remuxMovie)->Name("remux")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
