// A store file written by the engine before the creation-order index: it opens, is brought up to
// date in place and answers every catalog query as that engine did; a migration killed half-way
// leaves a file that opens and migrates again.

#include "Platform/cloud/SqliteStatement.hpp"
#include "Platform/cloud/tests/CatalogStore.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace cloudtest::catalog;
namespace fs = std::filesystem;

namespace {

const fs::path kFixture = fs::path(MARIVOLT_SOURCE_DIR) / "Platform/cloud/tests/data/first-schema";
const std::string kFile = std::string(kContainer) + ".sqlite";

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

class StoreMigrationTests : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "old");
        fs::copy_file(kFixture / kFile, folder / "old" / kFile);
    }

    platform::foundation::TemporaryDirectory folder{"cloud-migration"};
    double clock = 3000;
};

TEST_F(StoreMigrationTests, FileOfTheFirstSchemaAnswersEveryCatalogQueryAsItsEngineDid) {
    ASSERT_EQ(scalar(folder / "old" / kFile, "PRAGMA user_version"), 0);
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
    EXPECT_EQ(scalar(folder / "old" / kFile, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(folder / "old" / kFile, "SELECT COUNT(*) FROM fields WHERE rcreated IS NULL"), 0);
}

TEST_F(StoreMigrationTests, MigrationKilledMidWayLeavesAFileThatOpensAndMigratesAgain) {
    const fs::path file = folder / "old" / kFile;
    {
        // Enough rows of another type for the migration to take a while; the catalog's
        // answers do not see them.
        SqliteConnection connection(file.string());
        connection.execute("BEGIN");
        for (int copy = 1; copy <= 40; ++copy) {
            const std::string n = std::to_string(copy);
            const std::string offset = std::to_string(copy * 100000);
            connection.execute(
                "INSERT INTO records (id, zone, name, type, created, modified, tag, creator, archive) "
                "SELECT id + " +
                offset + ", zone, 'filler-" + n +
                "-' || name, 'Filler', created, "
                "modified, tag, creator, archive FROM records WHERE type = 'Marivolt'");
            connection.execute(
                "INSERT INTO fields (rec, key, idx, kind, v, z) SELECT f.rec + " + offset +
                ", f.key, f.idx, f.kind, f.v, f.z FROM fields f JOIN records r ON r.id = f.rec "
                "WHERE r.type = 'Marivolt'");
        }
        connection.execute("COMMIT");
    }
    const auto fillerRows = scalar(file, "SELECT COUNT(*) FROM fields f JOIN records r ON r.id = f.rec WHERE "
                                         "r.type = 'Filler'");
    ASSERT_GT(fillerRows, 150000);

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
        if (scalar(file, "PRAGMA user_version") == 2)
            break; // it finished before the kill: nothing more to interrupt
        EXPECT_EQ(ended.reason, platform::foundation::ProcessTermination::Reason::UncaughtSignal);
        if (!error && logged > 0)
            ++killedMidWay; // it had written part of the migration
    }
    EXPECT_GT(killedMidWay, 0) << "no kill landed during the migration";

    auto opened = platform::foundation::Process::run(child);
    ASSERT_TRUE(opened.termination.succeeded()) << opened.error;
    EXPECT_EQ(scalar(file, "PRAGMA user_version"), 2);
    EXPECT_EQ(scalar(file, "SELECT COUNT(*) FROM fields WHERE rcreated IS NULL"), 0);
    EXPECT_EQ(
        scalar(file, "SELECT COUNT(*) FROM fields f JOIN records r ON r.id = f.rec WHERE r.type = 'Filler'"),
        fillerRows);
    auto container = Container::make(kContainer, catalogSettings(folder / "old", &clock));
    EXPECT_EQ(answers(container->publicCloudDatabase()), readText(kFixture / "answers.txt"));
}

} // namespace
