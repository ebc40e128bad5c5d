// The main window's routes and router, with page views read from a recording analytics client.
#include "Marivolt/Shell/Router.hpp"

#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

namespace marivolt {
namespace {

namespace fs = std::filesystem;
using platform::analytics::TrackedEvent;
using platform::foundation::UUID;
using Names = std::vector<std::string>;

// Keeps just the "page" text of "page_viewed" events, in the order they arrive. Events of another
// type, or without properties, leave no trace, so an empty list means that no page view reached
// the client, not that nothing was tracked.
class PageViews final : public platform::analytics::AnalyticsClient {
public:
    void track(TrackedEvent event) override {
        std::lock_guard lock(mutex_);
        // The properties are optional, so their presence is tested before they are dereferenced.
        // The subscript works on this call's own copy, as the event is passed by value.
        if (event.eventType == "page_viewed" && event.eventProperties)
            pages_.push_back((*event.eventProperties)["page"].get<std::string>());
    }
    void identify(platform::foundation::Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return "device"; }
    // Hands over the pages gathered since the previous call and leaves an empty list behind, under
    // the same mutex as track. Tests also call it with the result ignored, to discard views from
    // the set-up steps before the step they check.
    Names take() {
        std::lock_guard lock(mutex_);
        return std::exchange(pages_, {});
    }

private:
    std::mutex mutex_;
    Names pages_;
};

// GoogleTest builds a new fixture for each test, so no recorded pages carry over. The analytics
// set-up itself is static and outlives a fixture, which is why the destructor resets it.
class RouterTest : public ::testing::Test {
protected:
    RouterTest() {
        // The factory has to be in place before setup runs, as setup is what asks for a client. It
        // captures this and hands out views_, which is already built here: members are initialised
        // before the constructor body, wherever they are declared.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return views_; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        // Drops whatever page views the set-up may have recorded, so a test's first take starts
        // with its own router.
        views_->take();
    }
    // Runs while views_ still exists, since members are destroyed after the destructor body.
    ~RouterTest() override { pelwarn::Analytics::resetForTesting(); }

