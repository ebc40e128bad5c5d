#include "Platform/cloud/tests/CloudTestSupport.hpp"
#include "Platform/cloud/tests/LoadRun.hpp"
#include "Platform/cloud/tests/WriterRounds.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Sha256.hpp"
#include "Platform/net/URLSession.hpp"

#include <atomic>
#include <barrier>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

using namespace cloudtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

// Record servers on one PostgreSQL database, each with a folder of its own.
class PostgresServers : public ::testing::Test {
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
        return Container::make(kContainer, settings);
    }

    StoreArguments store{EngineKind::postgres};
    platform::foundation::TemporaryDirectory folder{"cloud-postgres"};
};

// The change-tag check locks the row it reads, so of two saves from one change tag through two
// servers at the same moment exactly one wins; the other is told of the winner's record.
TEST_F(PostgresServers, ConflictingSavesThroughTwoServersHaveOneWinner) {
    auto first = startServer("one");
    auto second = startServer("two");
    auto a = client(*first, "a");
    auto b = client(*second, "b");
    for (int round = 0; round < 10; ++round) {
        auto base = Record::make("Counter", RecordID("c" + std::to_string(round)));
        base->setValue("value", FieldValue(0));
        a->publicCloudDatabase().save(*base);
        auto mine = a->publicCloudDatabase().record(base->recordID());
        auto theirs = b->publicCloudDatabase().record(base->recordID());
        mine->setValue("value", FieldValue(1));
        theirs->setValue("value", FieldValue(2));
        std::barrier together(2);
        RecordPtr won[2];
        ErrorPtr lost[2];
        auto save = [&](int which, Database& database, RecordPtr record) {
            together.arrive_and_wait();
            try {
                won[which] = database.save(*record);
            } catch (const Error& error) {
                lost[which] = std::make_shared<const Error>(error);
            }
        };
        std::thread one(save, 0, std::ref(a->publicCloudDatabase()), mine);
        std::thread two(save, 1, std::ref(b->publicCloudDatabase()), theirs);
        one.join();
        two.join();
        ASSERT_EQ((won[0] ? 1 : 0) + (won[1] ? 1 : 0), 1) << "round " << round;
        int winner = won[0] ? 0 : 1;
        const auto& error = lost[1 - winner];
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), Error::Code::serverRecordChanged);
        ASSERT_TRUE(error->serverRecord());
        EXPECT_EQ(error->serverRecord()->recordChangeTag(), won[winner]->recordChangeTag());
        EXPECT_EQ(*error->serverRecord()->valueForKey("value")->int64(), winner == 0 ? 1 : 2);
        auto stored = b->publicCloudDatabase().record(base->recordID());
        EXPECT_EQ(*stored->valueForKey("value")->int64(), winner == 0 ? 1 : 2);
    }

    // Two creations of one new record: there is no row to lock yet, so the second waits on the
    // first's key, runs again and is told of the first's record.
    for (int round = 0; round < 5; ++round) {
        RecordID id("n" + std::to_string(round));
        std::barrier together(2);
        RecordPtr won[2];
        ErrorPtr lost[2];
        auto create = [&](int which, Database& database) {
            auto record = Record::make("Counter", id);
            record->setValue("value", FieldValue(static_cast<std::int64_t>(which)));
            together.arrive_and_wait();
            try {
                won[which] = database.save(*record);
            } catch (const Error& error) {
                lost[which] = std::make_shared<const Error>(error);
            }
        };
        std::thread one(create, 0, std::ref(a->publicCloudDatabase()));
        std::thread two(create, 1, std::ref(b->publicCloudDatabase()));
        one.join();
        two.join();
        ASSERT_EQ((won[0] ? 1 : 0) + (won[1] ? 1 : 0), 1) << "round " << round;
        int winner = won[0] ? 0 : 1;
        ASSERT_TRUE(lost[1 - winner]);
        EXPECT_EQ(lost[1 - winner]->code(), Error::Code::serverRecordChanged)
            << lost[1 - winner]->localizedDescription();
        ASSERT_TRUE(lost[1 - winner]->serverRecord());
        EXPECT_EQ(*lost[1 - winner]->serverRecord()->valueForKey("value")->int64(), winner);
    }

    // Assets live in the database: one saved through a server is fetched through the other.
    auto source = folder / "thumb.jpg";
    std::ofstream(source, std::ios::binary) << std::string(3u << 20, 'x') << "end";
    auto thumbnail = Record::make("Thumbnail", RecordID("t1"));
    thumbnail->setValue("image", Asset(source));
    a->publicCloudDatabase().save(*thumbnail);
    auto fetched = b->publicCloudDatabase().record(RecordID("t1"));
    auto file = fetched->valueForKey("image")->asset()->fileURL;
    EXPECT_EQ(platform::foundation::Sha256::hashFile(file), platform::foundation::Sha256::hashFile(source));
}

