// CPU time of the video view playing 10 s of a 1080p clip in real time at the frame-rate cap (30
// pictures a second, decoded and converted to 1920 x 1080 BGRA), beside the ffmpeg tool doing the
// same job at the clip's own pace: `ffmpeg -re -i clip -vf scale=1920:1080 -pix_fmt bgra -f null -`.
// The measure is CPU seconds (user + system): of this process for the view, of the child for the
// tool. Each run takes 10 s of wall-clock time.

#include "Marivolt/Players/VideoView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace core = platform::core;
namespace media = platform::media;

constexpr double playSeconds = 10;

// Runs argv (no shell) with its output discarded; true when it exited with status 0.
bool run(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The 1080p clip at `fps`, made once per process.
std::filesystem::path clip(int fps) {
    static platform::foundation::TemporaryDirectory folder("video-view-bench");
    auto p = folder / ("clip-1080p" + std::to_string(fps) + ".mp4");
    if (!std::filesystem::exists(p) &&
        !run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
              "testsrc2=size=1920x1080:rate=" + std::to_string(fps), "-t", "11", "-c:v", "libx264", "-preset",
              "veryfast", "-pix_fmt", "yuv420p", p.string()})) {
        throw std::runtime_error("ffmpeg could not make the benchmark clip");
    }
    return p;
}

// Argument: the clip's frame rate. A 30 fps clip plays every picture; a 60 fps clip is capped to 30
// pictures a second by the view's video composition, while the tool converts all 60.
void BM_VideoViewPlayback1080p(benchmark::State& state) {
    const auto file = clip(static_cast<int>(state.range(0)));
    double ffmpegCpu = 0;
    double viewCpu = 0;
    std::uint64_t frames = 0;
    for (auto _ : state) {
        double before = cpuSeconds(RUSAGE_SELF);
        auto view = marivolt::VideoView::make(file.string(), 1.0);
        view->setFrame({0, 0, 1920, 1080});
        view->play();
        auto& main = core::MainExecutor::shared();
        bool ready = main.runUntil(
            [&] {
                auto player = view->player();
                auto item = player ? player->currentItem() : nullptr;
                return item && item->status() == media::PlayerItem::Status::readyToPlay;
            },
            20s);
        if (!ready) {
            state.SkipWithError("the clip did not become ready");
            return;
        }
        auto start = std::chrono::steady_clock::now();
        auto end = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(playSeconds));
        main.runUntil([&] { return std::chrono::steady_clock::now() >= end; }, 20s);
        frames = view->playerLayer()->framesPresented();
        view->dispose();
        view.reset();
        main.runUntilIdle();
        double cpu = cpuSeconds(RUSAGE_SELF) - before;
        viewCpu += cpu;
        state.SetIterationTime(cpu);

        double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (!run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-t", std::to_string(playSeconds),
                  "-i", file.string(), "-vf", "scale=1920:1080", "-pix_fmt", "bgra", "-f", "null", "-"})) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    }
    double n = double(state.iterations());
    state.counters["view_cpu_s"] = viewCpu / n;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu / n;
    state.counters["vs_ffmpeg"] = ffmpegCpu > 0 ? viewCpu / ffmpegCpu : 0;
    state.counters["frames_presented"] = double(frames);
}

BENCHMARK(BM_VideoViewPlayback1080p)
    ->Arg(30)
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kSecond);

} // namespace
