// CPU time of one catalog preview playing in a 320 x 200-point preview player at 2 pixels per
// point (decoded, scaled to 640 x 400 BGRA and drawn by its offscreen window) for 10 s of real
// time, beside the ffmpeg tool decoding and scaling the same clip to the same size at the clip's
// own pace: `ffmpeg -re -i clip -vf scale=640:400 -pix_fmt bgra -f null -`. The clip is the
// default catalog's largest preview (seed-mandel-spiral-preview, 640 x 360 H.264 at 24 fps). The
// measure is CPU seconds (user + system) of this process for the view and of the child for the
// tool; `ms_per_frame` is the view's CPU time per picture shown (goal: under 4 ms, so that a grid
// can show one preview beside a 2560 x 1440 frame).

#include "Marivolt/WallpaperDetail/PreviewManager.hpp"
#include "Marivolt/WallpaperDetail/PreviewPlayerView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace core = platform::core;
namespace media = platform::media;
namespace ui = platform::ui;

constexpr double playSeconds = 10;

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

// The asset file of a seed record of the built default catalog, or empty.
std::filesystem::path seedAsset(const std::string& recordName) {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = text.find("\"" + recordName + "\"");
    at = at == std::string::npos ? at : text.find("\"sha256\"", at);
    at = at == std::string::npos ? at : text.find(':', at);
    at = at == std::string::npos ? at : text.find('"', at);
    if (at == std::string::npos) {
        return {};
    }
    ++at;
    return seed / "assets" / text.substr(at, text.find('"', at) - at);
}

// Runs the main run loop (Qt's event loop, which drains the main executor) until `until`,
// sleeping while idle.
void pump(std::chrono::steady_clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    QTimer::singleShot(std::max<long>(0, long(left.count())), [] { core::RunLoop::main().stop(0); });
    core::RunLoop::main().run();
}

void BM_PreviewPlayback320x200At2x(benchmark::State& state) {
    const auto clip = seedAsset("seed-mandel-spiral-preview");
    if (clip.empty() || !std::filesystem::exists(clip)) {
        state.SkipWithError("the default catalog is not built (target MarivoltDefaultCatalog)");
        return;
    }
    double viewCpu = 0, ffmpegCpu = 0;
    std::uint64_t frames = 0;
    platform::graphics::Size pixels;
    for (auto _ : state) {
        auto window = ui::Window::make(platform::graphics::Rect(0, 0, 320, 200));
        window->setContentView(std::make_shared<ui::View>(platform::graphics::Rect(0, 0, 320, 200)));
        window->orderFront();
        auto view = marivolt::PreviewPlayerView::make({0, 0, 320, 200});
        const std::string url = "file://" + clip.string();
        view->previewLoader = [url](platform::cloud::RecordID) -> core::Task<std::shared_ptr<media::Player>> {
            co_return marivolt::PreviewManager::shared().makeLoopingPlayer(url);
        };
        window->contentView()->addSubview(view);
        pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));

        const double before = cpuSeconds(RUSAGE_SELF);
        view->setRecordID(platform::cloud::RecordID("seed-mandel-spiral-preview"));
        pump(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(playSeconds)));
        frames = view->framesShown();
        pixels = view->playerLayer()->pixelSize();
        view->tearDown();
        view.reset();
        window.reset();
        core::MainExecutor::shared().runUntilIdle();
        const double cpu = cpuSeconds(RUSAGE_SELF) - before;
        viewCpu += cpu;
        state.SetIterationTime(cpu);

        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (!run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1", "-t",
                  std::to_string(playSeconds), "-i", clip.string(), "-vf", "scale=640:400", "-pix_fmt",
                  "bgra", "-f", "null", "-"})) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        ffmpegCpu += cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
    }
    const double n = double(state.iterations());
    state.counters["view_cpu_s"] = viewCpu / n;
    state.counters["ffmpeg_cpu_s"] = ffmpegCpu / n;
    state.counters["vs_ffmpeg"] = ffmpegCpu > 0 ? viewCpu / ffmpegCpu : 0;
    state.counters["frames_shown"] = double(frames);
    state.counters["ms_per_frame"] = frames ? viewCpu / n / double(frames) * 1000 : 0;
    state.counters["pixel_width"] = pixels.width;
    state.counters["pixel_height"] = pixels.height;
}

BENCHMARK(BM_PreviewPlayback320x200At2x)->UseManualTime()->Iterations(2)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // Qt's offscreen platform at 2 pixels per point.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    static int qtArgc = 1;
    static char name[] = "MarivoltWallpaperDetailBench";
    static char* qtArgv[] = {name, nullptr};
    ui::Application::make(qtArgc, qtArgv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
