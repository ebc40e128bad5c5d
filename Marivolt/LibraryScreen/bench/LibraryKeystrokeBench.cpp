// One keystroke of the library screen over 5,000 wallpapers: the search (ICU string search,
// case and accents ignored, over titles and descriptions), the capability filter and the stable
// sort by title, as the screen derives its grid. Beside it, Python doing the same accent-folding
// containment and stable sort over the same titles and descriptions, timed inside the
// interpreter (its start is left out); the counter "library/python" is the ratio of the means.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/UserProfileCloudStore.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace marivolt;
using platform::core::MainExecutor;

constexpr int kCount = 5'000;
// Folded, the query matches "Café" as either title word and "CAFE" in the details of each third
// row. The pattern repeats every 192 rows with 94 matches, so 5,000 rows give 26 * 94 + 8 = 2,452,
// a figure to check both "shown" counters against.
constexpr const char* kQuery = "cafe";
const char* kWords[] = {"Café", "Forest", "Harbour", "Night", "Aurora", "Dune", "Élan", "Lagoon"};

// The folder is declared first and so destroyed last, after the objects that keep their files in
// it.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"library-keystroke-bench"};
    std::shared_ptr<DataStore> store;
    std::shared_ptr<LibraryViewModel> model;
    std::unique_ptr<CloudKitManager> cloud;
    std::unique_ptr<platform::foundation::UserDefaults> defaults;
    std::unique_ptr<AppPreferences> preferences;
    std::shared_ptr<ProfileManager> profileManager;
    Fixture() {
        // Everything in the temporary folder: the local cloud engine, the outbox, the preferences.
        platform::cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        std::filesystem::create_directories(settings.folder);
        // The engine's waits return at once, so no simulated delay slows the set-up.
        settings.sleep = [](double) {};
        platform::cloud::Container::setDefaultSettings(settings);
        platform::cloud::Container::resetShared();
        cloud = std::make_unique<CloudKitManager>();
        defaults = std::make_unique<platform::foundation::UserDefaults>("keystroke-bench",
                                                                        folder.path() / "d.plist");
        preferences = std::make_unique<AppPreferences>(*defaults);
        profileManager =
            std::make_shared<ProfileManager>(std::make_shared<LiveUserProfileCloudStore>(*cloud),
                                             std::make_shared<ProfileSyncOutbox>(*defaults), false);
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path()), "Marivolt");
        auto& context = *store->context();
        // Closed when the constructor returns, so the rows are on disk before a benchmark can hand
        // the file to Python. Neither text holds a tab or a newline, which keeps each line at two
        // columns.
        std::ofstream texts(folder.path() / "texts.tsv");
        for (int i = 0; i < kCount; ++i) {
            auto m = Marivolt::make(context);
            m->setIdentifier("wallpaper-" + std::to_string(i));
            // Row 10 becomes "Harbour Forest 10": 10 % 8 = 2 and 10 / 8 = 1. The word pairs repeat
            // after 64 rows; the number keeps the titles distinct.
            std::string title =
                std::string(kWords[i % 8]) + " " + kWords[(i / 8) % 8] + " " + std::to_string(i);
            std::string details = i % 3 == 0 ? "Drawn at the CAFE by the sea" : "A quiet scene";
            m->setTitle(title);
            m->setDetails(details);
            m->setInsertedAt(platform::foundation::Date(800'000'000.0 + i));
            texts << title << '\t' << details << '\n';
        }
        context.save();
        LibraryViewModel::Environment environment;
        environment.context = store->context();
        environment.database = &cloud->database();
        environment.profileManager = profileManager;
        environment.preferences = preferences.get();
        environment.installedSceneCapabilities = [] { return LibraryViewModel::Capabilities{}; };
        model = LibraryViewModel::make(environment);
        model->loadLibrary();
        // Loading finishes on the main executor, so it is run here until the whole library is in,
        // ahead of the timed loop.
        MainExecutor::shared().runUntil([this] { return model->items().size() == kCount; },
                                        std::chrono::seconds(30));
    }
};