    std::shared_ptr<PageViews> views_ = std::make_shared<PageViews>();
};

// Each call wraps a newly made record object. Two calls with the same name therefore give routes
// that compare unequal, and a test that expects equality has to reuse one value. Without a title
// the routes show "Marivolt".
MarivoltRecord record(const std::string& name, std::optional<std::string> title = std::nullopt) {
    MarivoltRecord r(platform::cloud::Record::make("Marivolt", platform::cloud::RecordID(name)));
    r.setTitle(std::move(title));
    return r;
}

// Derives its texts from the id: "c1" gives the record id "collection-c1" and the title "Spring
// c1". Two calls with one id give collections that compare equal, unlike two calls of record.
DiscoverCollection collection(const std::string& id) {
    DiscoverCollection c;
    c.id = id;
    c.recordID = "collection-" + id;
    c.title = "Spring " + id;
    c.marivoltIDs = {"a"};
    return c;
}

// The text must parse, as the result is dereferenced at once during static initialisation. The
// route table below expects the same upper-case text inside the playlist route's id, so the two
// change together.
const UUID playlist = *UUID::fromString("0A1B2C3D-0000-4000-8000-00000000000F");

// Rows that share an ordinal show how one route reacts to different payloads: the category "anime"
// has a title and symbol of its own, while "cars" takes those of Browse yet keeps "cars" in its
// id. An untitled record and an empty sequence are titled "Marivolt", and an empty collections
// title becomes "Collections".
TEST(BrowserRoute, EveryRouteItsOrdinalTitleSymbolScreenNameAndId) {
    const auto a = record("rec-a", "Aurora");
    struct Case {
        BrowserRoute route;
        std::size_t ordinal;
        std::string title, symbol;
        // No value means that the route has no page name, and so the router records no view for
        // it. That holds for the detail and detail sequence rows.
        std::optional<std::string> analytics;
        std::string id;
    } cases[] = {
        {BrowserRoute::library(), 0, "Library", "play.rectangle.on.rectangle", "library", "library"},
        {BrowserRoute::feedback(), 1, "Feedback", "megaphone", "feedback", "feedback"},
        {BrowserRoute::settings(), 2, "Settings", "gearshape", "settings", "settings"},
        {BrowserRoute::discover(), 3, "Discover", "star", "discover", "discover"},
        {BrowserRoute::browse(), 4, "Browse", "square.grid.2x2", "browse", "browse"},
        {BrowserRoute::browseSectionQuery(BrowseSectionQuery({"anime"}, {"neon"})), 5,
         BrowseSectionQuery({"anime"}, {"neon"}).title(), "square.grid.2x2", "browse_section_query",
         "browseQuery:" + BrowseSectionQuery({"anime"}, {"neon"}).route()},
        {BrowserRoute::newest(), 6, "Newest", "clock", "newest", "newest"},
        {BrowserRoute::browseCategory("anime"), 7, "Anime", "a.square", "browse_category",
         "browseCategory:anime"},
        {BrowserRoute::browseCategory("cars"), 7, "Browse", "square.grid.2x2", "browse_category",
         "browseCategory:cars"},
        {BrowserRoute::editor(), 8, "Editor", "plus.rectangle", "editor", "editor"},
        {BrowserRoute::search("neon city"), 9, "neon city", "magnifyingglass", "search", "search:neon city"},
        {BrowserRoute::marivoltDetail(a), 10, "Aurora", "photo", std::nullopt, "marivolt:rec-a"},
        {BrowserRoute::marivoltDetail(record("untitled")), 10, "Marivolt", "photo", std::nullopt,
         "marivolt:untitled"},
        {BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({record("x", "X"), a}, "rec-a")), 11,
         "Aurora", "photo", std::nullopt, "marivoltSequence:rec-a:2"},
        {BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({}, "none")), 11, "Marivolt", "photo",
         std::nullopt, "marivoltSequence:none:0"},
        {BrowserRoute::discoverCollection(collection("c1")), 12, "Spring c1", "rectangle.stack",
         "discover_collection", "discoverCollection:c1"},
        {BrowserRoute::discoverCollections(
             {"Curated", DiscoverAllCollectionsRoute::Source::cloudKit({"x", "y"})}),
         13, "Curated", "rectangle.stack", "discover_collections", "discoverCollections:cloudKit:x,y"},
        {BrowserRoute::discoverCollections({"", DiscoverAllCollectionsRoute::Source::cloudKit({})}), 13,
         "Collections", "rectangle.stack", "discover_collections", "discoverCollections:cloudKit:"},
        {BrowserRoute::userProfile("user-7"), 14, "User Profile", "person.circle", "user_profile",
         "profile:user-7"},
        {BrowserRoute::playlists(), 15, "Playlists", "rectangle.stack", "playlists", "playlists"},
        {BrowserRoute::playlistDetail(playlist), 16, "Playlist", "rectangle.stack.badge.play",
         "playlist_detail", "playlistDetail:0A1B2C3D-0000-4000-8000-00000000000F"},
    };
    // The 21 rows collapse to the 17 ordinals 0 to 16, because 7, 10, 11 and 13 occur twice.
    std::set<std::size_t> ordinals;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.route.ordinal(), c.ordinal);
        EXPECT_EQ(c.route.title(), c.title);
        EXPECT_EQ(c.route.systemImage(), c.symbol);
        EXPECT_EQ(c.route.analyticsName(), c.analytics);
        EXPECT_EQ(c.route.id(), c.id);
        ordinals.insert(c.ordinal);
    }
    // Ties the table to the route type: a route added to routeCount without a row here fails this
    // line, even if all the existing rows still pass.
    EXPECT_EQ(ordinals.size(), BrowserRoute::routeCount);
}

