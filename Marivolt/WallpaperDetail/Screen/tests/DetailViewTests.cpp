// The wallpaper detail screen over records of the default catalog in the local cloud engine: its
// pages (a repeated record name, an unknown or no selection, no records at all), its title, the
// "marivolt_viewed" report once per wallpaper, the pager's preloading at and beyond the ends, a
// rebuilt pager on the page last shown, and the media store reset (the preview stopped) when the
// screen is covered or leaves, without a second report on return; the screen on its routes.
#include "DetailScreenFixtures.hpp"

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/WallpaperDetail/Screen/MarivoltDetailView.hpp"
#include "Platform/cloud/RecordArchive.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/ui/Event.hpp"

namespace marivolt::screentest {
namespace {

// What one view report carried. Equality lets whole lists be compared, and PrintTo makes
// googletest show a mismatch as id/category/type.
struct Viewed {
    std::string id, category, type;
    bool operator==(const Viewed&) const = default;
    friend void PrintTo(const Viewed& v, std::ostream* out) { *out << v.id << "/" << v.category << "/" << v.type; }
};

class DetailViewTest : public CatalogFixture {
protected:
    // The name has to be one of the default catalog's records, because the result is dereferenced.
    MarivoltRecord seed(const std::string& name) {
        auto record = cloudKit_->database().record(cloud::RecordID(name));
        EXPECT_TRUE(record) << name;
        return *MarivoltRecord::make(record);
    }
    // Each call gives a new set of closures that write to the same viewed_ and stores_, so a test
    // can rebuild the screen and still count over its whole life. They capture the fixture, so no
    // screen may outlive it.
    MarivoltDetailView::Services services() {
        MarivoltDetailView::Services s;
        s.trackEvent = [this](MarivoltEvent event, const MarivoltEventProperties& properties) {
            // A fatal assertion returns from this lambda, so an event of another kind fails the
            // test and is not added to viewed_.
            ASSERT_EQ(event, MarivoltEvent::marivoltViewed);
            auto text = [&](MarivoltEventProperty key) {
                auto found = properties.find(key);
                return found == properties.end() ? std::string("<none>") : analyticsText(found->second);
            };
            viewed_.push_back({text(MarivoltEventProperty::marivoltId), text(MarivoltEventProperty::category),
                               text(MarivoltEventProperty::contentType)});
        };
        // Keeping every store made lets a test look inside the screen's store and, by the count,
        // tell a kept screen from one that was built anew.
        s.makeMediaStore = [this] {
            auto store = DiscoverHeroMediaStore::make();
            stores_.push_back(store);
            return store;
        };
        // An empty strip 40 points high takes the place of the related wallpapers, so these tests
        // do not depend on that section.
        s.related = [](const MarivoltRecord&, std::vector<MarivoltCatalogItem>) {
            return dv::AnyView(dv::Color::clear().frame(std::nullopt, 40));
        };
        // Answers straight from the local database, without a fetch that would have to be waited
        // for.
        s.overlay.fetchRecord = [this](cloud::RecordID id) -> core::Task<cloud::RecordPtr> {
            co_return cloudKit_->database().record(id);
        };
        s.overlay.makeSupported = [](const cloud::RecordPtr& record) { return MarivoltRecord::make(record); };
        s.overlay.favorites = [] { return std::nullopt; };
        s.overlay.sceneCustomize = [] { return std::nullopt; };
        // The fixture's real library and catalog manager are behind the button, so a click in the
        // hero ends in an actual download.
        s.overlay.download = buttonServices();
        return s;
    }
    // The pages' record names in page order.
    static std::vector<std::string> ids(const MarivoltDetailView& view) {
        std::vector<std::string> out;
        for (const auto& item : view.items)
            out.push_back(item.id);
        return out;
    }

