// The tab sources' main paths against marivolt-cloudd on loopback, with the interactive time-outs.
#include "CloudFixture.hpp"
#include "Marivolt/Profile/UserFavoritesDataSource.hpp"
#include "Marivolt/Profile/UserProfileDataSource.hpp"
#include "Platform/cloud/tests/ServerProcess.hpp"

#include <gtest/gtest.h>

#include <set>

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace fd = platform::foundation;
using profile_tests::runOnMain;

class ProfileDataSourceServerTests : public ::testing::Test {
protected:
    // GTEST_SKIP inside SetUp also keeps the test body from running, so no test touches the empty
    // server or the null container when the executable is absent.
    void SetUp() override {
        if (!std::filesystem::exists(cloudtest::ServerProcess::executable()))
            GTEST_SKIP() << "marivolt-cloudd is not built";
        server.emplace(folder.path() / "server", "_localUser");
        cloud::ContainerSettings settings;
        settings.serverURL = server->url();
        settings.tokenFile = folder.path() / "no-token.json";
        settings.folder = folder.path() / "client";
        // Waits the client would make through this hook return at once, so they cost the test no
        // real time.
        settings.sleep = [](double) {};
        container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
    }

    // The author goes in as a reference to a record of that name, not as a plain string, and the
    // source under test has to match it in that form.
    void save(const std::string& name, const std::string& author, const std::string& type = "Marivolt") {
        auto record = cloud::Record::make(type, cloud::RecordID(name));
        record->setValue("title", cloud::FieldValue(name));
        record->setValue("author", cloud::FieldValue(cloud::Reference(cloud::RecordID(author))));
        container->publicCloudDatabase().save(*record);
    }

    // Members are destroyed in reverse order: the container goes first, then the server process,
    // and last the folder that holds the files of both.
    fd::TemporaryDirectory folder{"profile-server"};
    std::optional<cloudtest::ServerProcess> server;
    std::shared_ptr<cloud::Container> container;
};

TEST_F(ProfileDataSourceServerTests, PublishedWallpapersPageOverTheServer) {
    for (int i = 0; i < 61; ++i)
        save("w" + std::to_string(i), "_author");
    save("foreign", "_other");
    UserProfileDataSource source("_author", container->publicCloudDatabase());
    runOnMain(source.loadInitialData());
    EXPECT_EQ(source.totalCount(), 61);
    EXPECT_EQ(source.items().size(), 60u);
    EXPECT_TRUE(source.hasMoreData());
    runOnMain(source.loadMore());
    std::set<std::string> seen;
    std::optional<fd::Date> previous;
    for (const auto& item : source.items()) {
        // The set folds repeats together, so 61 distinct names out of 60 + 1 records shows that no
        // record came twice and none was lost between the pages.
        seen.insert(item.record()->recordID().recordName);
        auto created = item.record()->creationDate();
        ASSERT_TRUE(created);
        if (previous) {
            // Equal dates are allowed because two saves in a row may carry the same creation date.
            EXPECT_LE(*created, *previous); // newest first across both pages
        }
        previous = created;
    }
    EXPECT_EQ(seen.size(), 61u);
    EXPECT_FALSE(source.hasMoreData());
}

TEST_F(ProfileDataSourceServerTests, FavouritesPageOverTheServerSkippingScenesAndDeletions) {
    std::vector<cloud::Reference> favourites;
    // Pages are cut by reference, not by loaded record. The first covers f0 to f59 and loses the
    // scene f3, giving 59 items. The second covers f60 to f69 and loses f65, which is never saved,
    // adding 9 for a total of 68.
    for (int i = 0; i < 70; ++i) {
        const auto name = "f" + std::to_string(i);
        if (i == 3)
            save(name, "_other", "MarivoltScene");
        else if (i != 65)
            save(name, "_other");
        favourites.push_back(cloud::Reference(cloud::RecordID(name)));
    }
    UserFavoritesDataSource source("_viewer", container->publicCloudDatabase(),
                                   [](std::string) -> core::Task<UserProfileRecord> {
                                       // Since loadInitial receives the references directly, this
                                       // loader should stay unused; a call would end in the
                                       // exception instead of a list.
                                       throw std::runtime_error("the list is handed in");
                                   });
    runOnMain(source.loadInitial(favourites));
    EXPECT_EQ(source.items().size(), 59u);
    EXPECT_TRUE(source.hasMoreData());
    runOnMain(source.loadMore());
    EXPECT_EQ(source.items().size(), 68u);
    EXPECT_FALSE(source.hasMoreData());
}

} // namespace
} // namespace marivolt
