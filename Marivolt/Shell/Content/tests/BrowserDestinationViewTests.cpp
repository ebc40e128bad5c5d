// The screen of every route in a real main window: which screen a route makes and what it is
// given, the browse screens' saved filters, the identity of the detail pagers, the title bar each
// screen drives and which screens count as on display after a push.
#include "ShellContentFixture.hpp"

#include "Marivolt/Shell/Content/BrowserDestinationView.hpp"
#include "MarivoltUI/Chrome/ScrollDrivenTitlebar.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/ui/Window.hpp"

// Runs during static initialisation, so the environment is registered before the tests start.
// Googletest takes ownership of it, and the pointer exists only to give the registration a
// variable to initialise.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::test {
namespace {

// A record with a type and a name and no fields set, which is enough because the tests compare
// record names.
MarivoltRecord record(const std::string& name) {
    return MarivoltRecord(platform::cloud::Record::make("Marivolt", platform::cloud::RecordID(name)));
}

class BrowserDestinationTest : public ShellContentTest {
protected:
    // Every route's slot records what it was given and counts the screens it made appear.
    void recordEveryRoute() {
        // The slot table is indexed by route ordinal, so 0 to routeCount - 1 covers every route
        // kind. The closures capture this test; the fixture's destructor drops the window and puts
        // the saved table back before they could outlive it.
        for (std::size_t ordinal = 0; ordinal < BrowserRoute::routeCount; ++ordinal)
            AppNavigationSlots::shared().destinations[ordinal] =
                [this](const BrowserDestinationContent& content) {
                    // Recorded on each build of the screen, so one route can appear here several
                    // times.
                    given_.push_back(content);
                    // onAppear runs after this closure has returned, so it takes the shared
                    // counter and the id by value instead of referring to content.
                    auto appeared = appeared_;
                    auto id = content.route.id();
                    return AnyView(declarative::Color::clear())
                        .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                          .maxHeight = declarative::infinity})
                        .preference<TitlebarTransparencyPreferenceKey>(*contentTransparent_)
                        .onAppear([appeared, id] { ++(*appeared)[id]; });
                };
    }
    // The content the slot was given for the route last.
    std::optional<BrowserDestinationContent> lastGiven(const BrowserRoute& route) const {
        // Searched from the back, because a rebuilt screen leaves older entries for an equal route
        // in front of the newest one.
        for (auto it = given_.rbegin(); it != given_.rend(); ++it)
            if (it->route == route)
                return *it;
        // Empty means that no slot was called with this route, which the caller must check before
        // reading the content.
        return std::nullopt;
    }
    // The title bar controllers of the screens, in the stack's order.
    std::vector<const TitlebarView*> titlebars() {
        std::vector<const TitlebarView*> found;
        // A lambda cannot call itself by name, hence the std::function. A view is noted before its
        // subviews, so the root screen's title bar comes first and the top screen's last.
        std::function<void(const platform::ui::View&)> walk = [&](const platform::ui::View& v) {
            if (auto* t = dynamic_cast<const TitlebarView*>(&v))
                found.push_back(t);
            for (const auto& child : v.subviews())
                walk(*child);
        };
        walk(page());
        return found;
    }

    std::vector<BrowserDestinationContent> given_;
    // Keyed by route id, so two different routes with the same id add to one count. The pager test
    // relies on that.
    std::shared_ptr<std::map<std::string, int>> appeared_ = std::make_shared<std::map<std::string, int>>();
    // Read when a slot builds its view, so a change shows with the next screen built and not on
    // one already made.
    std::shared_ptr<bool> contentTransparent_ = std::make_shared<bool>(false);
};

