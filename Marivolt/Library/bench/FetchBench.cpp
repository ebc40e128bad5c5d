// Fetching 10,000 wallpapers by a predicate and a sort into objects, beside the sqlite3 tool and
// a bare prepared statement running the same SQL on the same file.
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Entities.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <stdexcept>

namespace {

using namespace marivolt;

// Must name the same types as the IN list of kSql, or the benchmarks would no longer select the
// same rows.
const std::vector<std::string> kKinds = {"video", "threejs", "shader"};
// The statement the store runs for the fetch (its column list is the Marivolt table's).
const char* kSql = "SELECT * FROM \"Marivolt\" t WHERE t.Z_ENT IN ('Marivolt') AND (t.\"type\" IN "
                   "('video', 'threejs', 'shader')) ORDER BY t.\"insertedAt\" ASC, t.Z_PK";

// Members are destroyed in reverse order, so the store goes before the folder that holds its file.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"library-bench"};
    std::unique_ptr<DataStore> store;

    Fixture() {
        store = std::make_unique<DataStore>(DataStore::StorageOption::custom(folder.path()), "Marivolt");
        auto& context = *store->context();
        for (int i = 0; i < 12000; ++i) {
            auto m = Marivolt::make(context);
            m->setTitle("Wallpaper " + std::to_string(i));
            // Every sixth wallpaper gets a type outside kKinds: 12,000 / 6 = 2,000 rows are
            // filtered out and 10,000 match. For example, 4 gives "threejs" and 5 gives "rive".
            m->setType(i % 6 == 5 ? std::string("rive") : kKinds[static_cast<std::size_t>(i) % 3]);
            m->setAppVersion(std::string("3"));
            m->setDuration(12.5);
            m->setWidth(3840);
            m->setHeight(2160);
            m->setTags(std::string("a,b,c"));
            // 7919 and 12000 share no factor, so each date from 0 to 11999 occurs once but out of
            // insertion order (1 gives 7919, 2 gives 3838). The sort has real work and no ties.
            m->setInsertedAt(platform::foundation::Date(static_cast<double>((i * 7919) % 12000)));
        }
        context.save();
        context.reset();
    }
    std::string path() const { return (folder.path() / "Marivolt.sqlite").string(); }
};

Fixture& fixture() {
    // Built on first use and shared by the benchmarks, each of which asks for it before its timed
    // loop.
    static Fixture instance;
    return instance;
}

void BM_StoreFetchIntoObjects(benchmark::State& state) {
    auto& f = fixture();
    auto& context = *f.store->context();
    std::size_t found = 0;
    for (auto _ : state) {
        // Drops the objects of the previous pass, so that each pass has to build them again; this
        // is part of the measured time.
        context.reset();
        auto request = Marivolt::fetchRequest().where("type IN %@", {kKinds}).sortedBy("insertedAt");
        auto results = context.fetch(request);
        std::size_t touched = 0;
        // Reads a value from each object, so the fetch cannot count as done with untouched
        // objects. Every row was given a title, so the dereference holds.
        for (auto& m : results)
            touched += m->title()->size();
        benchmark::DoNotOptimize(touched);
        found = results.size();
    }
    if (found != 10000)
        state.SkipWithError("expected 10,000 matches");
    state.counters["objects"] = static_cast<double>(found);
}
BENCHMARK(BM_StoreFetchIntoObjects)->Unit(benchmark::kMillisecond);

void BM_PreparedStatement(benchmark::State& state) {
    auto& f = fixture();
    sqlite3* db = nullptr;
    // The connection is opened once, outside the loop; preparing, stepping and finalizing are what
    // is timed.
    sqlite3_open_v2(f.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, kSql, -1, &statement, nullptr);
        rows = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Asking for the byte count makes SQLite render numeric columns as text, so every
            // column is really read.
            for (int c = 0; c < sqlite3_column_count(statement); ++c)
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
            ++rows;
        }
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(bytes);
    }
    sqlite3_close(db);
    if (rows != 10000)
        state.SkipWithError("expected 10,000 rows");
}
BENCHMARK(BM_PreparedStatement)->Unit(benchmark::kMillisecond);

void BM_Sqlite3Tool(benchmark::State& state) {
    auto& f = fixture();
    const std::string command = "sqlite3 -readonly '" + f.path() + "' \"" + [] {
        std::string sql = kSql, escaped;
        // The SQL stands inside double quotes on the shell's command line, so t."type" has to
        // become t.\"type\". Single quotes pass through unchanged there.
        for (char c : sql)
            escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
        return escaped;
    }() + "\"";
    std::size_t lines = 0;
    for (auto _ : state) {
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) {
            state.SkipWithError("sqlite3 did not start");
            return;
        }
        char buffer[4096];
        lines = 0;
        // Counts rows as long as each output line fits the buffer; a longer one would be counted
        // more than once.
        while (std::fgets(buffer, sizeof buffer, out))
            ++lines;
        // popen() starts a shell, so a missing tool shows up only here, as a nonzero exit status.
        if (::pclose(out) != 0) {
            state.SkipWithError("sqlite3 failed (is it installed?)");
            return;
        }
    }
    if (lines != 10000)
        state.SkipWithError("expected 10,000 lines");
}
BENCHMARK(BM_Sqlite3Tool)->Unit(benchmark::kMillisecond);

} // namespace