// Fixed titles come from the strings table in the current language; payload texts never do.
TEST(BrowserRoute, FixedTitlesAreLocalised) {
    // Builds a bundle that holds nothing but a German strings table. The directory has to outlive
    // the title calls, which look their texts up while the bundle path points into it.
    platform::foundation::TemporaryDirectory temporary("route-strings");
    const fs::path app = temporary.path() / "Marivolt.app";
    fs::create_directories(app / "Contents" / "Resources" / "de.lproj");
    // The "neon" entry is a trap: a search title that went through the table would come back as
    // "falsch". "Feedback" is left out on purpose, to show that a missing key yields the key
    // itself. The stream is a temporary, so the file is flushed and closed at the end of this
    // statement.
    std::ofstream(app / "Contents" / "Resources" / "de.lproj" / "Localizable.strings")
        << "\"Library\" = \"Bibliothek\";\n\"Marivolt\" = \"Hintergrund\";\n\"neon\" = \"falsch\";\n";
    pelwarn::Bundle::setMainBundlePathForTesting(app);
    // ICU's default locale belongs to the whole process, so it is saved here and put back below.
    // The checks between are EXPECT, not ASSERT, so a mismatch still reaches the lines that
    // restore it.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de"), status);
    EXPECT_EQ(BrowserRoute::library().title(), "Bibliothek");
    // The record has no title, so the route falls back to the fixed word "Marivolt", and it is
    // that word which is translated.
    EXPECT_EQ(BrowserRoute::marivoltDetail(record("r")).title(), "Hintergrund");
    EXPECT_EQ(BrowserRoute::search("neon").title(), "neon");
    EXPECT_EQ(BrowserRoute::feedback().title(), "Feedback");
    icu::Locale::setDefault(previous, status);
    // Clears the bundle override before the temporary directory goes away, so later tests do not
    // look for strings in a deleted path.
    pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
}

