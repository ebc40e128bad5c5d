#include "CloudTestSupport.hpp"

#include <atomic>
#include <thread>

using namespace cloudtest;

namespace {

class SharedEngineTests : public CloudFixture {};
CLOUD_ENGINES(SharedEngineTests);

// Two writers of one store: for the local engine two containers on one file (the application and
// the agent each open it); for the record server two clients of one server.
TEST_P(SharedEngineTests, TwoWritersOfOneStoreSeeEachOthersWritesAndLoseNone) {
    auto other = Container::make(kIdentifier, settingsFor("_localUser"));
    auto writer = [](Database& database, const std::string& prefix) {
        for (int i = 0; i < 100; ++i) {
            auto record = Record::make("SearchIndex", RecordID(prefix + std::to_string(i)));
            record->setValue("count", FieldValue(i));
            database.save(*record);
        }
    };
    std::thread first([&] { writer(database(), "a"); });
    std::thread second([&] { writer(other->publicCloudDatabase(), "b"); });
    first.join();
    second.join();
    auto countAll = [](Database& database) {
        std::size_t count = 0;
        auto response = database.records(Query("SearchIndex", Predicate()), std::nullopt, std::nullopt, 64);
        count += response.matchResults.size();
        while (response.cursor) {
            response = database.records(*response.cursor, std::nullopt, 64);
            count += response.matchResults.size();
        }
        return count;
    };
    EXPECT_EQ(countAll(database()), 200u);
    EXPECT_EQ(countAll(other->publicCloudDatabase()), 200u);

    // A local cursor belongs to the engine that made it; a server's cursor is the server's, so
    // another client of the same server may continue it.
    auto page = database().records(Query("SearchIndex", Predicate()), std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(page.cursor);
    if (onServer()) {
        EXPECT_EQ(other->publicCloudDatabase().records(*page.cursor, std::nullopt, 10).matchResults.size(),
                  10u);
    } else {
        EXPECT_EQ(codeOf([&] { other->publicCloudDatabase().records(*page.cursor); }),
                  Error::Code::invalidArguments);
    }
}

// Two writers that change the same record from the same change tag: exactly one wins, whichever
// engine holds the record, because the check and the write are one transaction.
TEST_P(SharedEngineTests, ConcurrentSavesFromOneChangeTagLetExactlyOneWin) {
    auto other = Container::make(kIdentifier, settingsFor("_localUser"));
    for (int round = 0; round < 20; ++round) {
        auto base = saved("Counter", "c" + std::to_string(round), {{"value", FieldValue(0)}});
        std::atomic<int> wins{0}, conflicts{0};
        auto attempt = [&](Database& database, int value) {
            auto copy = base->copy();
            copy->setValue("value", FieldValue(value));
            try {
                database.modifyRecords({copy}, {}, SavePolicy::ifServerRecordUnchanged, true);
                ++wins;
            } catch (const Error& error) {
                if (error.partialErrors().count(copy->recordID()) &&
                    error.partialErrors().at(copy->recordID())->code() == Error::Code::serverRecordChanged)
                    ++conflicts;
            }
        };
        std::thread first([&] { attempt(database(), 1); });
        std::thread second([&] { attempt(other->publicCloudDatabase(), 2); });
        first.join();
        second.join();
        EXPECT_EQ(wins.load(), 1) << round;
        EXPECT_EQ(conflicts.load(), 1) << round;
        EXPECT_EQ(*database().record(base->recordID())->recordChangeTag(), "2");
    }
}

TEST_P(SharedEngineTests, EngineFilesArePrivateToTheUser) {
    saved("Marivolt", "a", {}); // writes the journal files too
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        auto mode = std::filesystem::status(entry.path()).permissions();
        EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << entry.path();
    }
}

TEST_P(SharedEngineTests, UnsafeContainerIdentifiersNeverNameFiles) {
    for (const char* identifier : {"", "../escape", ".hidden", "a/b", "name with space"})
        EXPECT_THROW(Container::make(identifier, container->settings()), std::invalid_argument) << identifier;
}

} // namespace
