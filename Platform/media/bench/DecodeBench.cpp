// Decoding a 1080p H.264 and an HEVC clip to 1920 x 1080 BGRA, against the ffmpeg tool doing the
// same job with the same number of decoder threads:
//   ffmpeg -threads N -i clip -vf scale=1920:1080 -pix_fmt bgra -f null -
// Each decoding benchmark reports "vs_ffmpeg", its time over the tool's best of three runs.

#include "Platform/media/FrameScaler.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Times decoding to BGRA and 4K downscaling, and times the ffmpeg tool on the same clips for
// comparison. The inputs are generated by running that tool the first time a benchmark asks for
// them, and function-local statics keep them for the rest of the process. A clip that could not be
// made leaves its map entry or picture list empty, and the benchmarks that need it report
// themselves as skipped. Tool timings are cached per clip and thread count, and the bicubic
// downscale leaves its result in a global for the automatic run registered after it.
extern char** environ;

namespace {

using namespace platform::media;

// Runs a tool to its end and reports whether it exited with code 0. Standard error stays attached,
// so the tool's own messages still reach the terminal.
bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        // The exec family takes non-const pointers for historical reasons but does not write
        // through them. They point into the strings of argv, which must outlive the spawn call.
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // ffmpeg reads keyboard commands from standard input; an empty input keeps it from touching
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The p variant looks the program up in PATH. A failure comes back as the return value, not in
    // errno, and then there is no child to wait for.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit code, so WIFEXITED has to be tested first.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The clips, made once per run in a temporary folder that is removed at exit.
struct Clips {
    std::filesystem::path folder;
    std::map<std::string, std::filesystem::path> byCodec;

    Clips() {
        std::string pattern = (std::filesystem::temp_directory_path() / "media-bench-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable string. On failure folder
        // stays empty, which also tells the destructor that there is nothing to delete.
        if (!mkdtemp(pattern.data())) {
            return;
        }
        folder = pattern;
        // The first name is the key the benchmarks look up, the second the encoder given to
        // ffmpeg. Each clip holds 4 s at 30 frames per second, 120 pictures.
        for (auto [name, codec] : {std::pair{"h264", "libx264"}, {"hevc", "libx265"}}) {
            auto out = folder / (std::string(name) + ".mp4");
            std::vector<std::string> argv = {"ffmpeg",
                                             "-hide_banner",
                                             "-loglevel",
                                             "error",
                                             "-y",
                                             "-f",
                                             "lavfi",
                                             "-i",
                                             "testsrc2=size=1920x1080:rate=30",
                                             "-t",
                                             "4",
                                             "-c:v",
                                             codec,
                                             "-preset",
                                             "veryfast",
                                             "-pix_fmt",
                                             "yuv420p"};
            // x265 prints through its own logger, which ffmpeg's -loglevel does not govern.
            if (std::string(codec) == "libx265") {
                argv.insert(argv.end(), {"-x265-params", "log-level=error"});
            }
            argv.push_back(out.string());
            // Without a working libx265 encoder, for example, only the h264 entry appears, and the
            // H.264 benchmarks still run.
            if (run(argv)) {
                byCodec[name] = out;
            }
        }
    }
    ~Clips() {
        if (!folder.empty()) {
            std::error_code ec;
            // The error_code overload reports failure without a filesystem exception, which must
            // not leave a destructor.
            std::filesystem::remove_all(folder, ec);
        }
    }
};

Clips& clips() {
    static Clips c;
    return c;
}

// The benchmark library may call a benchmark function several times while it settles on an
// iteration count; the cache keeps those calls from repeating the three tool runs.
double ffmpegSeconds(const std::filesystem::path& clip, int threads) {
    static std::map<std::pair<std::string, int>, double> cache;
    auto key = std::pair{clip.string(), threads};
    if (auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", std::to_string(threads), "-i",
             clip.string(), "-vf", "scale=1920:1080", "-pix_fmt", "bgra", "-f", "null", "-"});
        // The minimum is the run least disturbed by other load on the machine.
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    cache[key] = best;
    return best;
}

void decodeToBGRA(benchmark::State& state, const std::string& codec) {
    auto it = clips().byCodec.find(codec);
    if (it == clips().byCodec.end()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    int threads = static_cast<int>(state.range(0));
    long frames = 0;
    double seconds = 0;
    platform::graphics::Image image;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Opening the file and the codec is inside the timed span because the tool's time includes
        // its own start-up as well.
        VideoDecoder decoder(it->second, VideoDecoder::Options{.threadCount = threads});
        FrameScaler scaler;
        while (auto frame = decoder.next()) {
            scaler.convert(*frame, {1920, 1080}, VideoGravity::resize, FrameOrientation{}, image);
            benchmark::DoNotOptimize(image.data());
            ++frames;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double tool = ffmpegSeconds(it->second, threads);
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["ffmpeg_s"] = tool;
    // Mean seconds per pass over the tool's best run: 3.0 s over 2 iterations against a tool time
    // of 1.2 s gives 1.25, and values below 1 mean faster than the tool.
    state.counters["vs_ffmpeg"] = seconds / double(state.iterations()) / tool;
}

void ffmpegTool(benchmark::State& state, const std::string& codec) {
    auto it = clips().byCodec.find(codec);
    if (it == clips().byCodec.end()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-threads", std::to_string(threads), "-i",
             it->second.string(), "-vf", "scale=1920:1080", "-pix_fmt", "bgra", "-f", "null", "-"});
    }
}

// Shrinking 3840 x 2160 pictures to 1920 x 1080 BGRA (a 4K video on a 1080p display): the
// conversion alone, with the scaler's automatic filter against bicubic throughout. Reports
// "ms_per_picture" and, for the automatic filter, "vs_bicubic".
struct Pictures4K {
    std::vector<DecodedFrame> frames;
    Pictures4K() {
        // Calling clips() here completes that static first, so it is destroyed after the pictures
        // and its folder outlives this constructor's use of it.
        auto path = clips().folder / "uhd.mp4";
        // The empty folder is tested before the tool runs; otherwise the relative path would put
        // the clip in the working directory.
        if (clips().folder.empty() ||
            !run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc2=size=3840x2160:rate=30:duration=0.5", "-c:v", "libx264", "-preset", "ultrafast",
                  "-pix_fmt", "yuv420p", path.string()})) {
            return;
        }
        // This thread count only shortens the preparation; the pictures are decoded before any
        // timing begins. Half a second at 30 frames per second gives 15 of them, held decoded in
        // memory.
        VideoDecoder decoder(path, VideoDecoder::Options{.threadCount = 4});
        while (auto frame = decoder.next()) {
            frames.push_back(std::move(*frame));
        }
    }
};

