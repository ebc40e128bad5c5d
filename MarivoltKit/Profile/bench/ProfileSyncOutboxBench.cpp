// One outbox change as the stored map grows: 1,000 identities with 100 pending entries each (50
// library additions, 50 favourite states). Every operation decodes the whole map and every change
// encodes and writes all of it, so the cost of one change is that of the whole map. Beside it,
// Python's json loading and dumping the same bytes in the same run.

#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace marivolt;
namespace foundation = platform::foundation;

namespace {

constexpr int kIdentities = 1000;
constexpr int kEntriesEach = 100;

UserProfileIdentity identity(int index) {
    return {"iCloud.com.pelwarn.Marivolt", "production", "_user" + std::to_string(index)};
}

struct Fixture {
    foundation::TemporaryDirectory folder{"kit-profile-outbox-bench"};
    foundation::UserDefaults defaults{"com.pelwarn.marivolt.bench", folder.path() / "outbox.plist"};
    ProfileSyncOutbox outbox{defaults};
    foundation::Data bytes;
    std::filesystem::path jsonFile = folder.path() / "outbox.json";

    Fixture() {
        ProfileSyncOutbox::Contents contents;
        for (int user = 0; user < kIdentities; ++user) {
            ProfileSyncOutbox::PendingChanges value;
            char name[32];
            for (int entry = 0; entry < kEntriesEach / 2; ++entry) {
                std::snprintf(name, sizeof name, "wallpaper-%06d", user * kEntriesEach + entry);
                value.libraryAdditions.insert(name);
                std::snprintf(name, sizeof name, "favorite-%06d", user * kEntriesEach + entry);
                value.favoriteStates[name] = entry % 2 == 0;
            }
            contents.put(ProfileSyncOutbox::identityScope(identity(user)), std::move(value));
        }
        bytes = ProfileSyncOutbox::encode(contents);
        defaults.set(foundation::PropertyList(bytes), ProfileSyncOutbox::kStorageKey);
        std::ofstream(jsonFile, std::ios::binary) << bytes.view();
    }
};

Fixture& fixture() {
    static Fixture* instance = new Fixture();
    return *instance;
}

// enqueueFavoriteState: a read of the identity's value, then a read, change and write of the map.
void BM_OutboxFavoriteChange(benchmark::State& state) {
    auto& f = fixture();
    int step = 0;
    for (auto _ : state) {
        f.outbox.enqueueFavoriteState(step % 2 == 0, "favorite-000001", identity(step % kIdentities));
        ++step;
    }
    state.counters["bytes"] = static_cast<double>(f.bytes.size());
}
BENCHMARK(BM_OutboxFavoriteChange)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OutboxDecode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto contents = ProfileSyncOutbox::decode(f.bytes);
        benchmark::DoNotOptimize(contents.entries.data());
    }
}
BENCHMARK(BM_OutboxDecode)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_OutboxDecodeEncode(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto written = ProfileSyncOutbox::encode(ProfileSyncOutbox::decode(f.bytes));
        benchmark::DoNotOptimize(written.bytes().data());
    }
}
BENCHMARK(BM_OutboxDecodeEncode)->Unit(benchmark::kMillisecond)->Iterations(20);

// Python's json.loads and a compact json.dumps of the same bytes, per iteration.
const char* kPythonScript = R"(
import json, sys, time
raw = open(sys.argv[1], 'rb').read()
n = 20
start = time.perf_counter()
for _ in range(n):
    value = json.loads(raw)
    out = json.dumps(value, separators=(',', ':'), ensure_ascii=False).encode()
print((time.perf_counter() - start) / n)
)";

void BM_PythonJsonLoadDump(benchmark::State& state) {
    auto& f = fixture();
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("/usr/bin/python3 is not installed");
        return;
    }
    foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", kPythonScript, f.jsonFile.string()};
    auto result = foundation::Process::run(run);
    if (!result.termination.succeeded()) {
        state.SkipWithError(("python failed: " + result.error).c_str());
        return;
    }
    const double perRun = std::stod(result.output);
    for (auto _ : state)
        state.SetIterationTime(perRun);
}
BENCHMARK(BM_PythonJsonLoadDump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
