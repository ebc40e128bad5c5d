// The related wallpapers over the build's default catalog loaded into a local cloud engine of the
// test's own (more records saved there where a case needs them): the initial items, the keyword
// searches with their cap and failures, the scores and the order, opening a tapped wallpaper through
// the router, releasing the model mid-search, and the section's three states on Qt's offscreen
// platform.
#include "Marivolt/Shell/BrowserRoute.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsView.hpp"
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsViewModel.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "Platform/cloud/Container.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt {
namespace {

namespace cloud = platform::cloud;
namespace core = platform::core;
namespace dv = platform::declarative;
namespace ui = platform::ui;
using Model = RelatedMarivoltsViewModel;
using Candidate = Model::RelatedCandidate;

std::filesystem::path seedFolder() {
    return std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources" / DefaultCatalog::kSeedFolderName;
}

// A wallpaper record of the test's own (not saved anywhere unless the test saves it).
MarivoltRecord wallpaper(const std::string& name, const std::string& title, std::vector<std::string> keywords,
                         std::int64_t popularity = 0, bool thumbnail = true) {
    auto record = cloud::Record::make("Marivolt", cloud::RecordID(name));
    MarivoltRecord wrapped(record);
    wrapped.setTitle(title);
    wrapped.setKeywords(std::move(keywords));
    wrapped.setPopularityScore(popularity);
    if (thumbnail) {
        wrapped.setThumbnail(cloud::Reference(cloud::RecordID(name + "-thumbnail")));
    }
    return wrapped;
}

std::vector<std::string> idsOf(const std::vector<MarivoltCatalogItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items) {
        ids.push_back(item.marivoltId);
    }
    return ids;
}

class RelatedMarivoltsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(seedFolder() / "seed.json")) {
            GTEST_SKIP() << "the default catalog is not built (target MarivoltDefaultCatalog)";
        }
        cloud::ContainerSettings settings;
        settings.folder = folder.path() / "cloud";
        settings.seedFolder = seedFolder();
        settings.sleep = [](double) {};
        std::filesystem::create_directories(settings.folder);
        container = cloud::Container::make(CloudKitManager::containerIdentifier, settings);
        router = std::make_shared<Router>(false);
        services = {&container->publicCloudDatabase(), router};
    }

    cloud::Database& database() { return container->publicCloudDatabase(); }
    MarivoltRecord seed(const std::string& name) {
        return MarivoltRecord(database().record(cloud::RecordID(name)));
    }
    MarivoltCatalogItem item(const std::string& name) { return Model::catalogItem(seed(name)); }
    int queries() const { return container->faults().callCount(cloud::CallKind::query); }

    // Loads and waits until the model has published (or `seconds` passed).
    void load(Model& model, double seconds = 20) {
        model.loadIfNeeded();
        core::MainExecutor::shared().runUntil([&] { return model.hasFinishedLoading.get(); },
                                              std::chrono::milliseconds(int(seconds * 1000)));
    }

    platform::foundation::TemporaryDirectory folder{"related-marivolts"};
    platform::foundation::Paths::ScopedOverride paths{folder.path() / "root"};
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<Router> router;
    Model::Services services;
};

TEST_F(RelatedMarivoltsTest, WithoutKeywordsTheInitialItemsAreRankedAtOnce) {
    // 90 items, the wallpaper itself and a repeat among them: 80 are kept.
    std::vector<MarivoltCatalogItem> items{Model::catalogItem(wallpaper("self", "Self", {}))};
    for (int i = 0; i < 90; ++i) {
        items.push_back(Model::catalogItem(wallpaper("w" + std::to_string(i), "W", {})));
    }
    items.insert(items.begin() + 3, items[1]);
    for (const auto& keywords : {std::vector<std::string>{}, std::vector<std::string>{" a ", "b", "\n"}}) {
        auto model = Model::make(wallpaper("self", "Self", keywords), items, services);
        EXPECT_EQ(model->initialItems().size(), Model::maximumInitialItems);
        EXPECT_EQ(model->initialItems().front().marivoltId, "w0");
        model->loadIfNeeded();
        EXPECT_TRUE(model->hasFinishedLoading.get()) << "no search to wait for";
        EXPECT_EQ(queries(), 0);
        const auto shown = idsOf(model->items.get());
        ASSERT_EQ(shown.size(), Model::maximumShown);
        EXPECT_EQ(shown.front(), "w0");
        EXPECT_EQ(shown.back(), "w29") << "equal popularity: the source position decides";
        model->loadIfNeeded(); // once only
        EXPECT_EQ(model->items.get().size(), Model::maximumShown);
    }

    // The source-position part of the score, counted from 0.
    auto model = Model::make(wallpaper("self", "Self", {}), {}, services);
    const struct {
        std::size_t index;
        double score;
    } positions[] = {{0, 2.0}, {1, 1.97}, {10, 1.7}, {66, 0.02}, {67, 0.0}, {79, 0.0}};
    for (const auto& p : positions) {
        EXPECT_NEAR(model->relevanceScore(Candidate{MarivoltCatalogItem{}, std::nullopt, p.index}), p.score,
                    1e-9)
            << "position " << p.index;
    }
    // No items at all: finished and empty.
    model->loadIfNeeded();
    EXPECT_TRUE(model->hasFinishedLoading.get());
    EXPECT_TRUE(model->items.get().empty());
}

