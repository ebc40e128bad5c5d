// The client engine's read-ahead against a real marivolt-cloudd: a query paged on with its cursor
// gets its next page asked for ahead, and whatever it hands out is what the same request sent
// without read-ahead would have answered.
#include "CloudTestSupport.hpp"

#include "Platform/cloud/ClientEngine.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <future>
#include <thread>

using namespace cloudtest;

namespace {

constexpr const char* kContainer = "iCloud.com.pelwarn.Marivolt";

struct Walked {
    std::vector<std::vector<std::string>> pages; // the record names of each page
    std::vector<std::vector<FieldMap>> fields;
};

class ReadAheadTests : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<ServerProcess>(folder / "server", "_localUser");
        // Forty records saved one by one (so each has a creation date of its own), ranks 0-9.
        auto writer = client(false);
        for (int i = 0; i < 40; ++i) {
            auto record = Record::make("Marivolt", RecordID(name(i)));
            record->setValue("rank", FieldValue(static_cast<long long>(i % 10)));
            record->setValue("title", FieldValue("Title " + std::to_string(i)));
            writer->publicCloudDatabase().save(*record);
        }
    }

    static std::string name(int i) { return (i < 10 ? "m0" : "m") + std::to_string(i); }

    std::shared_ptr<Container> client(bool readAhead, bool compact = true) {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = folder / ("client-" + std::to_string(clients++));
        settings.tokenFile = settings.folder / "no-token.json";
        settings.sleep = [](double) {};
        settings.compactQueryPages = compact;
        auto container = Container::make(kContainer, settings);
        engineOf(*container).setReadAhead(readAhead);
        return container;
    }

    static ClientEngine& engineOf(Container& container) {
        return dynamic_cast<ClientEngine&>(container.publicCloudDatabase().engine());
    }

    static Query newestFirst() { return Query("Marivolt", Predicate(), {{"creationDate", false}}); }

    // With `settle`, each page read ahead is answered before its request is made, so that every
    // request after the second takes one (else a request may find it not yet begun and send its
    // own).
    static Walked walk(Database& database, const Query& query, int limit, bool settle = false) {
        Walked walked;
        auto response = database.records(query, std::nullopt, std::nullopt, limit);
        for (;;) {
            walked.pages.emplace_back();
            walked.fields.emplace_back();
            for (const auto& [id, result] : response.matchResults) {
                walked.pages.back().push_back(id.recordName);
                walked.fields.back().push_back(result.record ? result.record->fields() : FieldMap{});
            }
            if (!response.cursor)
                return walked;
            if (settle && walked.pages.size() >= 2) {
                auto& engine = dynamic_cast<ClientEngine&>(database.engine());
                EXPECT_TRUE(eventually([&] { return engine.readAheadsHeld(true) == 1; }));
                EXPECT_EQ(engine.readAheadsHeld(), 1u) << "one page ahead of the query";
            }
            response = database.records(*response.cursor, std::nullopt, limit);
        }
    }

    // Waits (a few seconds at most) until `done` holds.
    static bool eventually(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    platform::foundation::TemporaryDirectory folder{"cloud-read-ahead"};
    std::unique_ptr<ServerProcess> server;
    int clients = 0;
};

