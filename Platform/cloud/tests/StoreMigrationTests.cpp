// Store files written by earlier engines (before the creation-order index, before the records'
// category and popularity columns, before the category indexes carried the archives, and before
// the records kept their compact page form): each opens, is brought up to date in place and
// answers every catalog query as its engine did; a migration killed half-way leaves a file that
// opens and migrates again. Then the plans SQLite makes for the catalog's paged queries.

#include "Platform/cloud/CompactPage.hpp"
#include "Platform/cloud/LocalEngine.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/cloud/RecordArchiveReader.hpp"
#include "Platform/cloud/SqliteStatement.hpp"
#include "Platform/cloud/tests/CatalogStore.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace cloudtest::catalog;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(MARIVOLT_SOURCE_DIR) / "Platform/cloud/tests/data";
// Both files hold the same catalog, so one answers file serves them.
const fs::path kFixture = kData / "first-schema";
const std::string kFile = std::string(kContainer) + ".sqlite";
constexpr std::int64_t kCurrentVersion = 5;

struct EarlierSchema {
    const char* folder;
    std::int64_t version;
    int fillerCopies; // of the catalog, for a migration long enough to be killed in its middle
};
const EarlierSchema kEarlierSchemas[] = {
    {"first-schema", 0, 40}, {"second-schema", 2, 12}, {"third-schema", 3, 12}, {"fourth-schema", 4, 12}};

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::int64_t scalar(const fs::path& database, const std::string& sql) {
    SqliteConnection connection(database.string());
    SqliteStatement statement(connection, sql);
    statement.step();
    return statement.columnInt(0);
}

// Rows whose category or popularity column differs from the record's "fields" rows. The unary
// plus keeps SQLite from looking the rows up by key (the value index), which reads every row of
// that key for each record: 45 s over the killed migration's 20,000 records, against 0.1 s by
// the record index.
std::int64_t staleColumns(const fs::path& database) {
    return scalar(database,
                  "SELECT COUNT(*) FROM records r WHERE "
                  "r.category IS NOT (SELECT f.v FROM fields f WHERE f.rec = r.id AND "
                  "+f.key = 'categoryIdentifier' AND f.idx = -1 AND f.kind = 1) OR "
                  "r.popularity IS NOT (SELECT f.v FROM fields f WHERE f.rec = r.id AND "
                  "+f.key = 'popularityScore' AND f.idx = -1)");
}

// Rows whose compact form is not what the transcoder writes of their archive (with every field),
// and how many rows hold one.
struct CompactForms {
    std::int64_t stale = 0;
    std::int64_t held = 0;
};
CompactForms compactForms(const fs::path& database) {
    SqliteConnection connection(database.string());
    SqliteStatement statement(connection, "SELECT archive, compact FROM records");
    CompactForms found;
    while (statement.step()) {
        std::string page;
        wire::CompactPageWriter writer(page);
        const std::size_t header = page.size();
        const bool written =
            RecordArchiveReader::writeCompact(statement.columnBlobView(0), std::nullopt, writer, nullptr);
        const auto form = statement.columnBlobView(1);
        const std::string stored(reinterpret_cast<const char*>(form.data()), form.size());
        if (statement.columnIsNull(1) ? written : !written || stored != page.substr(header))
            ++found.stale;
        found.held += statement.columnIsNull(1) ? 0 : 1;
    }
    return found;
}

class StoreMigrationTests : public ::testing::TestWithParam<EarlierSchema> {
protected:
    void SetUp() override {
        fs::create_directories(folder / "old");
        fs::copy_file(kData / GetParam().folder / kFile, folder / "old" / kFile);
    }

    platform::foundation::TemporaryDirectory folder{"cloud-migration"};
    double clock = 3000;
};

