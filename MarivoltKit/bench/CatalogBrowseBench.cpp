// Paging one browse query (one category, newest first, pages of 60) over 100,000 wallpaper
// records to its end through the whole stack (the catalog service, its query operations, the
// cloud engine): on the local engine, and through the client engine to a record server on
// loopback, on SQLite and on PostgreSQL (a private cluster the benchmark starts); beside the
// sqlite3 tool and psql running the same keyset-paged SELECTs over a plain table exported from the
// same records. One run of this executable gives every figure, and prints the ratios at its end.
#include "MarivoltKit/Catalog/CatalogService.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/cloud/ClientEngine.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/tests/PrivatePostgres.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace marivolt;
using namespace std::chrono_literals;
namespace cloud = platform::cloud;
namespace core = platform::core;
using platform::foundation::Date;

namespace {

constexpr int kRecords = 100000;
constexpr int kPage = 60;
constexpr const char* kContainer = "bench.catalog";
const std::vector<std::string> kCategories = {"abstract",  "anime",  "gaming",     "fantasy",
                                              "movies-tv", "music",  "sci-fi",     "animals",
                                              "landscape", "sports", "technology", "other"};

struct Row {
    std::string name;
    std::string category;
    double created;
    std::int64_t popularity;
};

// Record i's popularity score, as the fixture saves it.
std::int64_t popularityOf(int i) { return i % 500; }

// Wall time per pass of each case, for the ratios printed at the end of the run.
std::map<std::string, std::vector<double>>& passTimes() {
    static std::map<std::string, std::vector<double>> times;
    return times;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times each pass of a benchmark's loop under `name`.
class PassTimer {
public:
    explicit PassTimer(std::string name) : name_(std::move(name)), start_(std::chrono::steady_clock::now()) {}
    ~PassTimer() {
        passTimes()[name_].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count());
    }

private:
    std::string name_;
    std::chrono::steady_clock::time_point start_;
};

// Record i of the generated catalog.
cloud::RecordPtr generatedRecord(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "wallpaper-%06d", i);
    auto wallpaper = CKModel::make<MarivoltRecord>(name);
    wallpaper.setTitle(std::string("Wallpaper ") + name);
    wallpaper.setCategoryIdentifier(kCategories[i % kCategories.size()]);
    wallpaper.setResolutionTier(i % 3 ? "4K" : "QHD");
    wallpaper.setAspectRatio(i % 9 ? 1.78 : 2.39);
    wallpaper.setColors({i % 2 ? "red" : "blue", "gray"});
    wallpaper.setMotionLevel(i % 3 ? "calm" : "lively");
    wallpaper.setKeywords({"sunset", "beach", "k" + std::to_string(i % 37)});
    wallpaper.setPopularityScore(popularityOf(i));
    return wallpaper.record();
}

// Saves the generated catalog in batches into each database; `beforeBatch` is told the index of
// each batch's last record before it is saved.
void loadRecords(const std::vector<cloud::Database*>& databases, const std::function<void(int)>& beforeBatch) {
    std::vector<cloud::RecordPtr> batch;
    for (int i = 0; i < kRecords; ++i) {
        batch.push_back(generatedRecord(i));
        if (batch.size() == cloud::Database::kMaximumRecordsPerRequest || i + 1 == kRecords) {
            beforeBatch(i);
            for (auto* database : databases)
                database->modifyRecords(batch, {});
            batch.clear();
        }
    }
}

// Change this whenever generatedRecord, loadRecords or the plain table's inputs change: a cache
// written under another key is deleted and loaded again.
constexpr int kGeneratorVersion = 1;

std::string cacheKey() {
    return "records " + std::to_string(kRecords) + ", generator " + std::to_string(kGeneratorVersion) +
           ", store schema " + std::to_string(cloud::LocalEngine::kSchemaVersion) + "\n";
}

// The folder the loaded SQLite databases are kept in between runs (MARIVOLT_CATALOG_BENCH_CACHE),
// or none. Its "key" file is written last, once everything is loaded: a folder without it, or
// with another key, is emptied and loaded again.
std::optional<std::filesystem::path> cacheFolder() {
    const char* folder = std::getenv("MARIVOLT_CATALOG_BENCH_CACHE");
    if (!folder || !*folder)
        return std::nullopt;
    return std::filesystem::absolute(folder);
}

