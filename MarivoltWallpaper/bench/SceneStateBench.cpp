// The scene state's recurring work: every view rebuilds its state about once a second and writes
// it as sorted-key JSON to compare with the last one sent. The Python row writes the same
// dictionary with json.dumps(sort_keys=True), timed inside the script. The source rows are the
// reads one state makes of the machine (the user's idle time on the X server of $DISPLAY, the
// login session, the thermal zones, the locale's hour cycle).
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"
#include "Platform/system/SessionDictionary.hpp"
#include "Platform/system/ThermalState.hpp"
#include "Platform/system/TimeEnvironment.hpp"
#include "Platform/system/UserIdle.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace marivolt::wallpaper;
using platform::foundation::Json;
namespace fs = std::filesystem;

namespace {

// A state as a scene with three settings on two displays sends it.
const Json& sampleState() {
    // Built on the first call and kept for the life of the process, so the C++ and Python rows
    // work from the same values and later calls only return a reference. The second display's
    // frame starts at x = -1920 and is 1920 wide, so it ends at 0, where the first one begins.
    static const Json state = {
        {"presentation", "desktop"},
        {"appearance", "dark"},
        {"accent", {{"name", "green"}, {"color", "#62BA46"}}},
        {"increaseContrast", false},
        {"reduceTransparency", false},
        {"lowPower", false},
        {"onBattery", true},
        {"reducedMotion", false},
        {"timeZone", "Europe/Paris"},
        {"locale", "de-CH"},
        {"hour24", true},
        {"timeEpoch", 3},
        {"wakeCount", 1},
        {"userIdle", 42},
        {"clicks", true},
        {"sound", false},
        {"settings", {{"tint", "#62ba46"}, {"speed", 1.5}, {"glow", true}}},
        {"session", {{"onConsole", true}, {"locked", false}}},
        {"limits", {{"renderScale", 0.7}, {"framesPerSecond", 20.0}}},
        {"lock", {{"lockedAt", 1782043200}, {"unlockedAt", nullptr}}},
        {"desktopCovered", 0.25},
        {"display", {{"id", "5B7B2F40-9C1E-4F55-8E61-3A1D2C4B5E6F"}, {"frame", {0.0, 0.0, 2560.0, 1440.0}}}},
        {"arrangement",
         Json::array(
             {{{"id", "5B7B2F40-9C1E-4F55-8E61-3A1D2C4B5E6F"}, {"frame", {0.0, 0.0, 2560.0, 1440.0}}},
              {{"id", "0C4D5E6F-7A8B-4C9D-8E0F-1A2B3C4D5E6F"}, {"frame", {-1920.0, 0.0, 1920.0, 1080.0}}}})},
        {"sun", {{"altitude", 64.5}, {"phase", "day"}}},
    };
    return state;
}

void BM_SceneStateText(benchmark::State& state) {
    // The result goes to DoNotOptimize so that the compiler can't drop the call as unused.
    for (auto _ : state)
        benchmark::DoNotOptimize(SceneContent::stateText(sampleState()));
}
BENCHMARK(BM_SceneStateText)->Unit(benchmark::kMicrosecond);

// The script prints its own mean time per dump, and that number is handed to the benchmark as the
// iteration's time, so interpreter start-up and loading the JSON stay out of the result.
void BM_PythonSceneStateText(benchmark::State& state) {
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0) {
        state.SkipWithError("Debian's python3 is missing");
        return;
    }
    // The process id in the name keeps two runs at the same time out of each other's files.
    const auto folder = fs::temp_directory_path() / ("scene-state-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the script opens it.
    std::ofstream(folder / "state.json") << SceneContent::stateText(sampleState());
    // A loop of 0.4 s, for instance, prints 0.4 / 20000 = 0.00002, reported as 20 microseconds.
    std::ofstream(folder / "dump.py") << R"(
import json, sys, time
state = json.load(open(sys.argv[1]))
n = 20000
start = time.perf_counter()
for _ in range(n): json.dumps(state, sort_keys=True, separators=(",", ":"))
print((time.perf_counter() - start) / n)
)";
    const std::string command =
        std::string(python) + " " + (folder / "dump.py").string() + " " + (folder / "state.json").string();
    for (auto _ : state) {
        std::FILE* pipe = popen(command.c_str(), "r");
        double seconds = 0;
        // A script that dies prints no number, so fscanf doesn't return 1. The body carries on
        // after the error so that the pipe is still closed.
        if (!pipe || std::fscanf(pipe, "%lf", &seconds) != 1)
            state.SkipWithError("the Python script failed");
        // pclose waits for the shell to exit, so the script is finished before its folder is
        // removed.
        if (pipe)
            pclose(pipe);
        state.SetIterationTime(seconds);
    }
    // With an error code, a failed removal is ignored instead of throwing out of the benchmark.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
// One iteration is enough because the script already averages 20000 dumps. Left to choose, the
// library would start Python again and again to add up enough of these tiny times.
BENCHMARK(BM_PythonSceneStateText)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

void BM_UserIdleFromTheXServer(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X server ($DISPLAY)");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::system::userIdleSeconds());
}
BENCHMARK(BM_UserIdleFromTheXServer)->Unit(benchmark::kMicrosecond);

void BM_SessionDictionary(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::system::currentSessionDictionary());
}
BENCHMARK(BM_SessionDictionary)->Unit(benchmark::kMicrosecond);

void BM_ThermalZones(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::system::readThermalLevel("/sys/class/thermal"));
}
BENCHMARK(BM_ThermalZones)->Unit(benchmark::kMicrosecond);

void BM_HourCycle(benchmark::State& state) {
    // The locale is a fixed argument, so the row doesn't depend on the language settings of
    // whoever runs it.
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::system::usesTwentyFourHourClock("de-CH"));
}
BENCHMARK(BM_HourCycle)->Unit(benchmark::kMicrosecond);

} // namespace