// Search and category paths treat their text differently. A search turns hyphens into spaces but
// leaves escapes alone, so "a%20b" stays as it is. A category name matches in its exact case;
// other text is decoded and becomes a keyword query, as "lo-fi%20city" becomes "lo fi city". A
// lone "%" is kept, and text that decodes to a blank gives no route.
TEST(BrowserRoute, DetailPaths) {
    struct Case {
        const char* path;
        std::optional<BrowserRoute> route;
    } cases[] = {
        {"/browse?category=anime&keyword=neon",
         BrowserRoute::browseSectionQuery(BrowseSectionQuery({"anime"}, {"neon"}))},
        {"/browse", std::nullopt},
        {"/marivolts/newest", BrowserRoute::newest()},
        {"/marivolts/newest/", std::nullopt},
        {"/search/neon-city", BrowserRoute::search("neon city")},
        {"/search/a%20b", BrowserRoute::search("a%20b")},
        {"/search/", std::nullopt},
        {"/category/anime", BrowserRoute::browseCategory("anime")},
        {"/category/Anime", BrowserRoute::browseSectionQuery(BrowseSectionQuery({}, {"Anime"}))},
        {"/category/KaWaii", BrowserRoute::browseSectionQuery(BrowseSectionQuery({}, {"cute", "kawaii"}))},
        {"/category/lo-fi%20city", BrowserRoute::browseSectionQuery(BrowseSectionQuery({}, {"lo fi city"}))},
        {"/category/100%", BrowserRoute::browseSectionQuery(BrowseSectionQuery({}, {"100%"}))},
        {"/category/%20", std::nullopt},
        {"/category/", std::nullopt},
        {"/elsewhere", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both sides are optionals: a row without a route passes only if the path is refused, and
        // the others compare by the route's own equality, payload included.
        EXPECT_EQ(BrowserRoute::fromDetailPath(c.path), c.route);
    }
}

// Records compare by the record object they wrap; sequences by length, records and selection.
TEST(BrowserRoute, EqualityAndHash) {
    // Both sides of a row may use these same values, which is what makes their record objects
    // identical. Calling record inside the rows would turn the equal cases into unequal ones.
    const auto a = record("a", "A"), b = record("b", "B");
    const auto aAgain = record("a", "A"); // same name, another record object
    struct Case {
        const char* name;
        BrowserRoute left, right;
        bool equal;
    } cases[] = {
        {"same record object", BrowserRoute::marivoltDetail(a), BrowserRoute::marivoltDetail(a), true},
        {"same name, other object", BrowserRoute::marivoltDetail(a), BrowserRoute::marivoltDetail(aAgain),
         false},
        {"sequences alike", BrowserRoute::marivoltDetailSequence({{a, b}, "a"}),
         BrowserRoute::marivoltDetailSequence({{a, b}, "a"}), true},
        {"same id, other records", BrowserRoute::marivoltDetailSequence({{a, b}, "a"}),
         BrowserRoute::marivoltDetailSequence({{aAgain, record("c")}, "a"}), false},
        {"other selection", BrowserRoute::marivoltDetailSequence({{a, b}, "a"}),
         BrowserRoute::marivoltDetailSequence({{a, b}, "b"}), false},
        {"collections alike", BrowserRoute::discoverCollection(collection("c")),
         BrowserRoute::discoverCollection(collection("c")), true},
        {"collections differing in an item", BrowserRoute::discoverCollection(collection("c")),
         [] {
             // Starts from the same collection as the left side and adds one item, so the id,
             // title and the other fields agree and the items alone decide the result.
             auto c = collection("c");
             c.items.push_back(MarivoltCatalogItem{"m", "t", "T", 1, {}, {}, {}, {}, {}});
             return BrowserRoute::discoverCollection(c);
         }(),
         false},
        {"search texts", BrowserRoute::search("x"), BrowserRoute::search("x"), true},
        {"search and category of one text", BrowserRoute::search("x"), BrowserRoute::browseCategory("x"),
         false},
        {"profile and category of one text", BrowserRoute::userProfile("x"),
         BrowserRoute::browseCategory("x"), false},
        {"playlists", BrowserRoute::playlistDetail(playlist), BrowserRoute::playlistDetail(playlist), true},
        {"queries", BrowserRoute::browseSectionQuery(BrowseSectionQuery({"a"}, {})),
         BrowserRoute::browseSectionQuery(
             BrowseSectionQuery({"a"}, {}, BrowseSectionQuery::Sort::mostRecent)),
         false},
        {"all-collections ids",
         BrowserRoute::discoverCollections({"T", DiscoverAllCollectionsRoute::Source::cloudKit({"x"})}),
         BrowserRoute::discoverCollections({"T", DiscoverAllCollectionsRoute::Source::cloudKit({"y"})}),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.left == c.right, c.equal);
        // Equal routes must hash alike, or unordered containers would lose them. Unequal routes
        // may collide, so nothing is asked of their hashes.
        if (c.equal) {
            EXPECT_EQ(c.left.hash(), c.right.hash());
        }
        // Looks the right route up in a set that holds the left one, which uses hash and equality
        // together as real lookups do.
        std::unordered_set<BrowserRoute> keys{c.left};
        EXPECT_EQ(keys.contains(c.right), c.equal);
    }
    // Same id, not equal.
    const BrowserRoute one = BrowserRoute::marivoltDetailSequence({{a, b}, "a"});
    // Both ids come out as "marivoltSequence:a:2", since the id is built from the selection and
    // the number of records. An id therefore cannot replace a comparison of the routes.
    const BrowserRoute other = BrowserRoute::marivoltDetailSequence({{aAgain, record("c")}, "a"});
    EXPECT_EQ(one.id(), other.id());
}

// A later record whose name has already occurred is dropped, so first, b, repeat leaves two and
// "First" wins over "Repeat". An unknown selection id is kept as given, while the selected record
// falls back to the first one; an empty sequence has none to fall back to.
TEST(MarivoltDetailSequence, FirstOfEachNameAndTheSelectionsFallback) {
    const auto first = record("a", "First"), repeat = record("a", "Repeat"), b = record("b", "B");
    const MarivoltDetailSequence sequence({first, b, repeat}, "missing");
    // Stops the test on a wrong size, because the next line indexes into the list.
    ASSERT_EQ(sequence.marivolts().size(), 2u);
    EXPECT_EQ(sequence.marivolts()[0].title(), "First");
    EXPECT_EQ(sequence.selectedMarivoltID(), "missing");
    EXPECT_EQ(sequence.selectedMarivolt()->title(), "First");
    EXPECT_EQ(MarivoltDetailSequence({first, b}, "b").selectedMarivolt()->title(), "B");
    EXPECT_FALSE(MarivoltDetailSequence({}, "b").selectedMarivolt());
}

TEST(SettingsTab, RawValuesAndSheet) {
    // Collected in the order of allSettingsTabs, so the comparison fixes the order of the tabs as
    // well as their raw values.
    Names raws;
    for (auto tab : allSettingsTabs())
        raws.emplace_back(rawValue(tab));
    EXPECT_EQ(raws, (Names{"displays", "playback", "content"}));
    EXPECT_EQ(settingsTabFromRawValue("playback"), SettingsTab::playback);
    // Raw values match in their exact case, so a capitalised tab name finds nothing.
    EXPECT_FALSE(settingsTabFromRawValue("Playback"));
    EXPECT_EQ(title(SettingsTab::content), "Content");
    EXPECT_EQ(id(Sheet::onboarding), "onboarding");
}

TEST_F(RouterTest, StartsAtDiscoverAndRecordsItsView) {
    // The flag decides whether this router records page views. With true, the starting route is
    // recorded on construction, without any navigation.
    Router router(true);
    EXPECT_EQ(router.currentBaseRoute.get(), BrowserRoute::discover());
    EXPECT_TRUE(router.browserRoute.get().empty());
    EXPECT_FALSE(router.sheet.get() || router.publishMarivolt.get() ||
                 router.displaySettingsSelection.get() || router.requestedSettingsTab.get());
    EXPECT_EQ(router.staticRoutes(),
              (std::vector<BrowserRoute>{BrowserRoute::feedback(), BrowserRoute::library()}));
    EXPECT_EQ(views_->take(), Names{"discover"});

    // The take above has emptied the list, so a view found after these steps could only come from
    // this router: from its construction, its navigate or its push.
    Router silent(false);
    silent.navigate(BrowserRoute::library());
    silent.push(BrowserRoute::search("x"));
    EXPECT_TRUE(views_->take().empty());
}

TEST_F(RouterTest, NavigatePublishesTheEmptiedPathBeforeTheNewBase) {
    Router router(true);
    router.push(BrowserRoute::search("x"));
    views_->take();
    std::vector<std::string> published;
    // Path and base write to one shared list, which shows the order between two separate
    // publishers.
    auto path = router.browserRoute.publisher().sink([&](const std::vector<BrowserRoute>& routes) {
        published.push_back("path " + std::to_string(routes.size()));
    });
    auto base = router.currentBaseRoute.publisher().sink(
        [&](const BrowserRoute& route) { published.push_back("base " + route.id()); });
    // Removes anything delivered on subscribing, so the list starts with the changes made by
    // navigate.
    published.clear();
    int changes = 0;
    auto object = router.objectWillChange.sink([&](auto) { ++changes; });

    router.navigate(BrowserRoute::library());
    // The path is emptied first. In the other order a listener would briefly see the new base with
    // the search route of the old one still on top.
    EXPECT_EQ(published, (Names{"path 0", "base library"}));
    // One announcement for the path and one for the base.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(views_->take(), Names{"library"});
    // Again to the same base: the path is emptied and the view recorded again.
    router.push(BrowserRoute::playlists());
    router.navigate(BrowserRoute::library());
    EXPECT_TRUE(router.browserRoute.get().empty());
    EXPECT_EQ(views_->take(), (Names{"playlists", "library"}));
}

TEST_F(RouterTest, PushReplaceTopAndDetailPaths) {
    Router router(true);
    views_->take();
    router.replaceTop(BrowserRoute::search("a")); // on an empty path: a push
    router.push(BrowserRoute::marivoltDetail(record("r")));
    router.replaceTop(BrowserRoute::userProfile("u"));
    // The detail route was on top and has been replaced by the profile, while the search below it
    // is untouched: replaceTop swaps one entry and keeps the depth at two.
    EXPECT_EQ(router.browserRoute.get(),
              (std::vector<BrowserRoute>{BrowserRoute::search("a"), BrowserRoute::userProfile("u")}));
    EXPECT_EQ(views_->take(), (Names{"search", "user_profile"})) << "the detail route records nothing";

    router.openDetailRoute("/marivolts/newest");
    EXPECT_EQ(router.browserRoute.get().back(), BrowserRoute::newest());
    EXPECT_EQ(views_->take(), Names{"newest"});

    // An unsupported path: nothing changes, nothing recorded, the message on standard output.
    std::fflush(stdout);
    // Redirects standard output until GetCapturedStdout is called. The two must stay paired, as
    // GoogleTest allows one capture of a stream at a time.
    testing::internal::CaptureStdout();
    router.openDetailRoute("/category/%20");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Unsupported browser detail route: /category/%20\n");
    // Still search, profile and newest, as before the refused path.
    EXPECT_EQ(router.browserRoute.get().size(), 3u);
    EXPECT_TRUE(views_->take().empty());

    // Going back removes the top route and leaves the base alone. It records no view for the route
    // that comes back into sight, unlike push and replaceTop.
    EXPECT_TRUE(router.goBack());
    EXPECT_EQ(router.browserRoute.get().size(), 2u);
    EXPECT_TRUE(views_->take().empty());
    EXPECT_EQ(router.currentBaseRoute.get(), BrowserRoute::discover());
}

TEST_F(RouterTest, DisplaySettingsRequestsTheDisplaysTab) {
    Router router(true);
    views_->take();
    router.push(BrowserRoute::playlists());
    // One call does three things: it requests the displays tab, stores the selection, here none,
    // and navigates to settings. The navigation is what empties the pushed path and records
    // "settings".
    router.showDisplaySettings(std::nullopt);
    EXPECT_EQ(router.requestedSettingsTab.get(), SettingsTab::displays);
    EXPECT_FALSE(router.displaySettingsSelection.get());
    EXPECT_EQ(router.currentBaseRoute.get(), BrowserRoute::settings());
    EXPECT_TRUE(router.browserRoute.get().empty());
    EXPECT_EQ(views_->take(), (Names{"playlists", "settings"}));
    // The playlist constant serves here just as a ready UUID; the selection has to come through
    // unchanged.
    router.showDisplaySettings(playlist);
    EXPECT_EQ(router.displaySettingsSelection.get(), playlist);
}

// The width is 270 when the base is the library or the editor and the path is empty, and 0
// otherwise. The third row differs from the first only by a pushed route, which is enough to bring
// the width to 0.
TEST_F(RouterTest, TheInspectorBesideTheLibraryAndTheEditorAtTheirRoot) {
    Router router(false);
    struct Case {
        BrowserRoute base;
        bool pushed;
        double width;
    } cases[] = {{BrowserRoute::library(), false, 270},
                 {BrowserRoute::editor(), false, 270},
                 {BrowserRoute::library(), true, 0},
                 {BrowserRoute::discover(), false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.id());
        // Navigating also empties the path, so the route pushed for the third row does not reach
        // the fourth.
        router.navigate(c.base);
        if (c.pushed)
            router.push(BrowserRoute::search("x"));
        EXPECT_EQ(router.inspectorWidth(), c.width);
    }
}

} // namespace
} // namespace marivolt