// Reads every file under `folder` once, so that stores found in the cache are in the system's
// page cache as stores just loaded are, and the first passes do not measure the disk.
void readThrough(const std::filesystem::path& folder) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        }
    }
}

bool cacheHolds(const std::filesystem::path& folder) {
    std::ifstream in(folder / "key");
    std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in && key == cacheKey();
}

// The local engine and marivolt-cloudd on SQLite, with the catalog loaded (or found in the cache
// folder), and the plain table and SELECT files of the sqlite3 tool.
struct Fixture {
    platform::foundation::TemporaryDirectory folder{"catalog-browse-bench"};
    std::filesystem::path stores; // the cache folder, or `folder`
    std::unique_ptr<cloudtest::ServerProcess> server;
    std::shared_ptr<cloud::Container> local;
    std::shared_ptr<cloud::Container> remote;
    // The same server's pages as JSON (the answer of a client that does not ask for the compact
    // form), for the before-and-after of the direct calls in one run.
    std::shared_ptr<cloud::Container> remoteJson;
    std::vector<Row> rows;
    std::size_t expected = 0; // records of the filtered category
    Date now{1000};

    Fixture() {
        const auto cache = cacheFolder();
        stores = cache ? *cache : folder.path();
        const bool cached = cache && cacheHolds(*cache);
        if (cached)
            readThrough(*cache);
        if (cache && !cached) {
            std::fprintf(stderr, "Loading the catalog into the cache folder %s\n", cache->c_str());
            std::filesystem::remove_all(*cache);
            std::filesystem::create_directories(*cache);
        }
        server = std::make_unique<cloudtest::ServerProcess>(
            stores / "server", "_localUser", std::vector<std::string>{"--container", kContainer});
        cloud::ContainerSettings localSettings;
        localSettings.folder = stores / "local";
        localSettings.now = [this] { return now; };
        local = cloud::Container::make(kContainer, localSettings);
        cloud::ContainerSettings remoteSettings;
        remoteSettings.serverURL = server->url();
        remoteSettings.folder = folder / "client";
        remoteSettings.tokenFile = remoteSettings.folder / "no-token.json";
        remote = cloud::Container::make(kContainer, remoteSettings);
        remoteSettings.compactQueryPages = false;
        remoteSettings.folder = folder / "client-json";
        remoteSettings.tokenFile = remoteSettings.folder / "no-token.json";
        remoteJson = cloud::Container::make(kContainer, remoteSettings);

        if (!cached) {
            // One local save time per batch, so the date ties are broken by the record name.
            loadRecords({&local->publicCloudDatabase(), &remote->publicCloudDatabase()},
                        [this](int last) { now = Date(1000.0 + last); });
        }
        // The plain table's rows, from the local engine's stored records.
        auto response = local->publicCloudDatabase().records(
            cloud::Query("Marivolt", cloud::Predicate(), {{"creationDate", false}}), std::nullopt,
            std::nullopt, 5000);
        for (;;) {
            for (const auto& [id, result] : response.matchResults) {
                MarivoltRecord wallpaper(result.record);
                rows.push_back({id.recordName, wallpaper.categoryIdentifier().value_or(""),
                                wallpaper.creationDate()->timeIntervalSinceReferenceDate(),
                                popularityOf(std::atoi(id.recordName.c_str() + std::strlen("wallpaper-")))});
            }
            if (!response.cursor)
                break;
            response = local->publicCloudDatabase().records(*response.cursor, std::nullopt, 5000);
        }
        expected = static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.category == "anime"; }));
        if (!cached) {
            writeSqliteInputs();
            if (cache)
                std::ofstream(*cache / "key") << cacheKey();
        }
    }

    // The table and the SELECTs a keyset pager sends: each page starts after the previous page's
    // last (created, name), newest first, name ascending among equal dates.
    void writeSqliteInputs() {
        {
            std::ofstream load(stores / "load.sql");
            load << "CREATE TABLE wallpaper(name TEXT PRIMARY KEY, category TEXT, created REAL, popularity "
                    "INTEGER);\nBEGIN;\n";
            for (const auto& row : rows)
                load << "INSERT INTO wallpaper VALUES('" << row.name << "','" << row.category << "',"
                     << std::to_string(row.created) << "," << row.popularity << ");\n";
            load << "COMMIT;\nCREATE INDEX wallpaper_browse ON wallpaper(category, created DESC, name);\n"
                    "CREATE INDEX wallpaper_popular ON wallpaper(category, popularity DESC, name);\n";
        }
        std::system(("rm -f '" + (stores / "plain.db").string() + "' && sqlite3 '" +
                     (stores / "plain.db").string() + "' < '" + (stores / "load.sql").string() + "'")
                        .c_str());
        std::vector<Row> anime;
        for (const auto& row : rows)
            if (row.category == "anime")
                anime.push_back(row);
        std::sort(anime.begin(), anime.end(), [](const Row& a, const Row& b) {
            return a.created != b.created ? a.created > b.created : a.name < b.name;
        });
        std::ofstream pages(stores / "pages.sql");
        const char* select = "SELECT name, category, created FROM wallpaper WHERE category = 'anime'";
        pages << select << " ORDER BY created DESC, name LIMIT " << kPage << ";\n";
        for (std::size_t end = kPage; end < anime.size(); end += kPage) {
            const auto& last = anime[end - 1];
            pages << select << " AND (created < " << std::to_string(last.created)
                  << " OR (created = " << std::to_string(last.created) << " AND name > '" << last.name
                  << "')) ORDER BY created DESC, name LIMIT " << kPage << ";\n";
        }
        // The same category by popularity, most popular first (the "Most Popular" browse).
        std::sort(anime.begin(), anime.end(), [](const Row& a, const Row& b) {
            return a.popularity != b.popularity ? a.popularity > b.popularity : a.name < b.name;
        });
        std::ofstream popular(stores / "popular.sql");
        const char* selectPopular =
            "SELECT name, category, popularity FROM wallpaper WHERE category = 'anime'";
        popular << selectPopular << " ORDER BY popularity DESC, name LIMIT " << kPage << ";\n";
        for (std::size_t end = kPage; end < anime.size(); end += kPage) {
            const auto& last = anime[end - 1];
            popular << selectPopular << " AND popularity <= " << last.popularity << " AND (popularity < "
                    << last.popularity << " OR name > '" << last.name
                    << "') ORDER BY popularity DESC, name LIMIT " << kPage << ";\n";
        }
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// marivolt-cloudd on PostgreSQL (a private cluster, which lives as long as the process, so it is
// loaded in every run that measures it, and only then) and psql's plain table.
struct PostgresFixture {
    std::unique_ptr<cloudtest::ServerProcess> server;
    std::string postgres;      // the connection string of the store's database
    std::string plainPostgres; // the plain table's database
    std::shared_ptr<cloud::Container> remote;
    std::shared_ptr<cloud::Container> remoteJson;

    PostgresFixture() {
        auto& base = fixture();
        postgres = cloudtest::PrivatePostgres::shared().newDatabase();
        plainPostgres = cloudtest::PrivatePostgres::shared().newDatabase();
        server = std::make_unique<cloudtest::ServerProcess>(
            base.folder / "postgres-server", "_localUser",
            std::vector<std::string>{"--container", kContainer, "--postgres", postgres});
        cloud::ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = base.folder / "postgres-client";
        settings.tokenFile = settings.folder / "no-token.json";
        remote = cloud::Container::make(kContainer, settings);
        settings.compactQueryPages = false;
        settings.folder = base.folder / "postgres-client-json";
        settings.tokenFile = settings.folder / "no-token.json";
        remoteJson = cloud::Container::make(kContainer, settings);
        loadRecords({&remote->publicCloudDatabase()}, [](int) {});
        {
            // The same plain table, with its text in byte order as the stores keep theirs.
            platform::cloud::server::PostgresConnection connection(plainPostgres);
            connection.execute("CREATE TABLE wallpaper(name TEXT COLLATE \"C\" PRIMARY KEY, category TEXT "
                               "COLLATE \"C\", created DOUBLE PRECISION, popularity BIGINT)");
            const auto& rows = base.rows;
            std::string insert;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                insert += insert.empty() ? "INSERT INTO wallpaper VALUES " : ", ";
                insert += "('" + rows[i].name + "','" + rows[i].category + "'," +
                          std::to_string(rows[i].created) + "," + std::to_string(rows[i].popularity) + ")";
                if ((i + 1) % 1000 == 0 || i + 1 == rows.size()) {
                    connection.execute(insert);
                    insert.clear();
                }
            }
            connection.execute("CREATE INDEX wallpaper_browse ON wallpaper(category, created DESC, name)");
            connection.execute("CREATE INDEX wallpaper_popular ON wallpaper(category, popularity DESC, name)");
        }
        // Statistics for the planner, as after autovacuum's first pass over a loaded table.
        platform::cloud::server::PostgresConnection(postgres).execute("ANALYZE");
        platform::cloud::server::PostgresConnection(plainPostgres).execute("ANALYZE");
    }
};