TEST(RelatedMarivoltsKeywords, KeywordsAndTitleWordsAreNormalised) {
    EXPECT_EQ(Model::searchKeywords(wallpaper(
                  "w", "", {"Ocean ", "ocean", "OCEAN", " x", "Calm", "a", "sea", "sky", "sun", "moon"})),
              (std::vector<std::string>{"ocean", "calm", "sea", "sky", "sun"}))
        << "one ocean; one-letter keywords dropped; at most five";
    EXPECT_EQ(Model::normalizedKeywords({" Ocean\n", "", "  ", "ÉTÉ", "été"}),
              (std::vector<std::string>{"ocean", "été"}));
    const struct {
        const char* title;
        std::set<std::string> words;
    } titles[] = {
        {"Sea-Blue Waves", {"sea", "blue", "waves"}},
        {"A Sea of Waves!", {"sea", "waves"}},
        {"Rule 110 x 42", {"rule", "110"}},
        {"Café Crème", {"café", "crème"}},
        {"", {}},
    };
    for (const auto& t : titles) {
        EXPECT_EQ(Model::titleWords(t.title), t.words) << t.title;
    }
}

TEST_F(RelatedMarivoltsTest, TheScoreAddsKeywordsTitleWordsAndPopularity) {
    auto model = Model::make(wallpaper("self", "Sea-Blue Waves", {"Ocean", "calm", "Tide"}), {}, services);
    // Position 0, two shared keywords, one shared title word, popularity 1023.
    auto record = wallpaper("other", "Waves of Light", {"ocean", " CALM", "storm"}, 1023);
    EXPECT_DOUBLE_EQ(model->relevanceScore({Model::catalogItem(record), record, 0}), 16.0);
    // Short words and punctuation add nothing; a negative popularity counts as 0; the cap is 2.5.
    auto plain = wallpaper("plain", "A - of", {}, -40);
    EXPECT_DOUBLE_EQ(model->relevanceScore({Model::catalogItem(plain), plain, std::nullopt}), 0.0);
    auto popular = wallpaper("popular", "", {}, 1 << 20);
    EXPECT_DOUBLE_EQ(model->relevanceScore({Model::catalogItem(popular), popular, std::nullopt}), 2.5);
    // Without a record the item's title is not scored: only the position counts.
    MarivoltCatalogItem bare;
    bare.title = "Sea Waves";
    EXPECT_DOUBLE_EQ(model->relevanceScore({bare, std::nullopt, 3}), 2.0 - 0.09);
}

TEST_F(RelatedMarivoltsTest, SearchesTheCatalogAndNeverShowsTheWallpaperOrARepeat) {
    // Ocean Bands with its keywords written three ways: one search for "ocean", one for "calm".
    auto self = seed("seed-ocean-bands");
    self.setKeywords({"Ocean ", "ocean", "OCEAN", "calm"});
    const std::vector<MarivoltCatalogItem> initial{item("seed-panorama-bands"), item("seed-ocean-bands"),
                                                   item("seed-neon-grid"), item("seed-panorama-bands")};
    auto model = Model::make(self, initial, services);
    load(*model);
    ASSERT_TRUE(model->hasFinishedLoading.get());
    EXPECT_EQ(queries(), 2);
    // Petals (the default wallpaper) and Aurora Drift share "calm" (5 + popularity, Petals' the
    // higher); Panorama Bands is first on the screen and shares "bands"; Neon Grid only has its
    // position and popularity.
    const std::string petals = "3B2922AA-19BD-4D54-B43E-B45EE5DFA56E";
    EXPECT_EQ(idsOf(model->items.get()),
              (std::vector<std::string>{petals, "seed-aurora-drift", "seed-panorama-bands", "seed-neon-grid"}));
    const auto first = model->items.get().front();
    EXPECT_EQ(first.title, "Petals");
    EXPECT_EQ(first.thumbnailId, seed(petals).thumbnail()->recordID.recordName);
    ASSERT_TRUE(first.makeRecord().has_value()) << "the fetched record is archived into its item";
    EXPECT_EQ(first.makeRecord()->recordID().recordName, petals);
}

