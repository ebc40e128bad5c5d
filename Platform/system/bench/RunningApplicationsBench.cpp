// One listing of the running applications on a machine with a few hundred processes, beside
// `ps -axo pid=,comm=` reading the same process table.
#include "Platform/system/RunningApplication.hpp"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// 300 idle processes, 20 of them in an application bundle, for the whole run.
class Population {
public:
    Population() {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char folder[] = "/tmp/running-apps-bench.XXXXXX";
        root_ = ::mkdtemp(folder);
        const fs::path bundle = root_ / "Bench.app";
        fs::create_directories(bundle / "Contents/MacOS");
        fs::copy_file("/bin/sleep", bundle / "Contents/MacOS/bench");
        // The stream is a temporary that closes at the end of this statement, so the plist is
        // complete on disk before the first child starts.
        std::ofstream(bundle / "Contents/Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>org.example.Bench</string>"
               "<key>CFBundleExecutable</key><string>bench</string></dict></plist>\n";
        const fs::path inBundle = bundle / "Contents/MacOS/bench";
        for (int i = 0; i < 300; ++i) {
            // Numbers 0 to 19 run the bundle's copy of sleep, and 20 to 299, which is 280
            // processes, run the system's.
            const std::string program = i < 20 ? inBundle.string() : std::string("/bin/sleep");
            const pid_t pid = ::fork();
            // If exec fails, _exit ends the child without running the parent's exit handlers or
            // flushing its copied output buffers.
            if (pid == 0) {
                ::execl(program.c_str(), program.c_str(), "600", nullptr);
                ::_exit(127);
            }
            children_.push_back(pid);
        }
        ::usleep(200'000);
    }
    ~Population() {
        // Each child is reaped after its kill so that none stays a zombie, and all are gone before
        // their program file is deleted.
        for (pid_t pid : children_) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        std::error_code error;
        fs::remove_all(root_, error);
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
    std::vector<pid_t> children_;
};

Population& population() {
    // Built at the first call and shared by both benchmarks, so the 300 processes are started
    // once.
    static Population instance;
    return instance;
}

void BM_RunningApplicationsListing(benchmark::State& state) {
    platform::system::Workspace workspace(
        platform::system::Workspace::Options{nullptr, population().root() / "records", {}});
    std::size_t found = 0;
    for (auto _ : state) {
        auto list = workspace.runningApplications();
        found = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["applications"] = static_cast<double>(found);
}
BENCHMARK(BM_RunningApplicationsListing)->Unit(benchmark::kMillisecond);

void BM_PsProcessList(benchmark::State& state) {
    // Called only for its effect: the processes must also exist when this benchmark runs alone.
    population();
    std::size_t lines = 0;
    for (auto _ : state) {
        FILE* pipe = ::popen("ps -axo pid=,comm=", "r");
        char buffer[4096];
        // Reset in each round, so the counter shows the last listing and not a sum over rounds.
        lines = 0;
        while (std::fgets(buffer, sizeof buffer, pipe))
            ++lines;
        ::pclose(pipe);
    }
    state.counters["processes"] = static_cast<double>(lines);
}
BENCHMARK(BM_PsProcessList)->Unit(benchmark::kMillisecond);

} // namespace