PostgresFixture& postgresFixture() {
    static PostgresFixture shared;
    return shared;
}

// How the pagings' requests that carried a cursor were answered by the client engine's
// read-ahead, a paging each (counters "ahead_claimed", of them "ahead_waited" still under way,
// and "ahead_missed": no page held, not begun, asked for otherwise or written since). Nothing
// for the local engine.
class ReadAheadTally {
public:
    explicit ReadAheadTally(cloud::Database& database)
        : engine_(dynamic_cast<cloud::ClientEngine*>(&database.engine())),
          before_(engine_ ? engine_->readAheadCounts() : cloud::ClientEngine::ReadAheadCounts{}) {}
    void report(benchmark::State& state) const {
        if (!engine_ || state.iterations() == 0)
            return;
        const auto after = engine_->readAheadCounts();
        const auto pagings = static_cast<double>(state.iterations());
        auto missed = [](const cloud::ClientEngine::ReadAheadCounts& counts) {
            return counts.notHeld + counts.notBegun + counts.otherRequest + counts.written;
        };
        state.counters["ahead_claimed"] = static_cast<double>(after.claimed - before_.claimed) / pagings;
        state.counters["ahead_waited"] = static_cast<double>(after.waited - before_.waited) / pagings;
        state.counters["ahead_missed"] = static_cast<double>(missed(after) - missed(before_)) / pagings;
    }

private:
    cloud::ClientEngine* engine_;
    cloud::ClientEngine::ReadAheadCounts before_;
};