TEST_F(RelatedMarivoltsTest, TheSearchStopsAt120CandidatesAndSkipsRecordsWithoutThumbnails) {
    // 60 records for "tide", every third without a thumbnail, and 130 more for "tidal".
    std::vector<cloud::RecordPtr> extra;
    for (int i = 0; i < 60; ++i) {
        extra.push_back(
            wallpaper("tide-" + std::to_string(i), "Tide", {"tide"}, 1000 - i, i % 3 != 0).record());
    }
    for (int i = 0; i < 130; ++i) {
        extra.push_back(wallpaper("tidal-" + std::to_string(i), "Tidal", {"tidal"}, 500 - i).record());
    }
    for (std::size_t i = 0; i < extra.size(); i += 100) {
        database().modifyRecords(
            {extra.begin() + long(i), extra.begin() + long(std::min(extra.size(), i + 100))}, {});
    }
    const int before = queries();
    {
        // No thumbnail, never shown: 40 of the 60 are candidates, all pages of "tide" are read.
        auto model = Model::make(wallpaper("self", "Self", {"tide", "gradient"}), {}, services);
        load(*model);
        for (const auto& id : idsOf(model->items.get())) {
            const int n = id.rfind("tide-", 0) == 0 ? std::stoi(id.substr(5)) : -1;
            EXPECT_NE(n % 3, 0) << id << " has no thumbnail";
        }
        EXPECT_EQ(queries() - before, 3 + 1) << "three pages of tide, one of gradient";
    }
    {
        // 80 initial items and pages of 24: 104 after the first page, 128 after the second; then
        // no further page and no further keyword.
        std::vector<MarivoltCatalogItem> initial;
        for (int i = 0; i < 80; ++i) {
            initial.push_back(Model::catalogItem(wallpaper("screen-" + std::to_string(i), "Screen", {})));
        }
        const int start = queries();
        auto model = Model::make(wallpaper("self", "Self", {"tidal", "tide", "gradient"}), initial, services);
        load(*model);
        EXPECT_TRUE(model->hasFinishedLoading.get());
        EXPECT_EQ(queries() - start, 2);
        EXPECT_EQ(model->items.get().size(), Model::maximumShown);
    }
}

TEST_F(RelatedMarivoltsTest, AFailedPageEndsOnlyItsKeywordAndReleasingTheModelPublishesNothing) {
    container->faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::query);
    auto model = Model::make(wallpaper("self", "Self", {"fractal", "signal"}), {}, services);
    load(*model);
    ASSERT_TRUE(model->hasFinishedLoading.get());
    std::set<std::string> ids;
    for (const auto& id : idsOf(model->items.get())) {
        ids.insert(id);
    }
    EXPECT_TRUE(ids.count("seed-test-signal")) << "the second keyword still searched";
    EXPECT_FALSE(ids.count("seed-mandel-deep")) << "the failed first keyword is not retried";

    // A model released while its first page is on its way: the task is cancelled, nothing runs on.
    container->faults().delayNext(1, 0.3, cloud::CallKind::query);
    auto released = Model::make(wallpaper("self", "Self", {"fractal", "signal"}), {}, services);
    released->loadIfNeeded();
    auto task = *released->loadTask();
    core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(50));
    const int asked = queries();
    released.reset();
    EXPECT_TRUE(task.isCancelled());
    core::MainExecutor::shared().runUntil([&] { return task.isDone(); }, std::chrono::seconds(5));
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(queries(), asked) << "no further keyword after the release";
}

