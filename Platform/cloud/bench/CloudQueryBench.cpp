// Query speed of the local record engine: a keyword-prefix query over 100,000 search-index
// tokens, and paging through 10,000 records with cursors. The "RawSQLite" cases run the same
// work as one hand-written SQL statement over a plain table, the floor the engine is measured
// against.
#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform::cloud;

namespace {

// Fills two stores with the same generated data, one behind a Container and one in plain SQLite
// tables, then times matching queries on both. The first benchmark to call fixture() pays for the
// filling before its timed loop starts, and the later ones read the same stores. The benchmarks
// only read, so their order doesn't matter. An engine case and its raw twin must keep the same
// prefixes, sort order, limits and page sizes, or their times can't be compared.
constexpr int kTokensPerRecord = 4;
constexpr int kSearchRecords = 25000; // 100,000 tokens
constexpr int kPagedRecords = 10000;

// Draws the length first, then one letter per step, so a word has 3 to 10 letters from a to z. The
// letter range stops at 25 to leave out the terminating zero of the array. Each call advances the
// caller's generator, so the order of calls decides the data.
std::string word(std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> length(3, 10), letter(0, 25);
    std::string text;
    for (int i = length(random); i > 0; --i)
        text += letters[letter(random)];
    return text;
}

// Members are destroyed in reverse order, so the folder, declared first, outlives the container
// that works inside it.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"cloud-bench"};
    std::shared_ptr<Container> container;
    sqlite3* raw = nullptr;