std::size_t browseToEnd(cloud::Database& database) {
    CatalogService service(database);
    std::size_t seen = 0;
    const std::optional<std::unordered_set<MarivoltCategory>> categories{{MarivoltCategory::anime}};
    auto handle = core::spawnOnMain([&]() -> core::Task<void> {
        std::optional<MarivoltPaginationCursor> cursor;
        do {
            auto page = co_await service.fetchBrowsePage(cursor, kPage, std::nullopt, categories);
            seen += page.records.size();
            cursor = std::move(page.cursor);
        } while (cursor);
    });
    core::MainExecutor::shared().runUntil([&] { return handle.isDone(); }, 600s);
    handle.result();
    return seen;
}

void BM_BrowseLocalEngine(benchmark::State& state) {
    auto& database = fixture().local->publicCloudDatabase();
    for (auto _ : state) {
        PassTimer timer("service, local engine");
        if (browseToEnd(database) != fixture().expected)
            state.SkipWithError("paging lost records");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture().expected));
}
BENCHMARK(BM_BrowseLocalEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowseRecordServer(benchmark::State& state) {
    auto& database = fixture().remote->publicCloudDatabase();
    const ReadAheadTally tally(database);
    for (auto _ : state) {
        PassTimer timer("service, marivolt-cloudd on SQLite");
        if (browseToEnd(database) != fixture().expected)
            state.SkipWithError("paging lost records");
    }
    tally.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture().expected));
}
BENCHMARK(BM_BrowseRecordServer)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BrowseRecordServerOnPostgres(benchmark::State& state) {
    auto& database = postgresFixture().remote->publicCloudDatabase();
    const ReadAheadTally tally(database);
    for (auto _ : state) {
        PassTimer timer("service, marivolt-cloudd on PostgreSQL");
        if (browseToEnd(database) != fixture().expected)
            state.SkipWithError("paging lost records");
    }
    tally.report(state);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture().expected));
}
BENCHMARK(BM_BrowseRecordServerOnPostgres)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU time a process has used so far (user and system), in milliseconds.
double processCpuMilliseconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')'); // the command name may hold spaces
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Pages the anime category in the given order with the engine's direct calls, without the
// service and its operations; `names` label the five engines' passes (the last two the servers'
// JSON pages).
void pageWithDirectCalls(benchmark::State& state, const char* const (&names)[5], cloud::SortDescriptor sort) {
    const auto which = static_cast<std::size_t>(state.range(0));
    auto container = [&]() -> std::shared_ptr<cloud::Container> {
        switch (which) {
        case 0: return fixture().local;
        case 1: return fixture().remote;
        case 2: return postgresFixture().remote;
        case 3: return fixture().remoteJson;
        default: return postgresFixture().remoteJson;
        }
    };
    auto& database = container()->publicCloudDatabase();
    // The server's CPU per paging beside the client's (the CPU column), for the servers' cases.
    cloudtest::ServerProcess* server = which == 1 || which == 3 ? fixture().server.get()
                                       : which == 2 || which == 4 ? postgresFixture().server.get()
                                                                  : nullptr;
    const double serverCpuBefore = server ? processCpuMilliseconds(server->process().pid()) : 0;
    const cloud::Query query("Marivolt",
                             CatalogService::combined(CatalogService::filterPredicates(
                                 std::unordered_set<MarivoltCategory>{MarivoltCategory::anime}, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt)),
                             {std::move(sort)});
    const ReadAheadTally tally(database);
    for (auto _ : state) {
        PassTimer timer(names[which]);
        auto response = database.records(query, std::nullopt, std::nullopt, kPage);
        std::size_t seen = response.matchResults.size();
        while (response.cursor) {
            response = database.records(*response.cursor, std::nullopt, kPage);
            seen += response.matchResults.size();
        }
        if (seen != fixture().expected)
            state.SkipWithError("paging lost records");
    }
    tally.report(state);
    if (server && state.iterations() > 0)
        state.counters["server_cpu_ms"] =
            (processCpuMilliseconds(server->process().pid()) - serverCpuBefore) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture().expected));
}

