// The shader runtime's cost beside the video wallpaper's reference job, and one frame's hand-over
// beside a plain copy of its bytes. scripts/measure-shader-scene runs this and reports the ratios.
//
//   BM_ShaderScene1080p30: 10 s of a 1920 x 1080 shader scene ticked 30 times a second by this
//       process, which draws every new frame through a LayerHost as the agent does. Counters:
//       runtime_cpu_s (the MarivoltMetal process), drawing_cpu_s (this process), frames.
//   BM_FfmpegReference: `ffmpeg -re -i <clip> -pix_fmt bgra -f null -` on a 10 s 1080p30 clip
//       made first; counter ffmpeg_cpu_s. Skipped without ffmpeg.
//   BM_FrameHandOver / BM_FramePublishAndRead / BM_MemcpyFrame: publish, read (map and copy) and
//       draw one 1920 x 1080 frame through a LayerHost and the toolkit's renderer; the same
//       without the drawing; memcpy of its 8,294,400 bytes.
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/graphics/SharedSurface.hpp"
#include "Platform/ipc/Connection.hpp"
#include "Platform/ipc/ServiceInstance.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/LayerHost.hpp"
#include "Platform/ui/RemoteLayerContexts.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/View.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

extern char** environ;

using namespace platform;
namespace fs = std::filesystem;

namespace {

constexpr int frameWidth = 1920, frameHeight = 1080;

// User plus system time in seconds: 2 s 250000 µs and 1 s 500000 µs give 3.75. RUSAGE_CHILDREN
// covers only children that have ended and been waited for, so callers must reap a child before
// the second reading.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Later calls make nothing new, as the static below is initialised once. The environment variable
// must be set before Qt starts, and the 0 keeps a platform the caller has already chosen.
void ensureApplication() {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static because Qt needs argc and argv to stay valid as long as its application object
    // exists.
    static int argc = 1;
    static char name[] = "PlatformSceneBench";
    static char* argv[] = {name, nullptr};
    [[maybe_unused]] static const bool made = [] {
        ui::Application::make(argc, argv);
        // The benchmark library's main returns with the application alive: it ends at exit,
        // before the static objects made before it, so that Qt gives back what it holds.
        std::atexit([] { ui::Application::end(); });
        return true;
    }();
}

// Runs `arguments` to its end; false when it could not start or failed.
bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // pid means something only when the spawn succeeded, so failed is tested first. waitpid also
    // reaps the child, which adds its time to RUSAGE_CHILDREN. A program that cannot be executed
    // may show up as exit status 127 instead of a spawn error; both give false.
    return failed == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Lays out the archive in memory: an 8-byte mark, then for each file a 4-byte name length, the
// name, an 8-byte content length and the content. The manifest lists no passes, so
// ShaderScene::load looks for scene.frag; scene.metal is there as the named entry and stays empty.
std::string archiveOf(const std::string& fragment) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"manifest.json",
         R"({"schemaVersion": 1, "id": "bench", "type": "shader", "runtimeABI": 1, "entry": "scene.metal", "shader": {"language": "msl"}})"},
        {"scene.metal", ""},
        {"scene.frag", fragment}};
    std::string bytes = "FESCENE1";
    auto put = [&](std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) {
            // Least significant byte first: the name length 10 of scene.frag becomes 0A 00 00 00.
            bytes.push_back(char(value >> (8 * i)));
        }
    };
    for (const auto& [name, content] : files) {
        put(name.size(), 4);
        bytes += name;
        put(content.size(), 8);
        bytes += content;
    }
    return bytes;
}

// The picture moves with u_time, so a later frame needs new drawing. p runs from 0 to 8 along each
// axis (4 at x = 960), and 0.5 + 0.5 * sin maps -1 ... 1 to 0 ... 1.
const char* const plasma = R"(#version 300 es
precision highp float;
uniform float u_time;
uniform vec2 u_resolution;
out vec4 color;
void main() {
    vec2 p = gl_FragCoord.xy / u_resolution * 8.0;
    float v = sin(p.x + u_time) + sin(p.y * 1.3 - u_time) + sin((p.x + p.y) * 0.7 + u_time * 0.5);
    color = vec4(0.5 + 0.5 * sin(v), 0.5 + 0.5 * sin(v + 2.1), 0.5 + 0.5 * sin(v + 4.2), 1.0);
}
)";

