// A PostgreSQL database of the server before the creation-order index (its "fields" rows without
// the record's container, type, zone and date, its records without their category and popularity
// columns, and none of the walks' indexes): the next server to start on it brings it up to date in
// its schema transaction and answers every catalog query as before; a server killed in the middle
// of that transaction leaves the database as it was, and the next one migrates it. A database of
// the server between the two upgrades (with the creation-order index, without the records'
// columns) gains the columns alone.
//
// The earlier servers' databases are made the way they stood: a catalog written through today's
// server, then the columns and the indexes the upgrades add taken away again. The earlier servers
// wrote the same records and the same rows otherwise, so this is their file, row for row.

#include "Platform/cloud/tests/CatalogStore.hpp"
#include "Platform/cloud/tests/CloudTestSupport.hpp"

#include <csignal>
#include <thread>

using namespace cloudtest;
namespace fs = std::filesystem;
using platform::cloud::server::PostgresConnection;

namespace {

class PostgresMigration : public ::testing::Test {
protected:
    std::unique_ptr<ServerProcess> startServer(const std::string& name) {
        return std::make_unique<ServerProcess>(folder / name, "_localUser", store.arguments());
    }
    std::shared_ptr<Container> client(const ServerProcess& server, const std::string& name) {
        ContainerSettings settings;
        settings.serverURL = server.url();
        settings.folder = folder / ("client-" + name);
        settings.tokenFile = folder / "no-token.json";
        settings.sleep = [](double) {};
        return Container::make(catalog::kContainer, settings);
    }
    // One kept connection, so polling the database's activity costs a query, not a log-in.
    std::int64_t scalar(const std::string& sql) {
        if (!watcher)
            watcher = std::make_unique<PostgresConnection>(store.postgres);
        return watcher->query(sql).integer(0, 0);
    }
    bool migrated() {
        return scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                      "AND table_name = 'fields' AND column_name IN ('rcontainer', 'rtype', 'rzone', "
                      "'rcreated')") == 4 &&
               scalar("SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() AND indexname IN "
                      "('fields_by_match', 'records_by_created', 'fields_by_sort', 'fields_by_sort_desc', "
                      "'records_by_popularity')") == 5 &&
               scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
                      "AND table_name = 'records' AND column_name IN ('category', 'popularity')") == 2;
    }
    // Records whose category or popularity column differs from their "fields" rows.
    std::int64_t staleColumns() {
        return scalar("SELECT COUNT(*) FROM records r WHERE "
                      "r.category IS DISTINCT FROM (SELECT f.vt FROM fields f WHERE f.rec = r.id AND "
                      "f.key = 'categoryIdentifier' AND f.idx = -1 AND f.kind = 1) OR "
                      "r.popularity IS DISTINCT FROM (SELECT f.k FROM fields f WHERE f.rec = r.id AND "
                      "f.key = 'popularityScore' AND f.idx = -1)");
    }
    // Takes away the records' category and popularity columns: the server between the upgrades.
    void dropCategoryColumns() {
        PostgresConnection connection(store.postgres);
        connection.execute("BEGIN; DROP INDEX records_by_popularity; "
                           "ALTER TABLE records DROP COLUMN category, DROP COLUMN popularity; COMMIT");
    }
    // Takes away what the upgrade adds: what is left is the earlier server's database.
    void downgrade() {
        dropCategoryColumns();
        PostgresConnection connection(store.postgres);
        connection.execute("BEGIN; DROP INDEX fields_by_match; DROP INDEX records_by_created; "
                           "DROP INDEX fields_by_sort; DROP INDEX fields_by_sort_desc; "
                           "ALTER TABLE fields DROP COLUMN rcontainer, DROP COLUMN rtype, DROP COLUMN rzone, "
                           "DROP COLUMN rcreated; COMMIT");
        ASSERT_EQ(scalar("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = "
                         "current_schema() AND table_name = 'fields' AND column_name LIKE 'r%' AND "
                         "column_name <> 'rec'"),
                  0);
    }
    // The catalog written through a server of its own, its answers read, the server stopped.
    std::string writeCatalog() {
        auto server = startServer("writer");
        auto writer = client(*server, "writer");
        double clock = 0;
        catalog::writeCatalog(writer->publicCloudDatabase(), clock);
        return catalog::answers(writer->publicCloudDatabase());
    }

    StoreArguments store{EngineKind::postgres};
    platform::foundation::TemporaryDirectory folder{"cloud-postgres-migration"};
    std::unique_ptr<PostgresConnection> watcher;
};