TEST_F(BrowserDestinationTest, EveryRouteMakesItsScreenWithWhatItAsksFor) {
    // The slots go in before window() builds the page; a route whose slot is empty would get the
    // placeholder page instead.
    recordEveryRoute();
    // Saved filters, which only the plain browse route restores.
    preferences_.browseSelectedCategories().set({MarivoltCategory::landscape, MarivoltCategory::scifi});
    preferences_.browseSelectedResolutions().set({MarivoltResolution::fourK});
    preferences_.browseSelectedFormats().set({MarivoltFormat::ultrawide});
    preferences_.browseSelectedColors().set({FilterColor::teal});
    preferences_.browseSelectedMotionLevels().set({MotionLevel::slow});
    preferences_.browseSortOption().set(BrowseSortOption::popularThisWeek);

    const BrowseSectionQuery query({"scifi"}, {"stars"});
    const auto first = record("seed-aurora-drift"), second = record("seed-rain-window");
    DiscoverCollection collection;
    collection.id = "calm";
    collection.title = "Calm";
    const auto playlist = platform::foundation::UUID();

    // What the plain browse route must be given: the preferences set above plus persistsFilters.
    // The other browse routes are expected to start from an untouched configuration, although the
    // same preferences are stored.
    BrowseDestinationConfiguration saved;
    saved.persistsFilters = true;
    saved.categories = {MarivoltCategory::landscape, MarivoltCategory::scifi};
    saved.resolutions = {MarivoltResolution::fourK};
    saved.formats = {MarivoltFormat::ultrawide};
    saved.colors = {FilterColor::teal};
    saved.motionLevels = {MotionLevel::slow};
    saved.sortOption = BrowseSortOption::popularThisWeek;
    BrowseDestinationConfiguration fresh; // nothing saved, newest first
    auto searched = fresh;
    searched.searchQuery = "rain";
    auto category = fresh;
    category.categories = {MarivoltCategory::scifi};
    auto sectioned = fresh;
    sectioned.sectionQuery = query;

    // An empty browse means the content must carry no browse configuration at all, which differs
    // from a default one such as the newest route expects.
    struct Case {
        BrowserRoute route;
        std::optional<BrowseDestinationConfiguration> browse;
        std::vector<std::string> records;
        std::string firstRecord;
    };
    // Two rows are edge cases. An unknown category name expects the unfiltered configuration, and
    // the sequence of aurora-drift and rain-window opens at its second record, so the first record
    // to show is not the front of the list.
    const std::vector<Case> cases = {
        {BrowserRoute::library(), std::nullopt, {}, ""},
        {BrowserRoute::feedback(), std::nullopt, {}, ""},
        {BrowserRoute::settings(), std::nullopt, {}, ""},
        {BrowserRoute::discover(), std::nullopt, {}, ""},
        {BrowserRoute::browse(), saved, {}, ""},
        {BrowserRoute::browseSectionQuery(query), sectioned, {}, ""},
        {BrowserRoute::newest(), fresh, {}, ""},
        {BrowserRoute::browseCategory(MarivoltCategory(MarivoltCategory::scifi).rawValue()),
         category,
         {},
         ""},
        {BrowserRoute::browseCategory("no-such-category"), fresh, {}, ""},
        {BrowserRoute::editor(), std::nullopt, {}, ""},
        {BrowserRoute::search("rain"), searched, {}, ""},
        {BrowserRoute::marivoltDetail(first), std::nullopt, {"seed-aurora-drift"}, "seed-aurora-drift"},
        {BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({first, second}, "seed-rain-window")),
         std::nullopt,
         {"seed-aurora-drift", "seed-rain-window"},
         "seed-rain-window"},
        {BrowserRoute::discoverCollection(collection), std::nullopt, {}, ""},
        {BrowserRoute::discoverCollections(DiscoverAllCollectionsRoute{"All", {{"a", "b"}}}),
         std::nullopt,
         {},
         ""},
        {BrowserRoute::userProfile("user-7"), std::nullopt, {}, ""},
        {BrowserRoute::playlists(), std::nullopt, {}, ""},
        {BrowserRoute::playlistDetail(playlist), std::nullopt, {}, ""},
    };
    // A set, because browseCategory has two rows that add one ordinal between them. A new route
    // kind without a row here makes the final count fall short of routeCount.
    std::set<std::size_t> ordinals;
    window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route.id());
        ordinals.insert(c.route.ordinal());
        router_->push(c.route);
        update();
        const auto content = lastGiven(c.route);
        // An assertion that stops the test, since the lines below dereference the content.
        ASSERT_TRUE(content) << "the route's own slot made its screen";
        EXPECT_EQ(content->browse, c.browse);
        std::vector<std::string> names;
        for (const auto& r : content->detailRecords)
            names.push_back(r.recordID().recordName);
        EXPECT_EQ(names, c.records);
        EXPECT_EQ(content->detailFirstRecordName, c.firstRecord);
        // Popped again before the next row, so each route is tested directly above the root and
        // the stack does not grow.
        router_->goBack();
        update();
    }
    EXPECT_EQ(ordinals.size(), BrowserRoute::routeCount) << "every route kind is in the table";
}