TEST_F(ReadAheadTests, APagedWalkWithReadAheadIsTheWalkWithoutItPageForPage) {
    struct Case {
        const char* name;
        bool compact;
        Query query;
        int limit;
    };
    const std::vector<Case> cases = {
        {"newest first, compact pages", true, newestFirst(), 7},
        {"newest first, JSON pages", false, newestFirst(), 7},
        {"by rank with a filter, compact pages", true,
         Query("Marivolt", Predicate::fromFormat("rank >= %@", {FieldValue(3LL)}), {{"rank", false}}), 6},
        {"one page only", true, newestFirst(), 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plain = client(false, c.compact);
        auto ahead = client(true, c.compact);
        const Walked expected = walk(plain->publicCloudDatabase(), c.query, c.limit);
        for (const bool settle : {false, true}) {
            const Walked walked = walk(ahead->publicCloudDatabase(), c.query, c.limit, settle);
            EXPECT_EQ(walked.pages, expected.pages);
            EXPECT_EQ(walked.fields, expected.fields);
        }
        EXPECT_EQ(engineOf(*plain).readAheadsHeld(), 0u);
    }
    // Paged on by hand: the first page reads nothing ahead, the second (its request carried a
    // cursor) asks for the third at once, and taking it asks for the fourth.
    auto ahead = client(true);
    auto& database = ahead->publicCloudDatabase();
    auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
    EXPECT_EQ(engineOf(*ahead).readAheadsHeld(), 0u);
    ASSERT_TRUE(first.cursor);
    auto second = database.records(*first.cursor, std::nullopt, 5);
    EXPECT_EQ(engineOf(*ahead).readAheadsHeld(), 1u);
    ASSERT_TRUE(second.cursor);
    auto third = database.records(*second.cursor, std::nullopt, 5);
    EXPECT_EQ(engineOf(*ahead).readAheadsHeld(), 1u);
    ASSERT_EQ(third.matchResults.size(), 5u);
    EXPECT_EQ(third.matchResults.front().first.recordName, name(29));
    // A cursor handed back again reads its page anew, the same page.
    auto again = database.records(*second.cursor, std::nullopt, 5);
    ASSERT_EQ(again.matchResults.size(), 5u);
    EXPECT_EQ(again.matchResults.front().first.recordName, name(29));
}

// A save or deletion between two pages, through this client or another engine of the process,
// is in the next page: the page read ahead before it is not handed out.
TEST_F(ReadAheadTests, AWriteBetweenTwoPagesIsSeenByTheNextPage) {
    for (const bool sameClient : {true, false}) {
        SCOPED_TRACE(sameClient ? "the same client writes" : "another client of the process writes");
        auto reader = client(true);
        auto writer = sameClient ? reader : client(false);
        auto& database = reader->publicCloudDatabase();
        auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
        auto second = database.records(*first.cursor, std::nullopt, 5);
        ASSERT_TRUE(second.cursor);
        ASSERT_TRUE(eventually([&] { return engineOf(*reader).readAheadsHeld(true) == 1; }));
        // The third page is m29 to m25: one of them goes, another changes.
        const std::string gone = sameClient ? name(28) : name(27);
        writer->publicCloudDatabase().deleteRecord(RecordID(gone));
        auto changed = writer->publicCloudDatabase().record(RecordID(name(26)));
        const std::string title = sameClient ? "Changed here" : "Changed elsewhere";
        changed->setValue("title", FieldValue(title));
        writer->publicCloudDatabase().save(*changed);
        if (sameClient) {
            EXPECT_EQ(engineOf(*reader).readAheadsHeld(), 0u) << "a write drops the pages read ahead at once";
        }
        auto third = database.records(*second.cursor, std::nullopt, 5);
        std::vector<std::string> names;
        for (const auto& [id, result] : third.matchResults) {
            names.push_back(id.recordName);
            if (id.recordName == name(26)) {
                EXPECT_EQ(result.record->fields().at("title"), FieldValue(title));
            }
        }
        EXPECT_EQ(std::find(names.begin(), names.end(), gone), names.end());
        EXPECT_EQ(names.size(), 5u);
        // Dropped at once by its own engine's write; held across another's, and refused for it.
        const auto counts = engineOf(*reader).readAheadCounts();
        EXPECT_EQ(counts.claimed, 0u);
        EXPECT_EQ(counts.written, sameClient ? 0u : 1u);
        EXPECT_EQ(counts.notHeld, sameClient ? 2u : 1u);
    }
}

TEST_F(ReadAheadTests, APageReadAheadIsDroppedWhenNotTaken) {
    auto ahead = client(true);
    auto& engine = engineOf(*ahead);
    auto& database = ahead->publicCloudDatabase();
    auto pageTwo = [&] {
        auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
        auto second = database.records(*first.cursor, std::nullopt, 5);
        EXPECT_EQ(engine.readAheadsHeld(), 1u);
        return second;
    };
    // After its lifetime unclaimed.
    engine.setReadAheadLifetime(std::chrono::milliseconds(100));
    pageTwo();
    EXPECT_TRUE(eventually([&] { return engine.readAheadsHeld() == 0; }));
    engine.setReadAheadLifetime(ClientEngine::kReadAheadLifetime);
    // When another query starts.
    pageTwo();
    database.records(Query("Marivolt", Predicate::fromFormat("rank == %@", {FieldValue(1LL)})), std::nullopt, std::nullopt, 2);
    EXPECT_EQ(engine.readAheadsHeld(), 0u);
    // When its cursor is asked for with another limit: the answer is that limit's.
    auto second = pageTwo();
    auto wider = database.records(*second.cursor, std::nullopt, 8);
    ASSERT_EQ(wider.matchResults.size(), 8u);
    EXPECT_EQ(wider.matchResults.back().first.recordName, name(22));
    EXPECT_EQ(engine.readAheadsHeld(), 1u) << "the wider page is read ahead in its turn";
    EXPECT_EQ(engine.readAheadCounts().otherRequest, 1u);
    EXPECT_EQ(engine.readAheadCounts().claimed, 0u);
    // Turned off, it holds nothing.
    engine.setReadAhead(false);
    EXPECT_EQ(engine.readAheadsHeld(), 0u);
    auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
    database.records(*first.cursor, std::nullopt, 5);
    EXPECT_EQ(engine.readAheadsHeld(), 0u);
}

TEST_F(ReadAheadTests, TheEnvironmentsSwitchTurnsItOffForEnginesMadeAfterwards) {
    auto made = [&] {
        ContainerSettings settings;
        settings.serverURL = server->url();
        settings.folder = folder / ("switch-" + std::to_string(clients++));
        settings.tokenFile = settings.folder / "no-token.json";
        return Container::make(kContainer, settings);
    };
    auto before = made();
    ::setenv("MARIVOLT_CLOUD_NO_READ_AHEAD", "1", 1);
    auto off = made();
    ::unsetenv("MARIVOLT_CLOUD_NO_READ_AHEAD");
    EXPECT_TRUE(engineOf(*before).readsAhead());
    ASSERT_FALSE(engineOf(*off).readsAhead());
    auto& database = off->publicCloudDatabase();
    auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
    auto second = database.records(*first.cursor, std::nullopt, 5);
    EXPECT_EQ(engineOf(*off).readAheadsHeld(), 0u);
    EXPECT_EQ(second.matchResults.front().first.recordName, name(34));
}

// A cancelled request that would take a page read ahead ends as cancelled, as the same request
// sent without read-ahead does, and stops the transfer it waits on; the cursor still pages on.
TEST_F(ReadAheadTests, ACancelledRequestEndsCancelledAndStopsTheReadAheadItWaitsOn) {
    for (const bool readAhead : {true, false}) {
        SCOPED_TRACE(readAhead ? "with read-ahead" : "without");
        auto container = client(readAhead);
        auto& database = container->publicCloudDatabase();
        auto first = database.records(newestFirst(), std::nullopt, std::nullopt, 5);
        auto second = database.records(*first.cursor, std::nullopt, 5);
        // The page read ahead is there already: the cancelled request still does not take it.
        if (readAhead) {
            ASSERT_TRUE(eventually([&] { return engineOf(*container).readAheadsHeld(true) == 1; }));
        }
        std::atomic<bool> cancelled{true};
        OperationConfiguration configuration;
        configuration.cancelled = &cancelled;
        try {
            database.records(*second.cursor, std::nullopt, 5, configuration);
            ADD_FAILURE() << "a cancelled request answered";
        } catch (const Error& error) {
            EXPECT_EQ(error.code(), Error::Code::operationCancelled);
            EXPECT_EQ(error.localizedDescription(), "The operation was cancelled");
        }
        EXPECT_EQ(engineOf(*container).readAheadsHeld(), 0u);

        // Cancelled while the server does not answer (stopped): the request ends without it.
        auto third = database.records(*second.cursor, std::nullopt, 5);
        ASSERT_EQ(third.matchResults.front().first.recordName, name(29));
        ::kill(server->process().pid(), SIGSTOP);
        // Stopped once its state says so (the signal reaches a running process a little later).
        ASSERT_TRUE(eventually([&] {
            std::ifstream stat("/proc/" + std::to_string(server->process().pid()) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            const auto end = text.rfind(')');
            return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T';
        }));
        cancelled = false;
        auto waiting = std::async(std::launch::async, [&] {
            try {
                auto page = database.records(*third.cursor, std::nullopt, 5, configuration);
                return page.matchResults.empty() ? std::string("empty") : page.matchResults.front().first.recordName;
            } catch (const Error& error) {
                return std::string(Error::codeName(error.code()));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelled = true;
        const bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::kill(server->process().pid(), SIGCONT);
        ASSERT_TRUE(ended) << "a cancelled request kept waiting";
        const std::string outcome = waiting.get();
        // The page read ahead may have been answered before the server stopped.
        EXPECT_TRUE(outcome == Error::codeName(Error::Code::operationCancelled) || (readAhead && outcome == name(24)))
            << outcome;
        auto fourth = database.records(*third.cursor, std::nullopt, 5);
        ASSERT_EQ(fourth.matchResults.size(), 5u);
        EXPECT_EQ(fourth.matchResults.front().first.recordName, name(24));
    }
}

} // namespace
