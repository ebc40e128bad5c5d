// The default loaders against the local cloud engine, seeded by the test: the shared cloud
// manager's container lives in a folder of the test.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionDataSource.hpp"

#include "Marivolt/DiscoverCollections/Data/tests/CollectionDataFixtures.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

namespace marivolt {
namespace {

using namespace collectiontest;

class CollectionCloudLoaders : public ::testing::Test {
protected:
    // One engine for the executable: the shared manager keeps the container it took first, so the
    // engine is made and seeded once (repeated runs of the suite find it seeded).
    static void SetUpTestSuite() {
        static platform::foundation::TemporaryDirectory folder("collection-cloud-loaders");
        static bool seeded = false;
        if (seeded)
            return;
        seeded = true;
        cloud::ContainerSettings settings;
        settings.folder = folder.path();
        cloud::Container::setDefaultSettings(settings);
        cloud::Container::resetShared();
        auto& database = CloudKitManager::shared().database();
        for (const auto& id : {"a", "b"})
            database.save(*wallpaper(id, {"sea"}).record());
        database.save(*cloud::Record::make("CuratedList", cloud::RecordID("list")));
    }
};

std::string failure(const std::shared_ptr<DiscoverCollectionDataSource>& source) {
    try {
        std::rethrow_exception(source->loadError());
    } catch (const DiscoverCollectionLoadError& e) {
        return "unavailable " + e.recordName();
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST_F(CollectionCloudLoaders, TheMemberLoaderReadsTheEngineAndNamesWhatIsNotAWallpaper) {
    auto loaded = DiscoverCollectionDataSource::make(collectionOf({"b", "a"}));
    runOnMain([loaded] { return loaded->load(); });
    ASSERT_FALSE(loaded->loadError()) << failure(loaded);
    EXPECT_EQ(recordNames(loaded->items()), (Names{"b", "a"}));
    EXPECT_EQ(loaded->items().front().keywords(), (Names{"sea"}));

    struct Case {
        Names members;
        std::string error;
    };
    for (const Case& c :
         {Case{{"a", "missing"}, "unavailable missing"}, Case{{"list", "a"}, "unavailable list"}}) {
        auto source = DiscoverCollectionDataSource::make(collectionOf(c.members));
        runOnMain([source] { return source->load(); });
        ASSERT_TRUE(source->loadError());
        EXPECT_EQ(failure(source), c.error);
        EXPECT_TRUE(source->items().empty());
    }
}

TEST_F(CollectionCloudLoaders, TheSourceLoaderLeavesOutWhatDoesNotMatch) {
    auto answer = runOnMain([] { return defaultSourceRecordLoader()(Names{"a", "missing", "list", "b"}); });
    Names names;
    for (const auto& [name, record] : answer)
        names.push_back(name);
    EXPECT_EQ(names, (Names{"a", "b"}));

    // Through the registry: a registered source whose record is not a wallpaper has none.
    auto sources = DiscoverCollectionArtworkSources::make(60, core::defaultClock());
    auto wanted = collectionOf({"a"});
    wanted.artworkSourceID = "list";
    auto good = collectionOf({"a"});
    good.recordID = "collection-good";
    good.artworkSourceID = "a";
    sources->setOpenCollections({wanted, good}, platform::foundation::UUID());
    EXPECT_FALSE(runOnMain([sources] { return sources->recordForSource("list"); }));
    auto record = runOnMain([sources] { return sources->recordForSource("a"); });
    ASSERT_TRUE(record);
    EXPECT_EQ(record->recordID().recordName, "a");
}

} // namespace
} // namespace marivolt