// Built on the first call and shared, so both benchmarks see the same rows. Each calls it before
// its loop, which leaves the set-up out of the timings.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Handed from the library benchmark to the Python one, which is registered after it. It stays 0
// when the first is filtered out, and then no ratio is reported.
double libraryMeanMs = 0;

void BM_LibraryKeystroke(benchmark::State& state) {
    auto& f = fixture();
    const auto sort = LibraryViewModel::librarySortOptions()[2]; // "Title"
    const SceneCapabilities filter; // the empty filter lets every item pass, after the lookup
    double total = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        auto matching = f.model->items(kQuery);
        const auto capabilities = f.model->capabilities();
        std::vector<LibraryItem> filtered;
        for (const auto& item : matching) {
            // An item without an entry counts as having no capabilities, which still contains the
            // empty filter.
            auto it = capabilities.find(item.id());
            if ((it == capabilities.end() ? SceneCapabilities{} : it->second).contains(filter))
                filtered.push_back(item);
        }
        auto shownItems = LibraryViewModel::sorted(std::move(filtered), sort);
        shown = shownItems.size();
        benchmark::DoNotOptimize(shownItems.data());
        // Summed by hand because the ratio needs the mean inside the program. The clock is read
        // before the iteration's vectors are freed, so their release is not in this total.
        total +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    }
    state.counters["shown"] = static_cast<double>(shown);
    libraryMeanMs = total / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LibraryKeystroke)->Unit(benchmark::kMillisecond);

// Reading the rows and folding the query come before the clock starts. Each round folds the texts
// again, and the one line printed is the match count and the mean milliseconds per round.
const char* kPython = R"PY(
import sys, time, unicodedata
rows = [line.rstrip('\n').split('\t') for line in open(sys.argv[1], encoding='utf-8')]
def fold(s):
    return ''.join(c for c in unicodedata.normalize('NFD', s) if not unicodedata.combining(c)).casefold()
query = fold(sys.argv[2])
rounds = 20
start = time.perf_counter()
for _ in range(rounds):
    shown = [r for r in rows if query in fold(r[0]) or query in fold(r[1])]
    shown.sort(key=lambda r: fold(r[0]))
print(len(shown), (time.perf_counter() - start) * 1000 / rounds)
)PY";

void BM_PythonSameKeystroke(benchmark::State& state) {
    auto& f = fixture();
    const auto script = f.folder.path() / "keystroke.py";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the interpreter opens it.
    std::ofstream(script) << kPython;
    // The quotes keep a path with spaces in one piece; the query is unquoted and must stay a
    // single shell word.
    const std::string command =
        "python3 '" + script.string() + "' '" + (f.folder.path() / "texts.tsv").string() + "' " + kQuery;
    double pythonMs = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) {
            state.SkipWithError("python3 did not start");
            return;
        }
        char line[256] = {};
        bool read = std::fgets(line, sizeof line, out) != nullptr;
        // pclose stands first so that the child is reaped even when nothing was read. A missing
        // python3 shows up here as a non-zero status, since popen itself only starts the shell.
        if (::pclose(out) != 0 || !read || std::sscanf(line, "%zu %lf", &shown, &pythonMs) != 2) {
            state.SkipWithError("python3 failed (is it installed?)");
            return;
        }
        // Manual time is given in seconds: 12 ms is passed as 0.012.
        state.SetIterationTime(pythonMs / 1000.0);
    }
    state.counters["shown"] = static_cast<double>(shown);
    // Below 1 the library is faster: 2 ms against 8 ms gives 0.25. pythonMs is the figure of the
    // last run.
    if (libraryMeanMs > 0 && pythonMs > 0)
        state.counters["library/python"] = libraryMeanMs / pythonMs;
}
// The count is fixed because each iteration starts an interpreter whose start-up the manual time
// does not show.
BENCHMARK(BM_PythonSameKeystroke)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
