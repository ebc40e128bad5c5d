// Installing a downloaded 1 GiB video into the library (backups of the downloads, the staged copy,
// the renames into place and the save of the entity), beside `cp` of the same file into the same
// folder. A second case replaces an installed wallpaper, where the download is moved into place.
// Between iterations, outside the timing, the copies are removed and the page cache is written
// back (sync), so every iteration starts from the same disk state.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace marivolt;
namespace fs = std::filesystem;

constexpr std::size_t kVideoBytes = std::size_t(1) << 30;

struct Fixture {
    platform::foundation::TemporaryDirectory folder{"library-install-bench"};
    std::shared_ptr<DataStore> store;
    std::unique_ptr<Library> library;
    fs::path video, thumbnail;

    Fixture() {
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path() / "Store"),
                                            "Marivolt");
        library = std::make_unique<Library>(store, [](const std::exception&) {});
        fs::create_directories(folder.path() / "downloads");
        video = folder.path() / "downloads" / "video.mov";
        thumbnail = folder.path() / "downloads" / "thumb.heic";
        // Bytes that no file system can store sparsely or compress away.
        std::vector<char> block(std::size_t(1) << 20);
        std::mt19937_64 random(7);
        std::ofstream out(video, std::ios::binary);
        for (std::size_t written = 0; written < kVideoBytes; written += block.size()) {
            for (std::size_t i = 0; i < block.size(); i += 8) {
                const auto value = random();
                std::memcpy(block.data() + i, &value, 8);
            }
            out.write(block.data(), std::streamsize(block.size()));
        }
        out.close();
        std::ofstream(thumbnail, std::ios::binary) << std::string(200'000, 't');
        ::sync();
    }
    fs::path assets() const { return fs::path(library->assetsUrl().path()); }

    MarivoltRecord record(const std::string& name) const {
        MarivoltRecord r(
            platform::cloud::Record::make(MarivoltRecord::recordType, platform::cloud::RecordID(name)));
        r.setType("video");
        r.setAppVersion("3");
        r.setVersion(1);
        r.setTitle(std::string("Benchmark"));
        r.setChecksum("sum");
        return r;
    }
    void removeInstalled(const std::string& name) { library->deleteMarivolt(name); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_InstallNewVideo(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        f.library->saveMarivolt(f.record("BENCH"), f.thumbnail, f.video);
        state.PauseTiming();
        f.library->removeFiles("BENCH", MarivoltType::video());
        auto entity = f.library->fetchMarivolt("BENCH");
        f.store->context()->deleteObject(entity);
        f.store->context()->save();
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kVideoBytes));
}

void BM_CpSameFile(benchmark::State& state) {
    auto& f = fixture();
    const fs::path target = f.assets() / "cp-copy.mov";
    const std::string command = "cp '" + f.video.string() + "' '" + target.string() + "'";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("cp failed");
        state.PauseTiming();
        fs::remove(target);
        ::sync();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kVideoBytes));
}

// Over an installed wallpaper the download is renamed into place: a second name of the big file
// stands in for a fresh download each time.
void BM_InstallReplacingVideo(benchmark::State& state) {
    auto& f = fixture();
    f.library->saveMarivolt(f.record("BENCH-R"), f.thumbnail, f.video);
    const fs::path download = f.video.parent_path() / "again.mov";
    const fs::path thumbnail = f.video.parent_path() / "again.heic";
    for (auto _ : state) {
        state.PauseTiming();
        fs::create_hard_link(f.video, download);
        fs::copy_file(f.thumbnail, thumbnail, fs::copy_options::overwrite_existing);
        state.ResumeTiming();
        f.library->saveMarivolt(f.record("BENCH-R"), thumbnail, download);
    }
    f.removeInstalled("BENCH-R");
}

} // namespace

BENCHMARK(BM_InstallNewVideo)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CpSameFile)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InstallReplacingVideo)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