// The same query paged with the engine's direct calls: the difference to the benchmarks above is
// what the service stack adds.
void BM_DirectEngineCalls(benchmark::State& state) {
    static const char* const names[] = {"direct calls, local engine",
                                        "direct calls, marivolt-cloudd on SQLite",
                                        "direct calls, marivolt-cloudd on PostgreSQL",
                                        "direct calls, marivolt-cloudd on SQLite, JSON",
                                        "direct calls, marivolt-cloudd on PostgreSQL, JSON"};
    pageWithDirectCalls(state, names, CatalogService::defaultSort());
}
// 0: local engine, 1: client engine to the record server on SQLite, 2: on PostgreSQL (compact
// pages); 3 and 4: the same servers' JSON pages.
BENCHMARK(BM_DirectEngineCalls)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The category by popularity ("Most Popular"), with the engines' direct calls.
void BM_PopularDirectEngineCalls(benchmark::State& state) {
    static const char* const names[] = {"popular, direct calls, local engine",
                                        "popular, direct calls, marivolt-cloudd on SQLite",
                                        "popular, direct calls, marivolt-cloudd on PostgreSQL",
                                        "popular, direct calls, marivolt-cloudd on SQLite, JSON",
                                        "popular, direct calls, marivolt-cloudd on PostgreSQL, JSON"};
    pageWithDirectCalls(state, names, cloud::SortDescriptor{"popularityScore", false});
}
BENCHMARK(BM_PopularDirectEngineCalls)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs one of the SELECT files through an outside tool and checks the row count.
void runTool(benchmark::State& state, const std::string& name, const std::string& command) {
    for (auto _ : state) {
        PassTimer timer(name);
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[64] = {};
        if (!pipe || !std::fgets(line, sizeof line, pipe) ||
            static_cast<std::size_t>(std::atoll(line)) != fixture().expected)
            state.SkipWithError((name + " gave another row count").c_str());
        if (pipe)
            ::pclose(pipe);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(fixture().expected));
}

