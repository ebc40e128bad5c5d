// The Discover view model over the real services on the embedded default catalog: the catalog
// manager over the local cloud engine seeded with the build's seed and the build's bundled feed,
// its local store in a temporary folder. The page shows the description's hero and shelves; a
// synchronisation started elsewhere makes the page fetch and present again.

#include "DiscoverFixture.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/Library.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Store.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Transport.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/Paths.hpp"

using namespace marivolt;
using namespace marivolt::discovertest;
namespace fs = std::filesystem;

namespace {

const DefaultCatalogDescription& description() {
    static const auto read = DefaultCatalogDescription::read(
        fs::path(MARIVOLT_SOURCE_DIR) / "MarivoltKit/DefaultCatalog/DefaultCatalog.json");
    return read;
}
fs::path resources() {
    return fs::path(MARIVOLT_BINARY_DIR) / "Resources";
}

class DiscoverDefaultCatalogTest : public DiscoverModelTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(resources() / DefaultCatalog::kSeedFolderName)) << "the build makes the seed";
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        settings.seedFolder = resources() / DefaultCatalog::kSeedFolderName;
        settings.sleep = [](double) {};
        container = cloud::Container::make(description().container, settings);

        const auto feed = resources() / DefaultCatalog::kFeedFolderName;
        CatalogManager::Services managerServices;
        managerServices.database = &container->publicCloudDatabase();
        managerServices.discoverV3Loader = DiscoverCatalogV3Loader::make(
            DiscoverCatalogV3Endpoint::local(feed), DiscoverCatalogV3Store(folder.path() / "DiscoverV3"),
            DiscoverCatalogV3Transport::localFetch(feed), 4);
        managerServices.openURL = [](const std::string&) { return true; };
        manager = CatalogManager::make(std::make_shared<Library>(store, [](const std::exception&) {}),
                                       nullptr, nullptr, managerServices);
    }
    void TearDown() override {
        if (manager)
            core::MainExecutor::shared().runUntil([this] { return manager->startupTask().isDone(); }, 30s);
        model.reset();
        settle();
        // CatalogManager::current() keeps the manager for the process, and later hosted cards
        // load their thumbnails through it: the engine its database lives in must stay as well.
        static std::vector<std::shared_ptr<cloud::Container>> kept;
        kept.push_back(container);
    }
    DiscoverViewModel::Services realServices() {
        auto s = services();
        s.catalog = DiscoverCatalogSource::of(manager);
        s.memberRecordLoader = {};
        s.database = &container->publicCloudDatabase();
        return s;
    }
    // Waits until the page shows something and no synchronisation runs.
    bool waitForPage() {
        return core::MainExecutor::shared().runUntil(
            [this] {
                return manager->startupTask().isDone() && !manager->isSyncingCatalog() &&
                       !model->isLoading() && !model->sections().empty();
            },
            30s);
    }

    platform::foundation::Paths::ScopedOverride paths{folder.path() / "root"};
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<CatalogManager> manager;
};

TEST_F(DiscoverDefaultCatalogTest,
       TheDefaultCatalogShowsTheDescriptionsHeroAndShelvesAndAnySyncRefreshesThePage) {
    model = DiscoverViewModel::make(realServices());
    ASSERT_TRUE(waitForPage());
    EXPECT_FALSE(model->loadError()) << messageOf(model->loadError());
    ASSERT_TRUE(model->v3Content()) << "the bundled feed is the page's source";

    const auto& d = description();
    std::vector<std::string> hero;
    for (const auto& heroItem : model->heroItems())
        hero.push_back(heroItem.id);
    EXPECT_EQ(hero, d.hero.items);
    EXPECT_EQ(model->heroEyebrowTitle(), d.hero.title);
    for (const auto& heroItem : model->heroItems())
        EXPECT_EQ(heroItem.title, d.wallpaper(heroItem.id)->title);

    const auto sections = model->sections();
    ASSERT_EQ(sections.size(), d.shelves.size());
    for (std::size_t i = 0; i < d.shelves.size(); ++i) {
        EXPECT_EQ(sections[i].title, d.shelves[i].title);
        EXPECT_EQ(itemIDs(sections[i]), d.shelves[i].items) << d.shelves[i].id;
    }
    std::size_t ordinary = 0;
    for (const auto& entry : model->modernEntries())
        ordinary += entry.content.section() ? 1 : 0;
    EXPECT_EQ(ordinary, d.shelves.size());
    std::vector<std::string> collectionIDs;
    for (const auto& collection : model->collections())
        collectionIDs.push_back(collection.id);
    std::vector<std::string> described;
    for (const auto& collection : d.collections)
        described.push_back(collection.identifier);
    EXPECT_EQ(collectionIDs, described);
    EXPECT_TRUE(model->showsAllCollections(model->allCollectionsPlacement()->id()));

    // A synchronisation started elsewhere in the application: its end makes the page fetch and
    // present again, with the same shelves.
    auto& presentations = countPresentations();
    auto sync = core::spawnOnMain([m = manager]() -> core::Task<void> {
        auto run = m->synchronizeCatalog(true);
        co_await run;
    });
    ASSERT_TRUE(core::MainExecutor::shared().runUntil([&] { return sync.isDone(); }, 30s));
    EXPECT_NO_THROW(sync.result());
    ASSERT_TRUE(waitForPage());
    settle();
    EXPECT_GE(presentations, 1u);
    EXPECT_EQ(idsOf(model->sections()), idsOf(sections));
    EXPECT_FALSE(model->loadError());
}

} // namespace