    std::vector<Viewed> viewed_;
    std::vector<std::shared_ptr<DiscoverHeroMediaStore>> stores_;
};

TEST_F(DetailViewTest, PagesFollowTheRecordsFirstNameWins) {
    auto a = seed("seed-aurora-drift"), b = seed("seed-mandel-spiral");
    // A copy under the same record name with another title: three records go in and two pages come
    // out, and the title looked up by name is still that of a, the first one. Copying keeps the
    // new title off a itself.
    MarivoltRecord aAgain(a.record()->copy());
    aAgain.setTitle(std::string("A copy"));
    MarivoltDetailView view({a, b, aAgain}, std::string("seed-mandel-spiral"), services());
    EXPECT_EQ(ids(view), (std::vector<std::string>{"seed-aurora-drift", "seed-mandel-spiral"}));
    EXPECT_EQ(view.recordsByID->at("seed-aurora-drift").title(), a.title());
    EXPECT_EQ(view.initialMarivoltID, std::optional<std::string>("seed-mandel-spiral"));
    // The title belongs to the selected wallpaper, here the second page, and not to the first.
    EXPECT_EQ(view.title(), *b.title());
    // Each page's catalog entry carries its archived record.
    const auto& entry = view.items.front().catalogItem;
    EXPECT_EQ(entry.marivoltId, "seed-aurora-drift");
    EXPECT_EQ(entry.thumbnailId, a.thumbnail()->recordID.recordName);
    ASSERT_TRUE(entry.recordData);
    EXPECT_EQ(cloud::RecordArchive::unarchive(*entry.recordData)->recordID(), a.recordID());
    // Two pages less the selected one leave one other item.
    EXPECT_EQ(view.otherCatalogItems().size(), 1u);
    EXPECT_EQ(view.otherCatalogItems().front().marivoltId, "seed-aurora-drift");

    // A selection that matches no page falls back to the first page, whereas an empty list has no
    // current record and shows the application's name as title.
    MarivoltDetailView unknown({a, b}, std::string("not-there"), services());
    EXPECT_EQ(unknown.initialMarivoltID, std::optional<std::string>("seed-aurora-drift"));
    MarivoltDetailView empty({}, std::string("x"), services());
    EXPECT_TRUE(empty.items.empty());
    EXPECT_FALSE(empty.currentRecord());
    EXPECT_EQ(empty.title(), "Marivolt");
    // A record without a title gets the same fallback title as an empty screen.
    MarivoltRecord untitled(a.record()->copy());
    untitled.setTitle(std::nullopt);
    EXPECT_EQ(MarivoltDetailView({untitled}, std::nullopt, services()).title(), "Marivolt");
}

TEST_F(DetailViewTest, EachWallpaperIsReportedOnceWithUnknownForAMissingCategory) {
    auto a = seed("seed-aurora-drift"), b = seed("seed-mandel-spiral");
    b.setCategoryIdentifier(std::nullopt);
    // Without a selection the screen starts on the first page. The test then moves by hand from a
    // to b and back to a, calling recordCurrentView at each stop: three calls, two reports, since
    // a was already reported.
    MarivoltDetailView view({a, b}, std::nullopt, services());
    view.recordCurrentView();
    view.currentMarivoltID.set(std::string("seed-mandel-spiral"));
    view.recordCurrentView();
    view.currentMarivoltID.set(std::string("seed-aurora-drift"));
    view.recordCurrentView();
    EXPECT_EQ(viewed_, (std::vector<Viewed>{{"seed-aurora-drift", "abstract", "video"},
                                            {"seed-mandel-spiral", "unknown", "video"}}));
}

// Works on the hero's static functions and a store of its own, without hosting a view, so
// positions outside the pages can be given directly.
TEST_F(DetailViewTest, ThePagerPreloadsAroundTheNearestPageAndRebuildsOnTheLastShown) {
    std::vector<MarivoltRecord> records{seed("seed-aurora-drift"), seed("seed-mandel-spiral"), seed("seed-life-garden"),
                                        seed("seed-rule-thirty")};
    MarivoltDetailView view(records, std::nullopt, services());
    auto store = DiscoverHeroMediaStore::make();
    struct Case {
        double position;
        long page;
    };
    // Positions round to the nearest page, a half going up, and are then held within the four
    // pages: 0.49 gives 0 and 0.5 gives 1, while -3 gives 0 and 9 gives 3.
    for (const auto& c : {Case{-3, 0}, Case{0.49, 0}, Case{0.5, 1}, Case{2.4, 2}, Case{9, 3}})
        EXPECT_EQ(MarivoltDetailHeroView::nearestPage(c.position, view.items.size()), c.page) << c.position;
    // The media signatures expected of the store, in page order, for the given page indexes.
    auto neighbourhood = [&](std::vector<std::size_t> pages) {
        std::vector<std::string> out;
        for (auto page : pages)
            out.push_back(view.items[page].mediaSignature());
        return out;
    };
    std::vector<double> told;
    auto tell = [&](double p) { told.push_back(p); };
    // Position -2 counts as page 0, which has a neighbour on the right only, so pages 0 and 1 are
    // loaded; 7.5 counts as page 3 and takes page 2 with it.
    MarivoltDetailHeroView::pagerMoved(*store, view.items, -2, tell);
    EXPECT_EQ(store->lastVisibleMediaIDs(), neighbourhood({0, 1}));
    MarivoltDetailHeroView::pagerMoved(*store, view.items, 7.5, tell);
    EXPECT_EQ(store->lastVisibleMediaIDs(), neighbourhood({2, 3}));
    EXPECT_EQ(told, (std::vector<double>{-2, 7.5})); // the owner hears the position as it was
    // With no pages there is nothing to preload, but the position is still passed on.
    MarivoltDetailHeroView::pagerMoved(*store, {}, 1, tell);
    EXPECT_EQ(told.back(), 1);

    // A page that became current is the desired one, so a pager built again starts there.
    std::vector<std::string> current;
    MarivoltDetailHeroView::pageBecameCurrent(*store, view.items, view.items[2],
                                              [&](const DiscoverHeroItem& item) { current.push_back(item.id); });
    EXPECT_EQ(current, (std::vector<std::string>{"seed-life-garden"}));
    EXPECT_EQ(store->desiredItemID(), std::optional<std::string>("seed-life-garden"));
    // The new pager is given the first page as its initial one, yet it starts on the third,
    // because the page remembered in the store takes precedence.
    MarivoltDetailHeroView rebuilt(view.items, std::string("seed-aurora-drift"), store, view.recordsByID, {}, {}, {},
                                   {});
    EXPECT_EQ(rebuilt.startingItemID(), std::optional<std::string>("seed-life-garden"));
}

TEST_F(DetailViewTest, ACoveredOrLeavingScreenResetsItsMediaAndIsNotReportedAgain) {
    auto a = seed("seed-aurora-drift"), b = seed("seed-mandel-spiral");
    // Captured by reference below, so changing it and calling screen() again gives the same
    // screen, covered or uncovered.
    bool top = true;
    auto screen = [&] {
        return dv::AnyView(MarivoltDetailView({a, b}, std::string("seed-mandel-spiral"), services()))
            .environment<dv::NavigationDestinationIsTopKey>(top);
    };
    // The constructor has already updated the view, so the store and the first report can be
    // checked right away.
    Hosted hosted(screen(), 900, 700);
    ASSERT_EQ(stores_.size(), 1u);
    auto store = stores_.front();
    EXPECT_EQ(viewed_, (std::vector<Viewed>{{"seed-mandel-spiral", "sci-fi", "video"}}));
    // The desired page is not sure to be set after the first update, so the view is updated on
    // each round until it is.
    ASSERT_TRUE(runUntil([&] {
        hosted.update();
        return store->desiredItemID().has_value();
    }));
    EXPECT_EQ(store->desiredItemID(), std::optional<std::string>("seed-mandel-spiral"));

    // Another screen pushed over it: the store is reset (no desired page, no preview).
    top = false;
    // Setting a root view of the same shape updates the hosted screen in place, which is how its
    // store lives on through all of these steps.
    hosted.hosting->setRootView(screen());
    hosted.update();
    EXPECT_FALSE(store->desiredItemID().has_value());
    EXPECT_FALSE(store->activePreviewAssetID.get().has_value());
    EXPECT_FALSE(store->hasDeferredPreload());
    // Back on top: the same screen (its store), the page not reported again.
    top = true;
    hosted.hosting->setRootView(screen());
    hosted.update();
    // The screen value was made three times by now, but the store factory and the report each ran
    // once.
    EXPECT_EQ(stores_.size(), 1u);
    EXPECT_EQ(viewed_.size(), 1u);

    // Leaving: reset again, the preview stopped.
    hosted.hosting->setRootView(dv::AnyView(dv::EmptyView()));
    hosted.update();
    EXPECT_FALSE(store->isPlaybackVisible());
    EXPECT_FALSE(store->activePreviewAssetID.get().has_value());
    EXPECT_TRUE(store->thumbnails().empty());
}

TEST_F(DetailViewTest, TheRoutesShowTheScreen) {
    // Fills the shared table that the loop below looks up by each route's ordinal. The check is
    // that both routes, the single wallpaper and the sequence, have an entry; the screens are not
    // built here.
    installWallpaperDetailScreens();
    const auto& table = AppNavigationSlots::shared();
    auto a = seed("seed-aurora-drift");
    for (const auto& route : {BrowserRoute::marivoltDetail(a),
                              BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({a}, "seed-aurora-drift"))})
        EXPECT_TRUE(table.destinations[route.ordinal()]) << route.id();
}

// A click on the hero's download button (48 points in from the right, in the content row 90
// points above the bottom) downloads the page's wallpaper into the library.
TEST_F(DetailViewTest, TheHerosDownloadButtonDownloadsThePage) {
    auto a = seed("seed-aurora-drift"), b = seed("seed-mandel-spiral");
    Hosted hosted(dv::AnyView(MarivoltDetailView({a, b}, std::string("seed-aurora-drift"), services())), 780, 560);
    // Several rounds let the hero settle into its layout, so that the click below meets the button
    // at its final place.
    for (int i = 0; i < 3; ++i)
        hosted.update();
    // The press and the release go to the same point, which makes them one click.
    for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
        platform::ui::Event e;
        e.type = type;
        e.clickCount = 1;
        // This comes to x = 692 and y = 422. The 780 and 560 repeat the size given to Hosted
        // above, so the two places have to change together, and a changed hero layout calls for
        // new offsets.
        e.locationInWindow = {780.0 - 88, 560.0 - 138};
        hosted.window->sendEvent(e);
    }
    hosted.update();
    // The download goes on after the click, so the library is polled, for up to 20 seconds, until
    // the entity turns up.
    ASSERT_TRUE(runUntil([&] { return entity("seed-aurora-drift") != nullptr; })) << "nothing was downloaded";
    // The second page is part of the same screen, but the click must install the current page's
    // wallpaper alone.
    EXPECT_EQ(entity("seed-mandel-spiral"), nullptr);
}

} // namespace
} // namespace marivolt::screentest