void BM_Sqlite3ToolKeysetPages(benchmark::State& state) {
    auto& f = fixture();
    const std::string command = "sqlite3 '" + (f.stores / "plain.db").string() + "' < '" +
                                (f.stores / "pages.sql").string() + "' | wc -l";
    for (auto _ : state) {
        PassTimer timer("sqlite3 tool");
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[64] = {};
        if (!pipe || !std::fgets(line, sizeof line, pipe) ||
            static_cast<std::size_t>(std::atoll(line)) != f.expected)
            state.SkipWithError("sqlite3 gave another row count");
        if (pipe)
            ::pclose(pipe);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.expected));
}
BENCHMARK(BM_Sqlite3ToolKeysetPages)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string psqlTool() {
    for (const char* path : {"/usr/lib/postgresql/15/bin/psql", "/usr/bin/psql"})
        if (std::filesystem::exists(path))
            return path;
    return "psql";
}

// psql running the same SELECTs over the plain table in the benchmark's PostgreSQL.
void BM_PsqlKeysetPages(benchmark::State& state) {
    auto& f = fixture();
    const std::string command = psqlTool() + " -X -q -A -t -d '" + postgresFixture().plainPostgres + "' -f '" +
                                (f.stores / "pages.sql").string() + "' | wc -l";
    for (auto _ : state) {
        PassTimer timer("psql");
        FILE* pipe = ::popen(command.c_str(), "r");
        char line[64] = {};
        if (!pipe || !std::fgets(line, sizeof line, pipe) ||
            static_cast<std::size_t>(std::atoll(line)) != f.expected)
            state.SkipWithError("psql gave another row count");
        if (pipe)
            ::pclose(pipe);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(f.expected));
}
BENCHMARK(BM_PsqlKeysetPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3ToolPopularPages(benchmark::State& state) {
    auto& f = fixture();
    runTool(state, "popular, sqlite3 tool",
            "sqlite3 '" + (f.stores / "plain.db").string() + "' < '" + (f.stores / "popular.sql").string() +
                "' | wc -l");
}
BENCHMARK(BM_Sqlite3ToolPopularPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PsqlPopularPages(benchmark::State& state) {
    auto& f = fixture();
    runTool(state, "popular, psql",
            psqlTool() + " -X -q -A -t -d '" + postgresFixture().plainPostgres + "' -f '" + (f.stores / "popular.sql").string() +
                "' | wc -l");
}
BENCHMARK(BM_PsqlPopularPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The medians of the run, each beside its outside tool.
struct RatioReport {
    RatioReport() { passTimes(); } // made first, so it outlives this report
    ~RatioReport() {
        const auto& times = passTimes();
        auto ratio = [&](const std::string& ours, const std::string& tool) {
            auto a = times.find(ours), b = times.find(tool);
            if (a == times.end() || b == times.end())
                return;
            const double mine = median(a->second), theirs = median(b->second);
            std::printf("%-60s %9.1f ms   %-21s %7.1f ms   ratio %.2f\n", ours.c_str(), mine, tool.c_str(),
                        theirs, theirs > 0 ? mine / theirs : 0.0);
        };
        std::printf("\nMedians per pass (8,334 records in pages of 60) beside the outside tools:\n");
        for (const char* sqlite : {"service, local engine", "service, marivolt-cloudd on SQLite",
                                   "direct calls, local engine", "direct calls, marivolt-cloudd on SQLite",
                                   "direct calls, marivolt-cloudd on SQLite, JSON"})
            ratio(sqlite, "sqlite3 tool");
        for (const char* postgres : {"service, marivolt-cloudd on PostgreSQL", "direct calls, marivolt-cloudd on PostgreSQL",
                                     "direct calls, marivolt-cloudd on PostgreSQL, JSON"})
            ratio(postgres, "psql");
        for (const char* sqlite : {"popular, direct calls, local engine", "popular, direct calls, marivolt-cloudd on SQLite",
                                   "popular, direct calls, marivolt-cloudd on SQLite, JSON"})
            ratio(sqlite, "popular, sqlite3 tool");
        for (const char* postgres : {"popular, direct calls, marivolt-cloudd on PostgreSQL",
                                     "popular, direct calls, marivolt-cloudd on PostgreSQL, JSON"})
            ratio(postgres, "popular, psql");
    }
} ratioReport;

} // namespace