Pictures4K& pictures4K() {
    static Pictures4K pictures;
    return pictures;
}

// Set by the bicubic run of downscale4K and read by the automatic one; 0 means that no bicubic
// result exists yet.
double bicubicMsPerPicture = 0;

void downscale4K(benchmark::State& state) {
    auto& pictures = pictures4K().frames;
    if (pictures.empty()) {
        state.SkipWithError("the ffmpeg tool could not make the clip");
        return;
    }
    auto filter = state.range(0) == 0 ? FrameScaler::Filter::bicubic : FrameScaler::Filter::automatic;
    FrameScaler scaler(filter);
    platform::graphics::Image image;
    long converted = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& frame : pictures) {
            // Both sides shrink by exactly 2 (3840 / 1920 and 2160 / 1080), so filling the target
            // crops nothing.
            scaler.convert(frame, {1920, 1080}, VideoGravity::resizeAspectFill, FrameOrientation{}, image);
            benchmark::DoNotOptimize(image.data());
            ++converted;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Averaged over pictures, not iterations: 10 iterations of 15 pictures taking 0.9 s give 900 /
    // 150 = 6 ms.
    double ms = seconds * 1000 / double(converted);
    state.counters["ms_per_picture"] = ms;
    if (filter == FrameScaler::Filter::bicubic) {
        bicubicMsPerPicture = ms;
    } else if (bicubicMsPerPicture > 0) {
        // Left out when a benchmark filter selects the automatic run alone, as there is nothing to
        // divide by.
        state.counters["vs_bicubic"] = ms / bicubicMsPerPicture;
    }
}

} // namespace

// Argument 0 selects bicubic and must be registered before 1, because the automatic run divides by
// the bicubic result.
BENCHMARK(downscale4K)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The argument is the decoder thread count. Real time is used because the work of codec threads
// does not show in the main thread's CPU time.
BENCHMARK_CAPTURE(decodeToBGRA, h264, std::string("h264"))
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Here the work happens in a child process, so only wall-clock time reflects it.
BENCHMARK_CAPTURE(ffmpegTool, h264, std::string("h264"))
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(decodeToBGRA, hevc, std::string("hevc"))
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(ffmpegTool, hevc, std::string("hevc"))
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
