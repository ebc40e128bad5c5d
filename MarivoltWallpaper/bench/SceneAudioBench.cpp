// What listening costs: CPU seconds per minute of the shared audio tap on a private PulseAudio
// daemon (a 1 kHz tone playing into its null sink), with two views asking for levels 30 times a
// second, beside `parec --latency-msec=20` recording the same monitor to /dev/null for as long.
// The tap's figure is this process's CPU time over the run (the capture thread and the analyses on
// the main thread); parec's is its own. MARIVOLT_AUDIO_BENCH_SECONDS sets the length (default 20).
#include "MarivoltWallpaper/Scenes/SceneAudio.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/PulseAudioCapture.hpp"
#include "Platform/system/tests/PrivateSoundServer.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using namespace platform;
using namespace std::chrono_literals;
using Server = system::testsupport::PrivateSoundServer;

double processSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of a running child, from /proc/<pid>/stat.
double childSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15)
            ticks += std::stod(field);
        if (index == 15)
            break;
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double runSeconds() {
    if (const char* text = std::getenv("MARIVOLT_AUDIO_BENCH_SECONDS")) {
        const double value = std::atof(text);
        if (value > 0)
            return value;
    }
    return 20;
}

void SceneAudioTapBesideParec(benchmark::State& state) {
    foundation::TemporaryDirectory directory("scene-audio-bench");
    std::string whyNot;
    auto server = Server::start(directory.path(), {}, whyNot);
    if (!server) {
        state.SkipWithError(("no private sound server: " + whyNot).c_str());
        return;
    }
    const double seconds = runSeconds();
    auto tone = server->playTone("tap_one", 1000, 2 * seconds + 10);
    double tapPerMinute = 0;
    double parecPerMinute = 0;
    std::uint64_t computations = 0;

    for (auto _ : state) {
        // The tap, two views asking for levels at 30 Hz on the main executor.
        system::PulseAudioCapture::Options options;
        options.server = server->address();
        marivolt::wallpaper::SceneAudio::Environment environment;
        environment.capture = system::PulseAudioCapture::make(options);
        environment.clock = &core::RealClock::shared();
        environment.setupQueue = core::SerialExecutor::make("scene-audio-bench-setup");
        environment.log = [](bool, const std::string&) {};
        auto audio = marivolt::wallpaper::SceneAudio::make(std::move(environment));
        int first = 0, second = 0;
        audio->addListener(&first);
        audio->addListener(&second);
        auto& main = core::MainExecutor::shared();
        main.runUntil([&] { return audio->tap() && audio->tap()->lastDelivery(); }, 10s);
        auto ticks = core::postRepeating(
            main, std::chrono::microseconds(33333),
            [&] {
                benchmark::DoNotOptimize(audio->latestLevels());
                benchmark::DoNotOptimize(audio->latestLevels());
            },
            core::RealClock::shared());
        // The agent's own loop: it sleeps until work comes (the executor's test loop polls).
        core::postAfter(
            main, std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
            [] { core::RunLoop::main().stop(0); }, core::RealClock::shared());
        const double before = processSeconds();
        core::RunLoop::main().run();
        const double used = processSeconds() - before;
        ticks.cancel();
        computations = audio->computations();
        audio->removeListener(&first, true);
        audio->removeListener(&second, true);
        main.runUntil([] { return false; }, 200ms);
        tapPerMinute = used * 60 / seconds;

        // parec recording the same monitor, as long.
        auto parecConfiguration =
            server->toolConfiguration("/usr/bin/parec", {"--device=tap_one.monitor", "--latency-msec=20",
                                                         "--format=float32le", "--channels=2"});
        parecConfiguration.standardOutput = foundation::ProcessStream::null();
        auto parec = foundation::Process::start(parecConfiguration);
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
        parecPerMinute = childSeconds(parec.pid()) * 60 / seconds;
        parec.terminate();
        parec.wait();
    }
    state.counters["tap_cpu_s_per_min"] = tapPerMinute;
    state.counters["parec_cpu_s_per_min"] = parecPerMinute;
    state.counters["ratio"] = parecPerMinute > 0 ? tapPerMinute / parecPerMinute : 0;
    state.counters["analyses"] = static_cast<double>(computations);
}

BENCHMARK(SceneAudioTapBesideParec)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