TEST_F(BrowserDestinationTest, ARouteWithoutItsScreenShowsAnEmptyPageWithItsTitle) {
    // Only Discover has a screen here.
    AppNavigationSlots::shared().destinations[BrowserRoute::discover().ordinal()] =
        [](const BrowserDestinationContent&) { return AnyView(declarative::Color::clear()); };
    window();
    // Discover is the root and has a slot, so no placeholder may exist before the first push.
    EXPECT_TRUE(viewsOf<RoutePlaceholderPage>(page()).empty());
    for (const auto& route :
         {BrowserRoute::settings(), BrowserRoute::search("rain"), BrowserRoute::playlists()}) {
        router_->push(route);
        update();
        // Pages come back in tree order and nothing is popped in this loop, so the last one
        // belongs to the route just pushed.
        const auto pages = viewsOf<RoutePlaceholderPage>(page());
        ASSERT_FALSE(pages.empty());
        EXPECT_EQ(pages.back()->title, route.title());
    }
    EXPECT_EQ(viewsOf<RoutePlaceholderPage>(page()).size(), 3u) << "the covered pages stay built";
}

TEST_F(BrowserDestinationTest, SequencePagersOfDifferentListsAreSeparateScreens) {
    recordEveryRoute();
    const auto a = record("a"), b = record("b"), c = record("c");
    // Both lists start at "a" and hold two records, so their route ids are equal. Telling them
    // apart takes the record names, a,b against a,c.
    const auto one = BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({a, b}, "a"));
    const auto other = BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({a, c}, "a"));
    EXPECT_EQ(one.id(), other.id()) << "the route's own id counts the records";
    EXPECT_EQ(browserDestinationIdentity(one), "marivoltSequence:a:a,b");
    EXPECT_EQ(browserDestinationIdentity(other), "marivoltSequence:a:a,c");
    EXPECT_EQ(browserDestinationIdentity(BrowserRoute::marivoltDetail(b)), "marivolt:b");
    EXPECT_EQ(browserDestinationIdentity(BrowserRoute::settings()), std::nullopt);

    // In place at the top of the stack: the other list starts a new pager, the same one keeps it.
    window();
    router_->push(one);
    update();
    EXPECT_EQ((*appeared_)[one.id()], 1);
    // A route built anew from equal records, so it is the equal identity that must keep the pager
    // and not the same object.
    router_->replaceTop(BrowserRoute::marivoltDetailSequence(MarivoltDetailSequence({a, b}, "a")));
    update();
    EXPECT_EQ((*appeared_)[one.id()], 1) << "the same pager";
    router_->replaceTop(other);
    update();
    // Still looked up under the first route's id: the other list shares it, so its new pager
    // raises the same count from 1 to 2.
    EXPECT_EQ((*appeared_)[one.id()], 2) << "a new pager with fresh state";
}

TEST_F(BrowserDestinationTest, OnlyTheTopScreenDrivesTheTitleBarAndDiscoverStaysTransparent) {
    recordEveryRoute();
    auto& win = *window().window();
    auto active = [this] {
        std::vector<bool> out;
        for (const auto* titlebar : titlebars())
            out.push_back(titlebar->isActive);
        return out;
    };
    // contentTransparent_ is still false here, so the transparency below can only come from how
    // Discover is treated.
    EXPECT_EQ(active(), std::vector<bool>{true});
    EXPECT_TRUE(win.titlebarAppearsTransparent()) << "Discover, though its content says opaque";

    router_->push(BrowserRoute::settings());
    update();
    EXPECT_EQ(active(), (std::vector<bool>{false, true})) << "the covered Discover is off display";
    EXPECT_FALSE(win.titlebarAppearsTransparent()) << "settings follows its content";
    *contentTransparent_ = true;
    // Replacing the top runs the library's slot, which reads the flag just set to true. The stack
    // stays two deep.
    router_->replaceTop(BrowserRoute::library());
    update();
    EXPECT_TRUE(win.titlebarAppearsTransparent()) << "the library's content rests at its top";

    *contentTransparent_ = false;
    // Built with the flag back at false. Discover and the library stay beneath it, which gives
    // three title bars with the last one active.
    router_->push(BrowserRoute::playlists());
    update();
    EXPECT_EQ(active(), (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(win.titlebarAppearsTransparent());

    // Back to the root: Discover is on display again.
    router_->goBack();
    // Two pops, for playlists and the library, and one update that settles both.
    router_->goBack();
    update();
    EXPECT_EQ(active(), std::vector<bool>{true});
    EXPECT_TRUE(win.titlebarAppearsTransparent());
}

} // namespace
} // namespace marivolt::test