// Two requests that lock the same records in opposite orders deadlock; PostgreSQL ends one, and
// the server runs it again, so both are answered as if they had come one after the other.
TEST_F(PostgresServers, ADeadlockBetweenTwoServersIsRunAgainNotReported) {
    auto first = startServer("one");
    auto second = startServer("two");
    auto a = client(*first, "a");
    auto b = client(*second, "b");
    for (int round = 0; round < 3; ++round) {
        std::vector<RecordPtr> records;
        for (const char* name : {"x", "y"}) {
            auto record = Record::make("Pair", RecordID(name + std::to_string(round)));
            record->setValue("value", FieldValue(std::int64_t{0}));
            records.push_back(a->publicCloudDatabase().save(*record));
        }
        std::barrier together(2);
        ErrorPtr failed[2];
        auto change = [&](int which, Database& database, std::vector<RecordPtr> order) {
            for (auto& record : order) {
                record = record->copy();
                record->setValue("value", FieldValue(static_cast<std::int64_t>(which + 1)));
            }
            together.arrive_and_wait();
            try {
                database.modifyRecords(order, {}, SavePolicy::changedKeys, true);
            } catch (const Error& error) {
                failed[which] = std::make_shared<const Error>(error);
            }
        };
        std::thread one(change, 0, std::ref(a->publicCloudDatabase()), records);
        std::thread two(change, 1, std::ref(b->publicCloudDatabase()),
                        std::vector<RecordPtr>{records[1], records[0]});
        one.join();
        two.join();
        EXPECT_FALSE(failed[0]) << failed[0]->localizedDescription();
        EXPECT_FALSE(failed[1]) << failed[1]->localizedDescription();
        // Whichever ran last wrote both records.
        auto x = a->publicCloudDatabase().record(records[0]->recordID());
        auto y = a->publicCloudDatabase().record(records[1]->recordID());
        EXPECT_EQ(*x->valueForKey("value")->int64(), *y->valueForKey("value")->int64());
        EXPECT_EQ(*x->recordChangeTag(), "3");
    }
}

// Servers sharing a database share its users and its cursor key: a token issued through one is
// the same user's through the other, and a page's cursor continues through either.
TEST_F(PostgresServers, ServersSharingADatabaseShareUsersAndCursors) {
    auto first = std::make_unique<ServerProcess>(folder / "one", "", store.arguments());
    auto second = std::make_unique<ServerProcess>(folder / "two", "", store.arguments());
    platform::foundation::Process::Configuration configuration;
    configuration.executable = ServerProcess::executable();
    configuration.arguments = {
        "--folder", (folder / "admin").string(), "--postgres", store.postgres, "user", "add", "Alice"};
    auto added = platform::foundation::Process::run(configuration);
    ASSERT_TRUE(added.termination.succeeded()) << added.error;
    std::istringstream lines(added.output);
    std::string word, name, code;
    lines >> word >> name >> word >> code;
    auto credentials = CloudCredentials::login(first->url(), code, folder / "alice.json");
    EXPECT_EQ(credentials.userRecordName, name);
    // The same token, sent to the other server.
    credentials.server = second->url();
    CloudCredentials::write(folder / "alice-two.json", credentials);
    ContainerSettings settings;
    settings.serverURL = second->url();
    settings.folder = folder / "client";
    settings.tokenFile = folder / "alice-two.json";
    settings.sleep = [](double) {};
    auto alice = Container::make(kContainer, settings);
    EXPECT_EQ(alice->userRecordID(), RecordID(name));
    for (int i = 0; i < 5; ++i) {
        auto saved =
            alice->publicCloudDatabase().save(*Record::make("Item", RecordID("i" + std::to_string(i))));
        EXPECT_EQ(saved->creatorUserRecordID(), RecordID(name));
    }
    auto page = alice->publicCloudDatabase().records(Query("Item", Predicate(), {{"recordName", true}}),
                                                     std::nullopt, std::nullopt, 2);
    ASSERT_TRUE(page.cursor);
    auto reader = client(*first, "reader");
    auto rest = reader->publicCloudDatabase().records(*page.cursor, std::nullopt, 10);
    EXPECT_EQ(names(rest), (std::vector<std::string>{"i2", "i3", "i4"}));
}