TEST_F(RelatedMarivoltsTest, ATapOpensAPlainDetailOrThePagerOnTheTappedWallpaper) {
    router->push(BrowserRoute::library());
    const auto top = [&] { return router->browserRoute.get().back(); };

    // Several shown items with records: the pager over them, on the tapped one.
    auto model =
        Model::make(wallpaper("self", "Self", {}),
                    {item("seed-neon-grid"), item("seed-hevc-prism"), item("seed-lava-lamp")}, services);
    model->loadIfNeeded();
    model->open(model->items.get()[1]);
    ASSERT_EQ(router->browserRoute.get().size(), 1u) << "the top route is replaced";
    const BrowserRoute opened = top();
    const auto* sequence = opened.get<MarivoltDetailSequence>();
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(sequence->selectedMarivoltID(), model->items.get()[1].marivoltId);
    EXPECT_EQ(sequence->marivolts().size(), 3u);

    // Only one shown item with a record: a plain detail page.
    MarivoltCatalogItem bare;
    bare.marivoltId = "seed-hevc-prism";
    bare.title = "Prism";
    auto single = Model::make(wallpaper("self", "Self", {}), {item("seed-neon-grid"), bare}, services);
    single->loadIfNeeded();
    single->open(item("seed-neon-grid"));
    const BrowserRoute plain = top();
    const auto* detail = plain.get<BrowserRoute::MarivoltDetail>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->record.recordID().recordName, "seed-neon-grid");

    // An item without a record: its record is fetched, then opened; a missing one opens nothing.
    single->open(bare);
    core::MainExecutor::shared().runUntil(
        [&] {
            const BrowserRoute now = top();
            const auto* d = now.get<BrowserRoute::MarivoltDetail>();
            return d && d->record.recordID().recordName == "seed-hevc-prism";
        },
        std::chrono::seconds(10));
    const auto fetchedName = [&] {
        const BrowserRoute now = top();
        const auto* d = now.get<BrowserRoute::MarivoltDetail>();
        return d ? d->record.recordID().recordName : std::string("(no detail)");
    };
    EXPECT_EQ(fetchedName(), "seed-hevc-prism");
    bare.marivoltId = "no-such-wallpaper";
    single->open(bare);
    core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(fetchedName(), "seed-hevc-prism");
    EXPECT_EQ(router->browserRoute.get().size(), 1u);
}

// The section in an offscreen window: its header while loading, the cards once found, and nothing
// at all when nothing was found.
class RelatedMarivoltsViewTest : public RelatedMarivoltsTest {
protected:
    void SetUp() override {
        RelatedMarivoltsTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (!ui::Application::exists()) {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            static int argc = 1;
            static char name[] = "MarivoltRelatedMarivoltsTests";
            static char* argv[] = {name, nullptr};
            ui::Application::make(argc, argv);
        }
        window = ui::Window::make({0, 0, 800, 700});
        window->setContentView(std::make_shared<ui::View>(platform::graphics::Rect(0, 0, 800, 700)));
        window->orderFront();
        hosting = std::make_shared<dv::HostingView>();
        hosting->setFrame({0, 0, 800, 700});
        window->contentView()->addSubview(hosting);
    }
    void TearDown() override {
        hosting.reset();
        window.reset();
        core::MainExecutor::shared().runUntilIdle();
    }
    void update() {
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    bool hasText(const std::string& text) { return hasText(*hosting, text); }
    static bool hasText(const ui::View& view, const std::string& text) {
        if (auto* element = ui::accessibilityElement(view); element && element->label == text) {
            return true;
        }
        for (const auto& child : view.subviews()) {
            if (hasText(*child, text)) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<dv::HostingView> hosting;
};

TEST_F(RelatedMarivoltsViewTest, TheSectionShowsTheHeaderWhileLookingThenTheCardsOrNothing) {
    const auto height = [&] { return hosting->sizeThatFits(dv::ProposedSize{800.0, std::nullopt}).height; };
    container->faults().delayNext(1, 0.4, cloud::CallKind::query);
    hosting->setRootView(
        dv::AnyView(RelatedMarivoltsView(seed("seed-hevc-prism"), {item("seed-neon-grid")}, services))
            .id(dv::IdentityValue(std::string("seed-hevc-prism"))));
    update();
    EXPECT_TRUE(hasText("Related Marivolts")) << "the header while loading";
    const double loading = height();
    EXPECT_GE(loading, RelatedMarivoltsView::loadingMinimumHeight + RelatedMarivoltsView::bottomSpacer +
                           RelatedMarivoltsView::headerTop);

    // Prism's "gradient" finds a dozen wallpapers: a grid of cards below the header.
    core::MainExecutor::shared().runUntil(
        [&] {
            update();
            return height() != loading;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(hasText("Related Marivolts"));
    EXPECT_GT(height(), RelatedMarivoltsView::headerTop + RelatedMarivoltsView::bottomSpacer + 100)
        << "rows of cards";

    // Another wallpaper is another section; nothing found shows nothing, not even the header.
    hosting->setRootView(dv::AnyView(RelatedMarivoltsView(wallpaper("alone", "Alone", {"zz"}), {}, services))
                             .id(dv::IdentityValue(std::string("alone"))));
    core::MainExecutor::shared().runUntil(
        [&] {
            update();
            return !hasText("Related Marivolts");
        },
        std::chrono::seconds(10));
    EXPECT_FALSE(hasText("Related Marivolts"));
    EXPECT_EQ(height(), 0);
}

} // namespace
} // namespace marivolt