    Fixture() {
        ContainerSettings settings;
        settings.folder = folder.path();
        container = Container::make("bench.container", settings);
        sqlite3_open((folder / "raw.sqlite").c_str(), &raw);
        char* failure = nullptr;
        // The closing BEGIN leaves a transaction open until the COMMIT at the end of the
        // constructor. Without it each of the 110,000 inserts would be a transaction of its own,
        // and the setup would be far slower.
        int rc = sqlite3_exec(raw,
                              "CREATE TABLE tokens (keyword TEXT, token TEXT, count INTEGER);"
                              "CREATE INDEX tokens_by_token ON tokens (token);"
                              "CREATE TABLE paged (name TEXT, count INTEGER);"
                              "CREATE INDEX paged_by_count ON paged (count);"
                              "BEGIN",
                              nullptr, nullptr, &failure);
        if (rc != SQLITE_OK)
            throw std::runtime_error(std::string("raw table setup failed: ") + (failure ? failure : "?"));
        sqlite3_stmt* insertToken = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO tokens VALUES (?, ?, ?)", -1, &insertToken, nullptr);
        // The fixed seed repeats the same sequence of draws in each run, which keeps runs
        // comparable.
        std::mt19937 random(7);
        std::vector<RecordPtr> batch;
        // Saves the collected records in one request and empties the batch for the next. Callers
        // flush as soon as the batch reaches kMaximumRecordsPerRequest, so a request never goes
        // over it.
        auto flush = [&] {
            container->publicCloudDatabase().modifyRecords(batch, {});
            batch.clear();
        };
        for (int i = 0; i < kSearchRecords; ++i) {
            auto record = Record::make("SearchIndex", RecordID("keyword-" + std::to_string(i)));
            std::vector<std::string> tokens;
            for (int t = 0; t < kTokensPerRecord; ++t)
                tokens.push_back(word(random));
            int count = static_cast<int>(random() % 1000);
            record->setValue("keyword", tokens.front());
            record->setValue("tokens", tokens);
            record->setValue("count", FieldValue(count));
            batch.push_back(record);
            // One row per token, each repeating the record's keyword and count: 25,000 records
            // with 4 tokens give 100,000 rows. This flat form lets the raw query do without a
            // join.
            for (const auto& token : tokens) {
                // A statement that has been stepped must be reset before it takes new bindings; on
                // the first pass the reset does nothing.
                sqlite3_reset(insertToken);
                sqlite3_bind_text(insertToken, 1, tokens.front().c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insertToken, 2, token.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_int(insertToken, 3, count);
                sqlite3_step(insertToken);
            }
            if (batch.size() == Database::kMaximumRecordsPerRequest)
                flush();
        }
        sqlite3_finalize(insertToken);
        sqlite3_stmt* insertPaged = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO paged VALUES (?, ?)", -1, &insertPaged, nullptr);
        // Search records left over from the loop above may still be in the batch. They go out with
        // the first paged records, or in the flush after this loop.
        for (int i = 0; i < kPagedRecords; ++i) {
            auto record = Record::make("Marivolt", RecordID("wallpaper-" + std::to_string(i)));
            // Only 500 scores for 10,000 records, so about 20 records share each score and page
            // borders often fall between equal scores.
            int score = static_cast<int>(random() % 500);
            record->setValue("popularityScore", FieldValue(score));
            record->setValue("title", "Wallpaper " + std::to_string(i));
            batch.push_back(record);
            sqlite3_reset(insertPaged);
            sqlite3_bind_text(insertPaged, 1, record->recordID().recordName.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insertPaged, 2, score);
            sqlite3_step(insertPaged);
            if (batch.size() == Database::kMaximumRecordsPerRequest)
                flush();
        }
        if (!batch.empty())
            flush();
        // Both insert statements are finalized by now, as sqlite3_close refuses to close a
        // connection that still has open statements.
        sqlite3_finalize(insertPaged);
        sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Fixture() { sqlite3_close(raw); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// The lengths vary the number of matches. Among 100,000 random tokens about 3,800 start with "x",
// about 150 with "ab" and about 6 with "mor", so some queries overrun the limit of 20 and others
// don't reach it. The benchmarks step through the list with % 6, which must follow its size.
const char* const kPrefixes[] = {"ab", "qu", "st", "mor", "x", "lin"};

void BM_KeywordPrefixQuery(benchmark::State& state) {
    auto& database = fixture().container->publicCloudDatabase();
    std::size_t i = 0;
    std::size_t matches = 0;
    for (auto _ : state) {
        Query query("SearchIndex", Predicate::fromFormat("ANY tokens BEGINSWITH %@", {kPrefixes[i++ % 6]}),
                    {{"count", false}});
        auto response = database.records(query, std::nullopt, std::nullopt, 20);
        matches += response.matchResults.size();
        benchmark::DoNotOptimize(response);
    }
    // Divided by the iteration count, this shows the mean number of records per query, a check
    // that the queries do find something.
    state.counters["matches"] =
        benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_KeywordPrefixQuery)->Unit(benchmark::kMicrosecond);

void BM_KeywordPrefixQuery_RawSQLite(benchmark::State& state) {
    sqlite3* raw = fixture().raw;
    sqlite3_stmt* statement = nullptr;
    // DISTINCT folds the rows of a record with several matching tokens, since they share keyword
    // and count. The range on token, unlike a search inside the text, can use the index
    // tokens_by_token.
    sqlite3_prepare_v2(raw,
                       "SELECT DISTINCT keyword, count FROM tokens WHERE token >= ? AND token < ? "
                       "ORDER BY count DESC LIMIT 20",
                       -1, &statement, nullptr);
    std::size_t i = 0;
    for (auto _ : state) {
        std::string prefix = kPrefixes[i++ % 6];
        // The byte 0xff sorts after every letter, so the range holds exactly the tokens with the
        // prefix: for "ab" it takes "ab" to "abzz" and beyond, but not "ac".
        std::string upper = prefix + "\xff";
        sqlite3_reset(statement);
        sqlite3_bind_text(statement, 1, prefix.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, upper.c_str(), -1, SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(statement);
}
BENCHMARK(BM_KeywordPrefixQuery_RawSQLite)->Unit(benchmark::kMicrosecond);

void BM_PageThroughRecords(benchmark::State& state) {
    auto& database = fixture().container->publicCloudDatabase();
    const int pageSize = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Query query("Marivolt", Predicate(), {{"popularityScore", false}});
        auto response = database.records(query, std::nullopt, std::nullopt, pageSize);
        std::size_t seen = response.matchResults.size();
        // Each response replaces the one before, cursor included, and the walk ends when a
        // response has no cursor. At 400 per page the 10,000 records fill 25 pages.
        while (response.cursor) {
            response = database.records(*response.cursor, std::nullopt, pageSize);
            seen += response.matchResults.size();
        }
        if (seen != kPagedRecords)
            state.SkipWithError("paging lost records");
    }
    state.SetItemsProcessed(state.iterations() * kPagedRecords);
}
BENCHMARK(BM_PageThroughRecords)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_PageThroughRecords_RawSQLite(benchmark::State& state) {
    sqlite3* raw = fixture().raw;
    const int pageSize = static_cast<int>(state.range(0));
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    sqlite3_prepare_v2(raw, "SELECT rowid, name, count FROM paged ORDER BY count DESC, rowid LIMIT ?", -1,
                       &first, nullptr);
    // Continues after the last row seen instead of using OFFSET, which would step over all earlier
    // rows again. After a page ending at count 499, rowid 812, it takes the rows of count 499 with
    // a rowid above 812, then the lower counts. The rowid breaks ties, so equal counts are neither
    // skipped nor repeated.
    sqlite3_prepare_v2(raw,
                       "SELECT rowid, name, count FROM paged WHERE count < ?1 OR (count = ?1 AND rowid > ?2) "
                       "ORDER BY count DESC, rowid LIMIT ?3",
                       -1, &next, nullptr);
    for (auto _ : state) {
        sqlite3_reset(first);
        sqlite3_bind_int(first, 1, pageSize);
        sqlite3_stmt* statement = first;
        std::int64_t lastRow = 0;
        int lastCount = 0;
        std::size_t seen = 0;
        while (true) {
            int rows = 0;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                lastRow = sqlite3_column_int64(statement, 0);
                lastCount = sqlite3_column_int(statement, 2);
                ++rows;
            }
            seen += rows;
            // A short page ends the walk. As 10,000 divides evenly by both page sizes, the last
            // full page is followed by one more query that finds no row: 26 queries at 400 per
            // page, 101 at 100.
            if (rows < pageSize)
                break;
            sqlite3_reset(next);
            sqlite3_bind_int(next, 1, lastCount);
            sqlite3_bind_int64(next, 2, lastRow);
            sqlite3_bind_int(next, 3, pageSize);
            statement = next;
        }
        benchmark::DoNotOptimize(seen);
    }
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    state.SetItemsProcessed(state.iterations() * kPagedRecords);
}
BENCHMARK(BM_PageThroughRecords_RawSQLite)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

} // namespace