// A signed-in writer's token is looked up in the database too: while PostgreSQL is away its
// requests are answered serviceUnavailable with a retry hint (not an internal error, which no
// caller retries), naming nothing of the database's socket, and its retries land once the
// database is back.
TEST_F(PostgresServers, ASignedInWriterIsToldToRetryWhileTheDatabaseIsAwayAndLosesNothing) {
    auto server = std::make_unique<ServerProcess>(folder / "one", "", store.arguments());
    platform::foundation::Process::Configuration configuration;
    configuration.executable = ServerProcess::executable();
    configuration.arguments = {
        "--folder", (folder / "admin").string(), "--postgres", store.postgres, "user", "add", "Alice"};
    auto added = platform::foundation::Process::run(configuration);
    ASSERT_TRUE(added.termination.succeeded()) << added.error;
    std::istringstream lines(added.output);
    std::string word, name, code;
    lines >> word >> name >> word >> code;
    auto credentials = CloudCredentials::login(server->url(), code, folder / "alice.json");
    ContainerSettings settings;
    settings.serverURL = server->url();
    settings.folder = folder / "client";
    settings.tokenFile = folder / "alice.json";
    settings.sleep = [](double) {};
    auto alice = Container::make(kContainer, settings);
    alice->publicCloudDatabase().save(*Record::make("Item", RecordID("before")));

    PrivatePostgres::shared().stopImmediately();
    struct Restart {
        bool done = false;
        ~Restart() {
            if (!done)
                PrivatePostgres::shared().start();
        }
    } restart;
    platform::net::URLSession session;
    platform::net::URLRequest request(
        *platform::foundation::URL::parse(server->url() + "/v1/" + kContainer + "/public/modify"));
    request.httpMethod = "POST";
    request.httpBody = platform::foundation::Data::fromString(platform::foundation::writeJson(
        platform::foundation::Json{{"saves", platform::foundation::Json::array()}}));
    request.setValue("application/json", "Content-Type");
    request.setValue("Bearer " + credentials.token, "Authorization");
    auto [data, response] = session.dataSync(request);
    EXPECT_EQ(response.statusCode, 503) << data.view();
    EXPECT_TRUE(response.value("Retry-After"));
    EXPECT_EQ(data.view().find("marivolt-postgres"), std::string::npos) << data.view();
    EXPECT_EQ(data.view().find(".s.PGSQL"), std::string::npos) << data.view();

    std::vector<RecordPtr> pending;
    for (int i = 0; i < 2; ++i) {
        auto record = Record::make("Item", RecordID("during" + std::to_string(i)));
        record->setValue("n", FieldValue(i));
        try {
            alice->publicCloudDatabase().save(*record);
            ADD_FAILURE() << "a write while the database is away succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::serviceUnavailable);
            EXPECT_TRUE(error.retryAfterSeconds());
        }
        pending.push_back(record);
    }
    PrivatePostgres::shared().start();
    restart.done = true;
    // The writer's retries, as the hints say, land once the database answers again.
    for (const auto& record : pending) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            try {
                alice->publicCloudDatabase().save(*record);
                break;
            } catch (const Error& error) {
                ASSERT_TRUE(error.retryAfterSeconds()) << static_cast<int>(error.code());
                ASSERT_LT(std::chrono::steady_clock::now(), until);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    for (const char* kept : {"before", "during0", "during1"}) {
        auto record = alice->publicCloudDatabase().record(RecordID(kept));
        EXPECT_EQ(record->creatorUserRecordID(), RecordID(name)) << kept;
    }
}

TEST_F(PostgresServers, AShortLoadRunGetsAnAnswerForEveryRequest) {
    auto server = std::make_unique<ServerProcess>(
        folder / "one", "_localUser",
        std::vector<std::string>{"--postgres", store.postgres, "--threads", "16"});
    expectShortLoadRunAnswersEveryRequest(server->url(), folder / "load", 2);
}

// No acknowledged write is lost when the server is killed in the middle of the writes, nor when
// PostgreSQL itself stops at once (as in a crash) and starts again; atomic batches stay whole
// or absent. While the database is away the server answers serviceUnavailable, then reconnects.
TEST_F(PostgresServers, AcknowledgedWritesSurviveAKilledServerAndAStoppedDatabase) {
    auto server = startServer("one");
    {
        auto container = client(*server, "setup");
        for (int i = 0; i < 5; ++i)
            container->publicCloudDatabase().save(*Record::make("Crash", RecordID("r" + std::to_string(i))));
    }
    std::mt19937 random(std::random_device{}());
    std::map<std::string, std::string> lastTags;
    for (int round = 0; round < 3; ++round) {
        auto writer = startWriter(server->url(), folder / "writer");
        const std::string head = readUntilFirstAcknowledgement(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 300));
        const bool stopDatabase = round == 1;
        if (stopDatabase)
            PrivatePostgres::shared().stopImmediately();
        else
            server->kill();
        auto [rest, ignored] = writer.communicate();
        const std::string output = head + rest;
        ASSERT_TRUE(writer.waitFor(std::chrono::seconds(10)));
        if (stopDatabase) {
            // The writer stopped at the server's answer for a database that is away.
            EXPECT_NE(output.find("error 6"), std::string::npos) << output;
            PrivatePostgres::shared().start();
        } else {
            server->restart();
        }
        auto container = client(*server, "check" + std::to_string(round));
        checkWriterRound(output, container->publicCloudDatabase(), lastTags, round);
    }
}

} // namespace
