// The aerial staging takes a snapshot of the store and classifies it on every validation pass, and
// keeps choice identifiers by location as its baseline. Measured on a large lived-in store: six
// displays and a hundred spaces, each space with an entry for every display, next to Python's
// plistlib loading the same file.
#include "MarivoltKit/SystemWallpaper/WallpaperManager.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <unistd.h>

using marivolt::WallpaperManager;
using platform::foundation::PropertyList;
using Dictionary = PropertyList::Dictionary;

namespace {

constexpr int kDisplays = 6;
constexpr int kSpaces = 100;

struct LargeStore {
    // Members are initialised in the order of declaration, so the folder has to stand before the
    // file path that is derived from it.
    platform::foundation::TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "Index.plist";
    Dictionary root;
    // Display to aerial identifier, filled in the same loop as the store's display entries so that
    // the two agree. The classification benchmark passes it in beside the file.
    WallpaperManager::ScreenWallpapers screens;
    std::set<std::string> displays;
    std::size_t bytes = 0;

    LargeStore() {
        const platform::foundation::Date date(800000000);
        Dictionary displayEntries;
        for (int d = 0; d < kDisplays; ++d) {
            const std::string display = "DISPLAY-" + std::to_string(d);
            const std::string aerial = "AERIAL-" + std::to_string(d);
            displayEntries.emplace(display, WallpaperManager::aerialEntry(aerial, date));
            screens.emplace(display, aerial);
            displays.insert(display);
        }
        Dictionary spaces;
        for (int s = 0; s < kSpaces; ++s) {
            // Each space holds its own default plus a copy of all six display entries. That makes
            // 700 entries here and 708 in the whole store with the six displays and two entries at
            // the top.
            spaces.emplace("SPACE-" + std::to_string(s),
                           Dictionary{{"Default", WallpaperManager::aerialEntry("AERIAL-0", date)},
                                      {"Displays", displayEntries}});
        }
        root = Dictionary{{"AllSpacesAndDisplays", WallpaperManager::defaultDesktopEntry(date)},
                          {"SystemDefault", WallpaperManager::aerialEntry("AERIAL-0", date)},
                          {"Displays", displayEntries},
                          {"Spaces", spaces}};
        // The binary format is what both sides of the comparison read: the manager through its
        // path and plistlib through the script's argument.
        auto data = platform::foundation::writePropertyList(PropertyList(root),
                                                            platform::foundation::PropertyListFormat::Binary);
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before any benchmark opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.bytes().data()),
                   static_cast<std::streamsize>(data.size()));
        bytes = data.size();
    }
};

LargeStore& largeStore() {
    // Built on first use and shared by the four benchmarks, each of which fetches it before its
    // loop, so building and encoding are not timed.
    static LargeStore store;
    return store;
}

void BM_StoreSnapshotOfDecodedRoot(benchmark::State& state) {
    auto& store = largeStore();
    for (auto _ : state) {
        // Starts from the dictionary in memory, so the difference to the next benchmark shows what
        // reading, decoding and classifying add.
        benchmark::DoNotOptimize(WallpaperManager::snapshot(store.root, 1, true));
    }
}
BENCHMARK(BM_StoreSnapshotOfDecodedRoot)->Unit(benchmark::kMicrosecond);

// Reading and decoding the file, the snapshot and the classification: one validation pass.
void BM_StoreSnapshotAndClassification(benchmark::State& state) {
    auto& store = largeStore();
    // Fixes the system version for this function, so the result does not depend on the machine.
    // The object needs a name: an unnamed one would end its override at the semicolon.
    platform::system::OperatingSystemVersion::ScopedOverride version({27, 0, 0});
    WallpaperManager manager(store.file.string());
    // Two of the six aerials on the displays count as own; the other four do not. AERIAL-0 is also
    // the default of each space.
    const std::set<std::string> own{"AERIAL-0", "AERIAL-1"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            manager.classifyExternalChange(store.screens, own, {}, true, true, false, false));
    }
    state.counters["store_bytes"] = static_cast<double>(store.bytes);
}
BENCHMARK(BM_StoreSnapshotAndClassification)->Unit(benchmark::kMicrosecond);

void BM_StoreChoiceIdentifiersByLocation(benchmark::State& state) {
    auto& store = largeStore();
    WallpaperManager manager(store.file.string());
    for (auto _ : state) {
        // The set names the same six displays that key the store's entries.
        benchmark::DoNotOptimize(manager.choiceIdentifiersByLocation(store.displays));
    }
}
BENCHMARK(BM_StoreChoiceIdentifiersByLocation)->Unit(benchmark::kMicrosecond);

// Python's plistlib loading the same file (and each nested configuration), timed inside one
// interpreter so that its start-up is not counted.
void BM_StorePlistlibLoad(benchmark::State& state) {
    auto& store = largeStore();
    if (::access("/usr/bin/python3", X_OK) != 0) {
        state.SkipWithError("needs /usr/bin/python3");
        return;
    }
    // The file is read before the clock starts, so only decoding is timed. Byte strings that are
    // themselves binary property lists are decoded as well, at any depth. The script prints the
    // mean seconds per load.
    const char* script = R"(
import plistlib, sys, time
raw = open(sys.argv[1], 'rb').read()
def walk(v):
    if isinstance(v, dict):
        for x in v.values(): walk(x)
    elif isinstance(v, list):
        for x in v: walk(x)
    elif isinstance(v, bytes) and v.startswith(b'bplist00'):
        walk(plistlib.loads(v))
n = int(sys.argv[2])
start = time.perf_counter()
for _ in range(n): walk(plistlib.loads(raw))
print((time.perf_counter() - start) / n)
)";
    for (auto _ : state) {
        platform::foundation::Process::Configuration run;
        run.executable = "/usr/bin/python3";
        // With -c, the path arrives as sys.argv[1] and the number of loads as sys.argv[2].
        run.arguments = {"-c", script, store.file.string(), "20"};
        auto result = platform::foundation::Process::run(run);
        // The printed mean replaces the wall time, which would include starting Python. The
        // trailing newline does not matter, as the conversion stops at it.
        state.SetIterationTime(std::stod(result.output));
    }
}
// Three iterations of twenty loads each, so sixty loads after the interpreter starts.
BENCHMARK(BM_StorePlistlibLoad)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

} // namespace