TEST_P(StoreMigrationTests, FileOfAnEarlierSchemaAnswersEveryCatalogQueryAsItsEngineDid) {
    ASSERT_EQ(scalar(folder / "old" / kFile, "PRAGMA user_version"), GetParam().version);
    const std::string expected = readText(kFixture / "answers.txt");
    ASSERT_FALSE(expected.empty());
    auto old = Container::make(kContainer, catalogSettings(folder / "old", &clock));
    EXPECT_EQ(answers(old->publicCloudDatabase()), expected);

    // A store written from nothing by this engine answers the same.
    double freshClock = 1000;
    auto fresh = Container::make(kContainer, catalogSettings(folder / "fresh", &freshClock));
    writeCatalog(fresh->publicCloudDatabase(), freshClock);
    EXPECT_EQ(answers(fresh->publicCloudDatabase()), expected);

    // Writes after the migration keep the index rows right: a record moved to another
    // category, a new one, a deletion, on both stores alike.
    for (auto* container : {old.get(), fresh.get()}) {
        auto& database = container->publicCloudDatabase();
        auto moved = database.record(RecordID("wallpaper-0001"));
        moved->setValue("categoryIdentifier", FieldValue("anime"));
        database.save(*moved);
        auto added = Record::make("Marivolt", RecordID("wallpaper-new"));
        added->setValue("categoryIdentifier", FieldValue("anime"));
        database.save(*added);
        database.deleteRecord(RecordID("wallpaper-0002"));
    }
    const std::string afterWrites = answers(fresh->publicCloudDatabase());
    EXPECT_EQ(answers(old->publicCloudDatabase()), afterWrites);
    EXPECT_NE(afterWrites, expected);
    old.reset();
    fresh.reset();
    EXPECT_EQ(scalar(folder / "old" / kFile, "PRAGMA user_version"), kCurrentVersion);
    EXPECT_EQ(scalar(folder / "old" / kFile, "SELECT COUNT(*) FROM fields WHERE rcreated IS NULL"), 0);
    for (const auto* store : {"old", "fresh"}) {
        EXPECT_EQ(staleColumns(folder / store / kFile), 0) << store;
        const auto forms = compactForms(folder / store / kFile);
        EXPECT_EQ(forms.stale, 0) << store;
        EXPECT_GT(forms.held, 600) << store;
        // Both indexes of one category's pages carry the archive, so those pages read no row.
        EXPECT_EQ(scalar(folder / store / kFile,
                         "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                         "('records_by_popularity', 'records_page_by_created') AND sql LIKE '%id, archive)'"),
                  2)
            << store;
        EXPECT_GT(scalar(folder / store / kFile, "SELECT COUNT(*) FROM records WHERE category = 'anime'"), 50);
    }
}

TEST_P(StoreMigrationTests, MigrationKilledMidWayLeavesAFileThatOpensAndMigratesAgain) {
    const fs::path file = folder / "old" / kFile;
    {
        // Enough rows of another type for the migration to take a while; the catalog's
        // answers do not see them.
        SqliteConnection connection(file.string());
        connection.execute("BEGIN");
        for (int copy = 1; copy <= GetParam().fillerCopies; ++copy) {
            const std::string n = std::to_string(copy);
            const std::string offset = std::to_string(copy * 100000);
            // The third schema's records carry their category and popularity.
            const std::string columns = GetParam().version >= 3 ? ", category, popularity" : "";
            connection.execute(
                "INSERT INTO records (id, zone, name, type, created, modified, tag, creator, archive" + columns +
                ") SELECT id + " + offset + ", zone, 'filler-" + n +
                "-' || name, 'Filler', created, "
                "modified, tag, creator, archive" + columns + " FROM records WHERE type = 'Marivolt'");
            // The second schema's rows carry their record's type, zone and creation date.
            const std::string carried = GetParam().version >= 2 ? ", rtype, rzone, rcreated" : "";
            const std::string carriedValues = GetParam().version >= 2 ? ", 'Filler', f.rzone, f.rcreated" : "";
            connection.execute("INSERT INTO fields (rec, key, idx, kind, v, z" + carried + ") SELECT f.rec + " +
                               offset + ", f.key, f.idx, f.kind, f.v, f.z" + carriedValues +
                               " FROM fields f JOIN records r ON r.id = f.rec WHERE r.type = 'Marivolt'");
        }
        connection.execute("COMMIT");
    }
    const auto fillerRows = scalar(file, "SELECT COUNT(*) FROM fields f JOIN records r ON r.id = f.rec WHERE "
                                         "r.type = 'Filler'");
    ASSERT_GT(fillerRows, 3500 * GetParam().fillerCopies);

    platform::foundation::Process::Configuration child;
    child.executable = fs::path(MARIVOLT_TEST_HELPER_DIR) / "cloud_catalog_store";
    child.arguments = {"open", (folder / "old").string()};
    child.standardOutput = platform::foundation::ProcessStream::null();
    child.standardError = platform::foundation::ProcessStream::null();
    int killedMidWay = 0;
    const fs::path log = file.string() + "-wal";
    // Each child is killed the moment the migration's first pages reach the log (a fixed delay
    // missed that moment on a loaded machine): that is a kill in the middle of the transaction.
    for (int attempt = 0; attempt < 5 && killedMidWay < 2; ++attempt) {
        auto process = platform::foundation::Process::start(child);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code error;
        while (std::chrono::steady_clock::now() < deadline && ::kill(process.pid(), 0) == 0) {
            auto size = fs::file_size(log, error);
            if (!error && size > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(process.pid(), SIGKILL);
        auto ended = process.wait();
        // What the killed process left in the log, read before any connection opens the file
        // (the next one rolls the log back and removes it).
        const auto logged = fs::file_size(log, error);
        const auto version = scalar(file, "PRAGMA user_version");
        if (version == kCurrentVersion)
            break; // it finished before the kill: nothing more to interrupt
        EXPECT_EQ(version, GetParam().version) << "a killed migration left part of its work";
        EXPECT_EQ(ended.reason, platform::foundation::ProcessTermination::Reason::UncaughtSignal);
        if (!error && logged > 0)
            ++killedMidWay; // it had written part of the migration
    }
    EXPECT_GT(killedMidWay, 0) << "no kill landed during the migration";

    auto opened = platform::foundation::Process::run(child);
    ASSERT_TRUE(opened.termination.succeeded()) << opened.error;
    EXPECT_EQ(scalar(file, "PRAGMA user_version"), kCurrentVersion);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM fields WHERE rcreated IS NULL"), 0);
    EXPECT_EQ(staleColumns(file), 0);
    EXPECT_EQ(compactForms(file).stale, 0);
    EXPECT_EQ(
        scalar(file, "SELECT COUNT(*) FROM fields f JOIN records r ON r.id = f.rec WHERE r.type = 'Filler'"),
        fillerRows);
    auto container = Container::make(kContainer, catalogSettings(folder / "old", &clock));
    EXPECT_EQ(answers(container->publicCloudDatabase()), readText(kFixture / "answers.txt"));
}

INSTANTIATE_TEST_SUITE_P(Schemas, StoreMigrationTests, ::testing::ValuesIn(kEarlierSchemas),
                         [](const auto& info) {
                             return std::string(info.param.version == 0   ? "First"
                                                : info.param.version == 2 ? "Second"
                                                : info.param.version == 3 ? "Third"
                                                                          : "Fourth");
                         });

// The catalog's paged queries on the local engine, with the statements it runs.
class CatalogQueryPlanTests : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(kData / "second-schema" / kFile, folder / kFile);
        engine = std::make_unique<LocalEngine>(folder / kFile, folder / "assets", [] { return Date(3000); });
        engine->observeStatements([this](const std::string& sql) { statements.push_back(sql); });
    }

    // The record names of every page of the query, pages of `limit`.
    std::vector<std::string> pages(const Query& query, int limit) {
        std::vector<std::string> names;
        auto page = engine->query(query, ZoneID(), std::nullopt, limit);
        for (;;) {
            for (const auto& record : page.records)
                names.push_back(record->recordID().recordName);
            if (!page.cursor)
                return names;
            page = engine->query(*page.cursor, std::nullopt, limit);
        }
    }

    // SQLite's plan for each statement run that reads the given index, one text per statement.
    std::vector<std::string> plansUsing(const std::string& index) {
        SqliteConnection connection((folder / kFile).string());
        std::vector<std::string> plans;
        for (const auto& sql : statements) {
            if (sql.find("INDEXED BY " + index) == std::string::npos)
                continue;
            SqliteStatement explain(connection, "EXPLAIN QUERY PLAN " + sql);
            std::string plan;
            while (explain.step())
                plan += explain.columnText(3) + "\n";
            plans.push_back(plan);
        }
        return plans;
    }

    platform::foundation::TemporaryDirectory folder{"cloud-plans"};
    std::unique_ptr<LocalEngine> engine;
    std::vector<std::string> statements;
};

TEST_F(CatalogQueryPlanTests, OneCategoryPagesAlongAnIndexInEitherOrderWithoutSortingItsMatches) {
    struct Case {
        const char* sort;
        const char* index;
    };
    for (const Case& c :
         {Case{"popularityScore", "records_by_popularity"}, Case{"creationDate", "records_page_by_created"}}) {
        SCOPED_TRACE(c.sort);
        statements.clear();
        // Pages of 7 over about 90 records: pages of values, ties across pages, and (by
        // popularity) the records without a value at the end.
        const Query query("Marivolt", Predicate::fromFormat("categoryIdentifier IN %@",
                                                            {FieldValue(std::vector<std::string>{"anime"})}),
                          {SortDescriptor{c.sort, false}});
        EXPECT_GT(pages(query, 7).size(), 80u);
        const auto plans = plansUsing(c.index);
        ASSERT_GT(plans.size(), 10u);
        for (const auto& plan : plans) {
            // The index carries the archives: the page reads no record's row.
            EXPECT_NE(plan.find(std::string("COVERING INDEX ") + c.index + " ("), std::string::npos) << plan;
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
            EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
        }
        // No statement of the paging looks a record up by its row after the walk.
        for (const auto& sql : statements)
            EXPECT_EQ(sql.find("WHERE id = ?"), std::string::npos) << sql;
    }
}

TEST_F(CatalogQueryPlanTests, SeveralCategoriesByPopularityAnswerAsTheQueryThatSelectsAndSorts) {
    const FieldValue categories(std::vector<std::string>{"anime", "gaming", "music"});
    const std::vector<SortDescriptor> popular{{"popularityScore", false}};
    // The same filter under a double negation is not a walk: it selects the matches and sorts them.
    const Query walked("Marivolt",
                       Predicate::fromFormat("categoryIdentifier IN %@ AND motionLevel == %@",
                                             {categories, FieldValue("calm")}),
                       popular);
    const Query sorted("Marivolt",
                       Predicate::fromFormat("NOT (NOT (categoryIdentifier IN %@ AND motionLevel == %@))",
                                             {categories, FieldValue("calm")}),
                       popular);
    for (int limit : {1, 7, 400}) {
        SCOPED_TRACE(limit);
        statements.clear();
        const auto expected = pages(sorted, limit);
        ASSERT_EQ(plansUsing("records_by_popularity").size(), 0u);
        EXPECT_GT(expected.size(), 100u);
        EXPECT_EQ(pages(walked, limit), expected);
        EXPECT_GT(plansUsing("records_by_popularity").size(), 0u);
    }
}


// A walk that reads each record's archive as it steps hands the page its records from there: an
// archive the engine's own reader leaves to the library (an integer's text with a sign, which
// only the library takes) still comes in its place on every page, as the library reads it, on a
// page of records and on a compact page written for a record server.
TEST_F(CatalogQueryPlanTests, ArchivesLeftToTheLibraryComeInTheirPlaceOnEveryPage) {
    std::vector<std::pair<Query, std::vector<std::string>>> queries;
    for (const char* sort : {"creationDate", "popularityScore"}) {
        Query query("Marivolt",
                    Predicate::fromFormat("categoryIdentifier IN %@", {FieldValue(std::vector<std::string>{"anime"})}),
                    {SortDescriptor{sort, false}});
        auto names = pages(query, 7);
        ASSERT_GT(names.size(), 80u);
        queries.emplace_back(std::move(query), std::move(names));
    }
    // Every third record of the category gains a field whose stored text "-987654321" becomes
    // "+987654321".
    SqliteConnection connection((folder / kFile).string());
    std::map<std::string, RecordPtr> stored; // each record as the library reads its archive
    int edited = 0;
    {
        SqliteStatement select(connection, "SELECT id, name, archive FROM records WHERE category = 'anime'");
        SqliteStatement update(connection, "UPDATE records SET archive = ? WHERE id = ?");
        std::vector<std::pair<std::int64_t, Data>> edits;
        for (int i = 0; select.step(); ++i) {
            Data bytes(select.columnBlob(2));
            if (i % 3 == 0) {
                auto record = RecordArchive::unarchive(bytes);
                ASSERT_TRUE(record);
                record->storeFetchedValue("signedCount", FieldValue(-987654321LL));
                bytes = RecordArchive::archive(*record);
                const auto at = bytes.view().find("-987654321");
                ASSERT_NE(at, std::string_view::npos);
                bytes.bytes()[at] = '+';
                ASSERT_FALSE(RecordArchiveReader::read(bytes.bytes()));
                edits.emplace_back(select.columnInt(0), bytes);
            }
            stored[select.columnText(1)] = RecordArchive::unarchiveInFull(bytes);
            ASSERT_TRUE(stored[select.columnText(1)]);
        }
        for (const auto& [row, bytes] : edits) {
            update.reset();
            update.bind(1, SqlValue(bytes.bytes()));
            update.bind(2, SqlValue(row));
            update.step();
        }
        edited = static_cast<int>(edits.size());
    }
    ASSERT_GT(edited, 20);
    auto expectStored = [&](const std::vector<RecordPtr>& records, std::vector<std::string>& names) {
        for (const auto& record : records) {
            const auto& name = record->recordID().recordName;
            names.push_back(name);
            ASSERT_TRUE(stored.count(name)) << name;
            EXPECT_EQ(record->fields(), stored[name]->fields()) << name;
            EXPECT_EQ(record->recordChangeTag(), stored[name]->recordChangeTag()) << name;
        }
    };
    for (const auto& [query, before] : queries) {
        SCOPED_TRACE(query.sortDescriptors.front().key);
        engine->setHandsOutAssets(true);
        // A page of records.
        std::vector<std::string> names;
        int signedSeen = 0;
        auto page = engine->query(query, ZoneID(), std::nullopt, 7);
        for (;;) {
            expectStored(page.records, names);
            for (const auto& record : page.records)
                if (const FieldValue* value = record->valueForKey("signedCount"))
                    signedSeen += *value == FieldValue(987654321LL);
            if (!page.cursor)
                break;
            page = engine->query(*page.cursor, std::nullopt, 7);
        }
        EXPECT_EQ(names, before);
        EXPECT_EQ(signedSeen, edited);
        // Compact pages, as a record server writes them from the stored bytes.
        engine->setHandsOutAssets(false);
        const wire::AssetCoding coding;
        names.clear();
        std::optional<QueryCursor> cursor;
        do {
            std::string body;
            wire::CompactPageWriter writer(body);
            auto written = cursor ? engine->writePageAfter(cursor->state(), std::nullopt, 7, writer, coding)
                                  : engine->writePage(query, ZoneID(), std::nullopt, 7, writer, coding);
            writer.finish(written.cursor ? std::optional<std::string>("more") : std::nullopt);
            cursor = std::move(written.cursor);
            wire::StreamedPage read;
            wire::readCompactPage(body, read, &coding);
            expectStored(read.records, names);
        } while (cursor);
        EXPECT_EQ(names, before);
    }
}

} // namespace
