// Archiving a 256 MiB scene package into an unnamed temporary file, against `tar -cf` of the
// same files into a file in the same folder. Both read the same (by then cached) files and write
// about the same number of bytes. Counters: peak resident memory during the run (the archive
// writer in this process, after resetting its peak; tar as the largest child waited for).

#include "MarivoltWallpaper/Scenes/SceneArchive.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Fixture {
    platform::foundation::TemporaryDirectory dir{"scene-archive-bench"};
    marivolt::ValidatedMarivoltPackage package;
    std::vector<std::string> names;
    std::int64_t bytes = 0;

    Fixture() {
        package.root = dir.path() / "package";
        fs::create_directories(package.root / "assets");
        std::vector<char> block(1 << 20);
        std::uint32_t x = 1;
        for (int i = 0; i < 16; ++i) {
            const std::string name = "assets/texture" + std::to_string(i) + ".bin";
            std::ofstream out(package.root / name, std::ios::binary);
            for (int mb = 0; mb < 16; ++mb) {
                for (auto& byte : block) {
                    byte = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
                }
                out.write(block.data(), static_cast<std::streamsize>(block.size()));
            }
            package.manifest.assets.push_back(name);
            bytes += 16 << 20;
        }
        package.manifest.type = marivolt::MarivoltPackageManifest::SceneType::shader;
        package.manifest.entry = "scene.frag";
        std::ofstream(package.root / "scene.frag") << "void main() {}\n";
        std::ofstream(package.root / "manifest.json") << package.manifest.toJSON().dump();
        names = marivolt::wallpaper::SceneArchive::entryNames(package.manifest);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The peak resident set of this process since the last reset, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_WriteSceneArchive(benchmark::State& state) {
    auto& f = fixture();
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::Temporary, f.dir.path());
    const long before = peakResidentKiB();
    resetPeakResident();
    for (auto _ : state) {
        int fd = marivolt::wallpaper::SceneArchive::writeArchive(f.package);
        benchmark::DoNotOptimize(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peakRSS_MiB"] = static_cast<double>(peakResidentKiB()) / 1024.0;
    state.counters["RSSbefore_MiB"] = static_cast<double>(before) / 1024.0;
    platform::foundation::Paths::setOverride(platform::foundation::Paths::Folder::Temporary, std::nullopt);
}
BENCHMARK(BM_WriteSceneArchive)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TarSamePackage(benchmark::State& state) {
    auto& f = fixture();
    const fs::path out = f.dir.path() / "package.tar";
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/tar";
    run.arguments = {"-cf", out.string(), "-C", f.package.root.string()};
    run.arguments.insert(run.arguments.end(), f.names.begin(), f.names.end());
    for (auto _ : state) {
        auto result = platform::foundation::Process::run(run);
        if (!result.termination.succeeded()) {
            state.SkipWithError("tar failed or is missing");
            break;
        }
        fs::remove(out);
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.counters["peakRSS_MiB"] = static_cast<double>(children.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TarSamePackage)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace
