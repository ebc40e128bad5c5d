// Defaults suites: reading and writing a configuration dictionary of about 100 KB, and the time
// from a write in one process to the observer firing in another.
//
// The other process is this executable started again with MARIVOLT_DEFAULTS_ECHO set to the suite
// file: before main runs it observes "ping" and answers each change by writing, under "pong", the
// monotonic time at which its observer fired.

#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern char** environ;

namespace {

using namespace platform::foundation;

std::int64_t monotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A configuration like the one the player manager stores: queues of playlist items per display.
// (Built entry by entry: brace-initialised dictionaries trip a false warning of the compiler.)
PropertyList::Dictionary configuration(int variant) {
    PropertyList::Dictionary queues;
    for (int display = 0; display < 4; ++display) {
        PropertyList::Array items;
        for (int i = 0; i < 120; ++i) {
            const std::string n = std::to_string(i);
            PropertyList::Dictionary item;
            item.emplace("id",
                         "7C1F3A52-0B7D-4E8E-9D0A-" + std::to_string(100000000000 + 1000 * display + i));
            item.emplace("marivoltId", "wallpaper-" + n);
            item.emplace("title", "Evening over the northern lake, display " + std::to_string(display) +
                                      ", take " + n);
            item.emplace("fileURL", "file:///home/user/.local/share/Marivolt/Wallpapers/" + n + "/video.mov");
            item.emplace("thumbnailURL", "file:///home/user/.cache/Marivolt/Thumbnails/" + n + ".jpg");
            item.emplace("type", "video");
            item.emplace("appVersion", "1.4." + std::to_string(variant));
            item.emplace("checksum", std::to_string(display) + n +
                                         "f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f0");
            item.emplace("duration", 30.5 + i);
            items.emplace_back(std::move(item));
        }
        PropertyList::Dictionary queue;
        queue.emplace("items", std::move(items));
        queue.emplace("index", variant);
        queue.emplace("isDisabled", false);
        queue.emplace("isShuffled", false);
        queues.emplace("3F2504E0-4F89-11D3-9A0C-03050000000" + std::to_string(display), std::move(queue));
    }
    PropertyList::Dictionary result;
    result.emplace("version", 8);
    result.emplace("playbackState", "playing");
    result.emplace("mode", "individual");
    result.emplace("individual", std::move(queues));
    return result;
}

void BM_WriteConfiguration(benchmark::State& state) {
    TemporaryDirectory folder("defaults-bench");
    UserDefaults defaults("bench", folder / "bench.plist");
    const PropertyList values[2] = {configuration(0), configuration(1)};
    state.counters["bytes"] =
        static_cast<double>(writePropertyList(values[0], PropertyListFormat::Binary).size());
    int i = 0;
    for (auto _ : state) {
        defaults.set(values[i++ % 2], "playerConfiguration2"); // a real change every time
    }
}
BENCHMARK(BM_WriteConfiguration)->Unit(benchmark::kMicrosecond);

void BM_ReadConfigurationUnchanged(benchmark::State& state) {
    TemporaryDirectory folder("defaults-bench");
    UserDefaults defaults("bench", folder / "bench.plist");
    defaults.set(configuration(0), "playerConfiguration2");
    for (auto _ : state) {
        benchmark::DoNotOptimize(defaults.dictionary("playerConfiguration2"));
    }
}
BENCHMARK(BM_ReadConfigurationUnchanged)->Unit(benchmark::kMicrosecond);

// Every read finds the file replaced (as after another process's write) and parses it again.
void BM_ReadConfigurationAfterOutsideWrite(benchmark::State& state) {
    TemporaryDirectory folder("defaults-bench");
    const auto file = folder / "bench.plist";
    UserDefaults defaults("bench", file);
    UserDefaultsSuiteFile outside(file);
    Data bytes[2];
    for (int variant = 0; variant < 2; ++variant) {
        PropertyList::Dictionary suite;
        suite.emplace("playerConfiguration2", configuration(variant));
        bytes[variant] = writePropertyList(suite, PropertyListFormat::Binary);
    }
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto lock = outside.lockExclusive();
            outside.replace(bytes[i++ % 2], lock);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(defaults.dictionary("playerConfiguration2"));
    }
}
BENCHMARK(BM_ReadConfigurationAfterOutsideWrite)->Unit(benchmark::kMicrosecond);

