#include "CloudTestSupport.hpp"

#include <thread>

using namespace cloudtest;

namespace {

class SharedEngineTests : public CloudFixture {};

TEST_F(SharedEngineTests, TwoContainersOnOneFileSeeEachOthersWritesAndLoseNone) {
    // The application and the agent each open the same container's file.
    ContainerSettings settings;
    settings.folder = folder.path();
    auto other = Container::make("iCloud.com.pelwarn.Marivolt", settings);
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

    // A cursor belongs to the database that made it.
    auto page = database().records(Query("SearchIndex", Predicate()), std::nullopt, std::nullopt, 10);
    ASSERT_TRUE(page.cursor);
    try {
        other->publicCloudDatabase().records(*page.cursor);
        FAIL() << "expected invalidArguments";
    } catch (const Error& error) {
        EXPECT_EQ(error.code(), Error::Code::invalidArguments);
    }
}

TEST_F(SharedEngineTests, EngineFilesArePrivateToTheUser) {
    saved("Marivolt", "a", {}); // writes the journal files too
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        auto mode = std::filesystem::status(entry.path()).permissions();
        EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << entry.path();
    }
}

TEST_F(SharedEngineTests, UnsafeContainerIdentifiersNeverNameFiles) {
    for (const char* identifier : {"", "../escape", ".hidden", "a/b", "name with space"})
        EXPECT_THROW(Container::make(identifier, container->settings()), std::invalid_argument) << identifier;
}

} // namespace