TEST_F(PostgresMigration, DatabaseOfTheEarlierServerAnswersEveryCatalogQueryTheSameAfterItsUpgrade) {
    const std::string before = writeCatalog();
    downgrade();
    ASSERT_FALSE(migrated());

    auto server = startServer("upgraded");
    EXPECT_TRUE(migrated());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fields WHERE rcreated IS NULL OR rcontainer IS NULL OR rtype IS NULL "
                     "OR rzone IS NULL"),
              0);
    EXPECT_EQ(staleColumns(), 0);
    auto reader = client(*server, "reader");
    EXPECT_EQ(catalog::answers(reader->publicCloudDatabase()), before);

    // Writes after the upgrade keep the walks' rows right, as on a database made by this server:
    // a record moved into the walked category, a new one, a deletion.
    StoreArguments freshStore{EngineKind::postgres};
    auto freshServer = std::make_unique<ServerProcess>(folder / "fresh", "_localUser", freshStore.arguments());
    auto fresh = client(*freshServer, "fresh");
    double clock = 0;
    catalog::writeCatalog(fresh->publicCloudDatabase(), clock);
    for (auto* container : {reader.get(), fresh.get()}) {
        auto& database = container->publicCloudDatabase();
        auto moved = database.record(RecordID("wallpaper-0001"));
        moved->setValue("categoryIdentifier", FieldValue("anime"));
        database.save(*moved);
        auto added = Record::make("Marivolt", RecordID("wallpaper-new"));
        added->setValue("categoryIdentifier", FieldValue("anime"));
        database.save(*added);
        database.deleteRecord(RecordID("wallpaper-0002"));
    }
    const std::string afterWrites = catalog::answers(fresh->publicCloudDatabase());
    EXPECT_NE(afterWrites, before);
    EXPECT_EQ(catalog::answers(reader->publicCloudDatabase()), afterWrites);
    EXPECT_EQ(staleColumns(), 0);

    // A second start finds the database migrated and leaves it so.
    server->restart();
    EXPECT_TRUE(migrated());
    EXPECT_EQ(catalog::answers(client(*server, "again")->publicCloudDatabase()), afterWrites);

    // A database of the server between the upgrades gains the records' columns alone.
    server.reset();
    dropCategoryColumns();
    ASSERT_FALSE(migrated());
    server = startServer("upgraded-again");
    EXPECT_TRUE(migrated());
    EXPECT_EQ(staleColumns(), 0);
    EXPECT_EQ(catalog::answers(client(*server, "between")->publicCloudDatabase()), afterWrites);
}

TEST_F(PostgresMigration, ServerKilledDuringTheUpgradeLeavesTheDatabaseAsItWasAndTheNextOneMigrates) {
    const std::string before = writeCatalog();
    downgrade();
    {
        // Rows of another container, enough for the upgrade to take a while; the catalog's
        // answers do not see them.
        PostgresConnection connection(store.postgres);
        connection.execute(
            "BEGIN; INSERT INTO records (container, zone, name, type, created, modified, tag, creator, archive) "
            "SELECT 'filler.container', '', 'filler-' || g, 'Filler', g, g, 1, '_localUser', '\\x00'::bytea "
            "FROM generate_series(1, 50000) g; "
            "INSERT INTO fields (rec, key, idx, kind, k, vt, z) SELECT id, key, idx, 2, ('\\x02' || "
            "convert_to(name, 'UTF8'))::bytea, name, NULL FROM records, (VALUES ('a', -1), ('b', -1), ('c', 0), "
            "('c', 1)) AS keys (key, idx) WHERE type = 'Filler'; COMMIT; ANALYZE");
    }
    const auto fieldRows = scalar("SELECT COUNT(*) FROM fields");
    ASSERT_GT(fieldRows, 200000);

    platform::foundation::Process::Configuration child;
    child.executable = ServerProcess::executable();
    child.arguments = {"--folder", (folder / "killed").string(), "--port", "0", "--user", "_localUser",
                       "--postgres", store.postgres};
    child.standardOutput = platform::foundation::ProcessStream::null();
    child.standardError = platform::foundation::ProcessStream::null();
    fs::create_directories(folder / "killed");
    // The upgrade's statements, as the database sees them while they run for the server (this
    // query's own text holds the words it looks for).
    const std::string running = "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                                "pid <> pg_backend_pid() AND state = 'active' AND query LIKE '%ADD COLUMN rcontainer%'";
    int killedMidWay = 0;
    for (int attempt = 0; attempt < 3 && killedMidWay == 0; ++attempt) {
        auto process = platform::foundation::Process::start(child);
        bool seen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < deadline && ::kill(process.pid(), 0) == 0) {
            seen = scalar(running) > 0;
            if (!seen)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(process.pid(), SIGKILL);
        process.wait();
        // The database ends the killed server's session when it next hears from it: wait for the
        // upgrade's statements to be gone, then look at what they left.
        const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (scalar(running) > 0 && std::chrono::steady_clock::now() < gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(scalar(running), 0) << "the killed server's upgrade runs on";
        if (migrated())
            break; // it committed before the kill: nothing more to interrupt
        if (seen)
            ++killedMidWay;
    }
    ASSERT_GT(killedMidWay, 0) << "no kill landed during the upgrade";
    EXPECT_FALSE(migrated());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fields"), fieldRows);

    auto server = startServer("after");
    EXPECT_TRUE(migrated());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fields"), fieldRows);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fields WHERE rcreated IS NULL"), 0);
    EXPECT_EQ(staleColumns(), 0);
    EXPECT_EQ(catalog::answers(client(*server, "reader")->publicCloudDatabase()), before);
}

} // namespace
