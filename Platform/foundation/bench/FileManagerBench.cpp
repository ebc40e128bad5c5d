// Copying an application bundle (the move into the Applications folder does it once): the file
// manager's copy beside "cp -a" of the same tree, which keeps the same modes, links, times and
// extended attributes.
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <sys/xattr.h>

#include <fstream>

using namespace platform::foundation;
namespace fs = std::filesystem;

namespace {

// 20 folders of 25 files of 64 KiB (32 MiB), a link in each folder, a download flag on each file.
struct BundleTree {
    TemporaryDirectory dir{"copy-bench"};
    fs::path source = dir / "Marivolt.app";
    fs::path copy = dir / "Copy.app";
    BundleTree() {
        std::string chunk(64 << 10, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131);
        for (int folder = 0; folder < 20; ++folder) {
            const fs::path at = source / "Contents/Resources" / ("Folder" + std::to_string(folder));
            fs::create_directories(at);
            for (int file = 0; file < 25; ++file) {
                const fs::path path = at / ("file" + std::to_string(file) + ".bin");
                std::ofstream(path, std::ios::binary) << chunk;
                ::setxattr(path.c_str(), "user.com.apple.quarantine", "0081;1;x", 8, 0);
            }
            fs::create_symlink("file0.bin", at / "Current");
        }
    }
};

const BundleTree& tree() {
    static const BundleTree t;
    return t;
}

void CopyItemBundle32MiB(benchmark::State& state) {
    for (auto _ : state) {
        FileManager::copyItem(tree().source, tree().copy);
        state.PauseTiming();
        fs::remove_all(tree().copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t{32} << 20));
}
BENCHMARK(CopyItemBundle32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void CpArchiveToolBundle32MiB(benchmark::State& state) {
    Process::Configuration c;
    c.executable = "/bin/cp";
    c.arguments = {"-a", tree().source.string(), tree().copy.string()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Process::run(c));
        state.PauseTiming();
        fs::remove_all(tree().copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (std::int64_t{32} << 20));
}
BENCHMARK(CpArchiveToolBundle32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