// The same dictionary through the general property-list coding (libplist), and through Python's
// plistlib (the outside tool), for comparison with the suite's own encoder and decoder.
void BM_EncodeConfiguration(benchmark::State& state) {
    const PropertyList value(configuration(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(encodeSuiteFile(value));
    }
}
BENCHMARK(BM_EncodeConfiguration)->Unit(benchmark::kMicrosecond);

void BM_EncodeConfigurationWithLibplist(benchmark::State& state) {
    const PropertyList value(configuration(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(writePropertyList(value, PropertyListFormat::Binary));
    }
}
BENCHMARK(BM_EncodeConfigurationWithLibplist)->Unit(benchmark::kMicrosecond);

void BM_DecodeConfiguration(benchmark::State& state) {
    const Data bytes = encodeSuiteFile(PropertyList(configuration(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(decodeSuiteFile(bytes));
    }
}
BENCHMARK(BM_DecodeConfiguration)->Unit(benchmark::kMicrosecond);

void BM_DecodeConfigurationWithLibplist(benchmark::State& state) {
    const Data bytes = encodeSuiteFile(PropertyList(configuration(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readPropertyList(bytes));
    }
}
BENCHMARK(BM_DecodeConfigurationWithLibplist)->Unit(benchmark::kMicrosecond);

// Runs once: Python's plistlib reading and writing the same file, timed inside Python.
void BM_PythonPlistlibReference(benchmark::State& state) {
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed (scripts/setup installs it)");
        return;
    }
    TemporaryDirectory folder("defaults-bench");
    const auto file = folder / "configuration.plist";
    {
        const Data bytes = encodeSuiteFile(PropertyList(configuration(0)));
        std::FILE* out = std::fopen(file.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    }
    const std::string command =
        "/usr/bin/python3 -c 'import plistlib, sys, timeit\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "value = plistlib.loads(data)\n"
        "n = 20\n"
        "r = timeit.timeit(lambda: plistlib.loads(data), number=n) / n\n"
        "w = timeit.timeit(lambda: plistlib.dumps(value, fmt=plistlib.FMT_BINARY), number=n) / n\n"
        "print(r * 1e6, w * 1e6)' " +
        file.string();
    double readMicroseconds = 0;
    double writeMicroseconds = 0;
    for (auto _ : state) {
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr || std::fscanf(pipe, "%lf %lf", &readMicroseconds, &writeMicroseconds) != 2) {
            state.SkipWithError("python3 did not answer");
        }
        if (pipe != nullptr) {
            ::pclose(pipe);
        }
    }
    state.counters["plistlib_read_us"] = readMicroseconds;
    state.counters["plistlib_write_us"] = writeMicroseconds;
}
BENCHMARK(BM_PythonPlistlibReference)->Iterations(1)->Unit(benchmark::kMillisecond);

// One iteration: write "ping" here, the other process's observer fires and answers with "pong",
// this process's observer sees it. The counter is the one-way time from the start of the write
// here to the observer firing there.
void BM_WriteToObserverInAnotherProcess(benchmark::State& state) {
    TemporaryDirectory folder("defaults-bench");
    const auto file = folder / "bench.plist";
    UserDefaults defaults("bench", file);
    defaults.set(0, "ping");

    std::mutex mutex;
    std::condition_variable answered;
    std::int64_t pong = 0;
    auto observation = defaults.observe({"pong"}, [&](const UserDefaults::Change& change) {
        std::lock_guard lock(mutex);
        pong = change.value && change.value->integer() ? *change.value->integer() : 0;
        answered.notify_all();
    });

    std::string self = "/proc/self/exe";
    std::string variable = "MARIVOLT_DEFAULTS_ECHO=" + file.string();
    std::vector<char*> environment{variable.data()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    environment.push_back(nullptr);
    char* argv[] = {self.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environment.data()) != 0) {
        state.SkipWithError("cannot start the echo process");
        return;
    }
    // Wait until the echo process listens: it answers its start with a first pong.
    {
        std::unique_lock lock(mutex);
        answered.wait_for(lock, std::chrono::seconds(10), [&] { return pong != 0; });
    }

    double oneWay = 0;
    double writing = 0; // of which the write itself, until set() returned
    std::int64_t count = 0;
    for (auto _ : state) {
        const std::int64_t before = monotonicNanoseconds();
        {
            std::lock_guard lock(mutex);
            pong = 0;
        }
        defaults.set(count + 1, "ping");
        writing += static_cast<double>(monotonicNanoseconds() - before);
        std::unique_lock lock(mutex);
        if (!answered.wait_for(lock, std::chrono::seconds(10), [&] { return pong != 0; })) {
            state.SkipWithError("the echo process did not answer");
            break;
        }
        oneWay += static_cast<double>(pong - before);
        ++count;
    }
    defaults.set(-1, "ping");
    int status = 0;
    ::waitpid(child, &status, 0);
    state.counters["write_to_observer_us"] = count > 0 ? oneWay / count / 1000.0 : 0.0;
    state.counters["of_which_write_us"] = count > 0 ? writing / count / 1000.0 : 0.0;
}
BENCHMARK(BM_WriteToObserverInAnotherProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The echo process: runs instead of main when MARIVOLT_DEFAULTS_ECHO names a suite file.
const bool echo = [] {
    const char* file = std::getenv("MARIVOLT_DEFAULTS_ECHO");
    if (file == nullptr) {
        return false;
    }
    UserDefaults defaults("bench", file);
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    auto observation = defaults.observe({"ping"}, [&](const UserDefaults::Change& change) {
        const std::int64_t fired = monotonicNanoseconds();
        if (change.value && change.value->integer() == -1) {
            std::lock_guard lock(mutex);
            finished = true;
            done.notify_all();
            return;
        }
        defaults.set(fired, "pong");
    });
    defaults.set(monotonicNanoseconds(), "pong");
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    std::_Exit(0);
}();

} // namespace
