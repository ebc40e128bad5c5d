// The library's count of the user's wallpapers and its lookup by identifier over 10,000
// wallpapers, beside the sqlite3 tool running the same count and lookup on the same file
// (process start and text output included, so the tool's figure is an upper bound).
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

using namespace marivolt;

// Must stay above 7777: the fixture numbers its wallpapers from the loop index, and both lookups
// ask for the literal wallpaper-7777.
constexpr int kCount = 10'000;

// The same statements the store builds for the count predicate and the lookup.
const std::string kCountSql =
    "SELECT COUNT(*) FROM Marivolt t WHERE t.Z_ENT IN ('Marivolt') AND (t.identifier != "
    "'3B2922AA-19BD-4D54-B43E-B45EE5DFA56E' AND (t.type IN ('threejs', 'rive', 'shader', 'wescene') OR "
    "(t.appVersion IS NOT NULL AND t.appVersion != '' AND t.appVersion != '1' AND t.appVersion != '2')));";
const std::string kLookupSql =
    "SELECT * FROM Marivolt t WHERE t.Z_ENT IN ('Marivolt') AND t.identifier = 'wallpaper-7777';";

// The folder is declared first so that it is destroyed last, after the library and the store that
// keep their file in it.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"library-lookup-bench"};
    std::shared_ptr<DataStore> store;
    std::unique_ptr<Library> library;
    std::size_t expectedCount = 0;
    Fixture() {
        store = std::make_shared<DataStore>(DataStore::StorageOption::custom(folder.path()), "Marivolt");
        library = std::make_unique<Library>(store, [](const std::exception&) {});
        auto& context = *store->context();
        // The version repeats every 4 wallpapers and the type every 5, so the mix repeats every
        // 20. In 20 rows, 4 are shaders and 5 have version "3", with one row in both, which makes
        // 8 that count. Over 10,000 rows that is 4,000, less wallpaper 0, so 3,999 are expected.
        const char* versions[] = {"3", "2", "1", ""};
        for (int i = 0; i < kCount; ++i) {
            auto m = Marivolt::make(context);
            // Wallpaper 0 takes the default identifier, so there is no wallpaper-0, and it stays
            // out of the expected count although its version is "3".
            m->setIdentifier(i == 0 ? std::string(Library::defaultMarivoltIdentifier)
                                    : "wallpaper-" + std::to_string(i));
            m->setTitle("Wallpaper " + std::to_string(i));
            const bool scene = i % 5 == 4;
            m->setType(scene ? std::string("shader") : std::string("video"));
            m->setAppVersion(std::string(versions[i % 4]));
            m->setDuration(12.5);
            if (i != 0 && (scene || i % 4 == 0))
                ++expectedCount;
        }
        // The save puts the rows where the sqlite3 tool can read them; the reset then drops the
        // 10,000 registered objects, so the benchmarks do not start with them in memory.
        context.save();
        context.reset();
    }
    std::string path() const { return (folder.path() / "Marivolt.sqlite").string(); }
};

// Built on the first call, which each benchmark makes before its timed loop, so filling the store
// is not measured. All the benchmarks share the one store and only read from it.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_LibraryCount(benchmark::State& state) {
    auto& f = fixture();
    std::size_t count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = f.library->marivoltCount());
    if (count != f.expectedCount)
        state.SkipWithError("unexpected count");
}
BENCHMARK(BM_LibraryCount)->Unit(benchmark::kMillisecond);

void BM_LibraryFetchById(benchmark::State& state) {
    auto& f = fixture();
    std::shared_ptr<Marivolt> found;
    for (auto _ : state) {
        f.store->context()->reset(); // a fresh read each time, not the context's registered object
        found = f.library->fetchMarivolt("wallpaper-7777");
        benchmark::DoNotOptimize(found.get());
    }
    // No reset follows the last pass, so the object found there is still registered when its title
    // is read.
    if (!found || found->title() != std::string("Wallpaper 7777"))
        state.SkipWithError("wallpaper-7777 not found");
}
BENCHMARK(BM_LibraryFetchById)->Unit(benchmark::kMillisecond);

// Runs the sqlite3 tool on the store file and returns its output.
std::string runTool(const std::string& path, const std::string& sql, bool& ok) {
    // The shell sees the path in single quotes and the statement in double quotes. A statement may
    // therefore hold single quotes, as both do, but no double quote, dollar sign or backtick, and
    // the path no single quote.
    const std::string command = "sqlite3 -readonly '" + path + "' \"" + sql + "\"";
    FILE* out = ::popen(command.c_str(), "r");
    ok = out != nullptr;
    std::string text;
    if (!out)
        return text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, out))
        text += buffer;
    // A missing tool shows up here and not at popen, which succeeds once the shell has started;
    // the shell then exits with a non-zero status.
    ok = ::pclose(out) == 0;
    return text;
}

void BM_Sqlite3ToolCount(benchmark::State& state) {
    auto& f = fixture();
    std::string text;
    bool ok = true;
    for (auto _ : state) {
        text = runTool(f.path(), kCountSql, ok);
        if (!ok) {
            state.SkipWithError("sqlite3 failed (is it installed?)");
            return;
        }
    }
    if (text != std::to_string(f.expectedCount) + "\n")
        state.SkipWithError("the tool's count differs");
}
BENCHMARK(BM_Sqlite3ToolCount)->Unit(benchmark::kMillisecond);

void BM_Sqlite3ToolFetchById(benchmark::State& state) {
    auto& f = fixture();
    std::string text;
    bool ok = true;
    for (auto _ : state) {
        text = runTool(f.path(), kLookupSql, ok);
        if (!ok) {
            state.SkipWithError("sqlite3 failed (is it installed?)");
            return;
        }
    }
    // The row is printed with all its columns, so the identifier is searched for instead of
    // comparing the whole text.
    if (text.find("wallpaper-7777") == std::string::npos)
        state.SkipWithError("the tool did not find wallpaper-7777");
}
BENCHMARK(BM_Sqlite3ToolFetchById)->Unit(benchmark::kMillisecond);

} // namespace