void BM_ShaderScene1080p30(benchmark::State& state) {
    ensureApplication();
    const fs::path executable = MARIVOLT_METAL_EXECUTABLE;
    ipc::setServiceInstanceHostBundleForTesting(
        executable.parent_path().parent_path().parent_path().parent_path().parent_path().parent_path());
    for (auto _ : state) {
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        std::int64_t frames = 0;
        {
            auto connection =
                ipc::Connection::toServiceInstance("com.pelwarn.MarivoltMetal", foundation::UUID());
            // Messages from the runtime are ignored; the loop below finds new frames by the
            // surface's sequence number.
            connection->setMessageHandler([](ipc::Message, std::optional<ipc::Reply>) {});
            connection->resume();
            // O_TMPFILE gives a file without a name, so nothing has to be deleted. Where the file
            // system does not support it, fd is -1 and the write below fails, which ends in the
            // skip.
            const int fd = ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
            const std::string bytes = archiveOf(plasma);
            if (::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
                state.SkipWithError("cannot write the archive");
                return;
            }
            ipc::Message start;
            start.body["op"] = "start";
            start.body["scene"] = std::int64_t(0);
            start.descriptors.push_back(ipc::FileDescriptor::adopt(fd));
            start.body["width"] = double(frameWidth);
            start.body["height"] = double(frameHeight);
            start.body["scale"] = 1.0;
            start.body["x"] = 0.0;
            start.body["y"] = 0.0;
            start.body["fps"] = 30.0;
            start.body["locale"] = "en-US";
            start.body["timeZone"] = "UTC";
            start.body["state"] = "{}";
            // std::promise cannot be copied, so both callbacks share one. On an error it gets an
            // empty message: get() below then returns, no context is found and the benchmark is
            // skipped instead of waiting for ever.
            auto promise = std::make_shared<std::promise<ipc::Message>>();
            connection->sendWithReply(
                std::move(start), [promise](ipc::Message reply) { promise->set_value(std::move(reply)); },
                [promise](const ipc::IpcError&) { promise->set_value({}); });
            ipc::Message reply = promise->get_future().get();
            const auto* context = reply.find("context");
            if (!context || reply.descriptors.empty()) {
                state.SkipWithError("the runtime did not start");
                return;
            }
            // Keeps the low 32 bits, so 0x100000007 would become 7; the same value must be used
            // for add, setContextId, surface and remove.
            const auto contextId = std::uint32_t(*context->integer());
            ui::RemoteLayerContexts::shared().add(contextId, reply.descriptors[0].get());
            auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, frameWidth, frameHeight));
            auto host = ui::LayerHost::make();
            host->setFrame(graphics::Rect(0, 0, frameWidth, frameHeight));
            host->setContextId(contextId);
            root->layer()->addSublayer(host);
            auto surface = ui::RemoteLayerContexts::shared().surface(contextId);

            const auto begin = std::chrono::steady_clock::now();
            std::uint64_t drawn = 0;
            for (int tick = 0; tick < 300; ++tick) {
                // Each deadline is counted from begin, so time spent drawing does not add up from
                // tick to tick. Tick 0 is due at once and tick 299 after 299 * 33333 = 9,966,567
                // µs.
                std::this_thread::sleep_until(begin + std::chrono::microseconds(33333) * tick);
                ipc::Message message;
                message.body["op"] = "tick";
                message.body["covered"] = false;
                connection->send(std::move(message));
                // Only a sequence number not yet drawn costs a drawing; several frames published
                // between two looks count as one.
                if (surface->sequence() > drawn) {
                    drawn = surface->sequence();
                    benchmark::DoNotOptimize(ui::Renderer::renderToImage(*root));
                    ++frames;
                }
            }
            ui::RemoteLayerContexts::shared().remove(contextId);
            connection->invalidate();
        } // the connection reaps the runtime, whose time then counts among the children
        state.counters["runtime_cpu_s"] = cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        state.counters["drawing_cpu_s"] = cpuSeconds(RUSAGE_SELF) - selfBefore;
        state.counters["frames"] = double(frames);
    }
    ipc::setServiceInstanceHostBundleForTesting(std::nullopt);
}
// One iteration is already a ten-second run. Wall time is reported because this thread mostly
// sleeps while the runtime works in another process.
BENCHMARK(BM_ShaderScene1080p30)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FfmpegReference(benchmark::State& state) {
    foundation::TemporaryDirectory directory("scene-bench");
    const std::string clip = (directory / "clip.mp4").string();
    if (!run({"ffmpeg", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-c:v",
              "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", clip})) {
        state.SkipWithError("ffmpeg is not available");
        return;
    }
    for (auto _ : state) {
        // Read after the clip has been encoded, so the encoding is not counted; run waits for
        // ffmpeg, so its time is complete at the second reading.
        const double before = cpuSeconds(RUSAGE_CHILDREN);
        // -re reads the clip at its own frame rate, so the job lasts about ten seconds, as long as
        // the shader run, instead of decoding at full speed.
        run({"ffmpeg", "-re", "-i", clip, "-pix_fmt", "bgra", "-f", "null", "-"});
        state.counters["ffmpeg_cpu_s"] = cpuSeconds(RUSAGE_CHILDREN) - before;
    }
}
BENCHMARK(BM_FfmpegReference)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_FrameHandOver(benchmark::State& state) {
    ensureApplication();
    graphics::SharedSurfaceWriter writer(frameWidth, frameHeight);
    // Fills one frame before timing starts; the loop publishes without writing pixels, so filling
    // is not part of the figure.
    std::memset(writer.beginFrame(frameWidth, frameHeight), 0x80, std::size_t(frameWidth) * frameHeight * 4);
    writer.publish();
    ui::RemoteLayerContexts::shared().add(99, writer.descriptor());
    auto root = std::make_shared<ui::View>(graphics::Rect(0, 0, frameWidth, frameHeight));
    auto host = ui::LayerHost::make();
    host->setFrame(graphics::Rect(0, 0, frameWidth, frameHeight));
    host->setContextId(99);
    root->layer()->addSublayer(host);
    for (auto _ : state) {
        writer.beginFrame(frameWidth, frameHeight);
        writer.publish();
        benchmark::DoNotOptimize(ui::Renderer::renderToImage(*root));
    }
    ui::RemoteLayerContexts::shared().remove(99);
    // The cast comes first so that the product is computed in 64 bits: 1000 frames are
    // 8,294,400,000 bytes, too many for a 32-bit int.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * frameWidth * frameHeight * 4);
}
BENCHMARK(BM_FrameHandOver)->Unit(benchmark::kMillisecond);

// The hand-over without the toolkit's drawing: publish, then map and copy the frame out.
void BM_FramePublishAndRead(benchmark::State& state) {
    graphics::SharedSurfaceWriter writer(frameWidth, frameHeight);
    graphics::SharedSurfaceReader reader(writer.descriptor());
    graphics::SharedSurfaceReader::Frame frame;
    for (auto _ : state) {
        writer.beginFrame(frameWidth, frameHeight);
        writer.publish();
        benchmark::DoNotOptimize(reader.read(frame));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * frameWidth * frameHeight * 4);
}
BENCHMARK(BM_FramePublishAndRead)->Unit(benchmark::kMillisecond);

void BM_MemcpyFrame(benchmark::State& state) {
    // Both vectors are filled when they are made, so their memory has been touched before timing
    // starts.
    std::vector<std::uint8_t> from(std::size_t(frameWidth) * frameHeight * 4, 0x80), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // These two calls make the compiler treat the copied bytes as read; without them it could
        // drop the memcpy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(from.size()));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMillisecond);

} // namespace
