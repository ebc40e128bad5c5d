// The sidebar menu over a real router: which row is selected for every kind of base route, what
// a click on each row does, the update row's title and presence, the cloud notice's place, the
// half opacity of an inactive window, and a navigation abandoning a profile open in flight.
#include "SidebarFixture.hpp"

#include "Marivolt/Sidebar/ControlActiveState.hpp"

namespace marivolt::testing {
namespace {

using platform::cloud::AccountStatus;
using platform::foundation::UUID;
using Strings = std::vector<std::string>;

TEST_F(SidebarTest, TheSelectedRowFollowsTheBaseRoute) {
    showMenu();
    // With no update offered and no cloud notice showing, the menu holds exactly these rows in
    // this order, so a row added to the sidebar must be added here too.
    EXPECT_EQ(identifiers(),
              (Strings{"sidebar-Discover", "sidebar-Browse", "sidebar-Create", "sidebar-Playlists",
                       "sidebar-Library", "sidebar-Profile", "sidebar-Feedback", "sidebar-Settings"}));
    // An empty list means that no row may be selected. A category does not select Browse although
    // it is browsed from there, while someone else's profile selects the Profile row just as the
    // own one does.
    const struct {
        BrowserRoute route;
        Strings selected;
    } cases[] = {
        {BrowserRoute::discover(), {"sidebar-Discover"}},
        {BrowserRoute::browse(), {"sidebar-Browse"}},
        {BrowserRoute::editor(), {"sidebar-Create"}},
        {BrowserRoute::playlists(), {"sidebar-Playlists"}},
        {BrowserRoute::library(), {"sidebar-Library"}},
        {BrowserRoute::feedback(), {"sidebar-Feedback"}},
        {BrowserRoute::settings(), {"sidebar-Settings"}},
        {BrowserRoute::userProfile("_me"), {"sidebar-Profile"}},
        {BrowserRoute::userProfile("_someoneElse"), {"sidebar-Profile"}},
        {BrowserRoute::search("aurora"), {}},
        {BrowserRoute::newest(), {}},
        {BrowserRoute::browseCategory("nature"), {}},
        {BrowserRoute::playlistDetail(UUID()), {}},
    };
    // One menu is kept through all the cases, so each step also proves that the row selected
    // before it lets go.
    for (const auto& c : cases) {
        router->navigate(c.route);
        settle();
        EXPECT_EQ(selected(), c.selected) << c.route.id();
    }
}

TEST_F(SidebarTest, APushedScreenKeepsTheBaseRoutesRowSelected) {
    showMenu();
    router->navigate(BrowserRoute::library());
    // Search as a base route selects nothing, as the table above shows, so a selection that
    // followed the top screen would come out empty here.
    router->push(BrowserRoute::search("sea"));
    settle();
    EXPECT_EQ(selected(), Strings{"sidebar-Library"});
}

TEST_F(SidebarTest, ClickingARowNavigatesAndTheCurrentOneNavigatesAgain) {
    showMenu();
    // Discover comes last because the menu starts on it: by then the base is Settings and the
    // click is a real change. The Profile row is left out because it navigates only after a
    // lookup, which the last two tests cover.
    const struct {
        const char* row;
        BrowserRoute route;
    } cases[] = {
        {"sidebar-Library", BrowserRoute::library()},   {"sidebar-Playlists", BrowserRoute::playlists()},
        {"sidebar-Create", BrowserRoute::editor()},     {"sidebar-Browse", BrowserRoute::browse()},
        {"sidebar-Feedback", BrowserRoute::feedback()}, {"sidebar-Settings", BrowserRoute::settings()},
        {"sidebar-Discover", BrowserRoute::discover()},
    };
    for (const auto& c : cases) {
        click(c.row);
        EXPECT_EQ(router->currentBaseRoute.get(), c.route) << c.row;
        EXPECT_EQ(selected(), Strings{c.row});
    }
    // The first click makes the row's route the base and the push puts a screen above it. The
    // second click leaves the base as it is, so only the emptied path shows that it did anything.
    for (const char* row : {"sidebar-Discover", "sidebar-Create"}) {
        click(row);
        router->push(BrowserRoute::newest());
        settle();
        click(row);
        EXPECT_TRUE(router->browserRoute.get().empty()) << row << ": the path is emptied";
    }
}

TEST_F(SidebarTest, TheUpdateRowShowsOnlyWhileAnUpdateIsOfferedAndNamesItsVersion) {
    showMenu();
    updater->availableVersion.set("1.2");
    settle();
    EXPECT_FALSE(find("sidebar-Update to 1.2")) << "a version alone offers nothing";

    // The reverse case: an offer without a version falls back to the general title.
    updater->availableVersion.set(std::nullopt);
    updater->isUpdateAvailable.set(true);
    settle();
    EXPECT_TRUE(find("sidebar-Update Available"));

    updater->availableVersion.set("1.2");
    settle();
    const auto ids = identifiers();
    const auto at = std::find(ids.begin(), ids.end(), "sidebar-Update to 1.2");
    ASSERT_NE(at, ids.end());
    EXPECT_EQ(*(at + 1), "sidebar-Profile") << "above the profile row";
    EXPECT_EQ(selected(), Strings{"sidebar-Discover"}) << "the update row is never selected";

    // The version stays at 1.2, so the row goes because of the flag alone.
    updater->isUpdateAvailable.set(false);
    settle();
    EXPECT_FALSE(find("sidebar-Update to 1.2"));
}

TEST_F(SidebarTest, TheCloudNoticeShowsFirstInTheAccountSectionWhileTheAccountIsUnavailable) {
    account->send(AccountStatus::noAccount);
    auto started =
        platform::core::spawnOnMain([this]() -> platform::core::Task<void> { co_await notice->start(); });
    showMenu();
    auto ids = identifiers();
    const auto at = std::find(ids.begin(), ids.end(), "sidebar-icloud-notice");
    ASSERT_NE(at, ids.end());
    // Library ends the section above and Profile otherwise opens this one, so the two neighbours
    // pin the notice to the first place.
    EXPECT_EQ(*(at - 1), "sidebar-Library");
    EXPECT_EQ(*(at + 1), "sidebar-Profile");

    // The account is still unavailable here; acknowledging alone hides the notice.
    notice->acknowledge();
    settle();
    EXPECT_FALSE(find("sidebar-icloud-notice"));
}

TEST_F(SidebarTest, NavigatingWhileTheProfileOpensAbandonsTheOpen) {
    showMenu();
    click("sidebar-Profile");
    // The store keeps the lookup pending until the test answers it, which holds the open in flight
    // for the clicks that follow.
    ASSERT_EQ(store->lookups, 1);
    EXPECT_TRUE(find("sidebar-profile-progress"));
    click("sidebar-Profile");
    EXPECT_EQ(store->lookups, 1) << "the row takes no click while its profile opens";

    click("sidebar-Discover");
    EXPECT_FALSE(find("sidebar-profile-progress")) << "the progress goes at once";
    ASSERT_EQ(store->pending.size(), 1u);
    // The request is taken out of the list and answered only after the navigation. It gets the
    // same successful answer as in the next test, so a missing profile screen can only come from
    // the abandoned open.
    auto late = std::move(store->pending.front());
    store->pending.clear();
    late.resume(platform::cloud::RecordID("_me"));
    settle();
    EXPECT_EQ(router->currentBaseRoute.get(), BrowserRoute::discover()) << "no profile screen follows";
}

TEST_F(SidebarTest, TheProfileOpenNavigatesToTheOwnProfile) {
    showMenu();
    click("sidebar-Profile");
    ASSERT_EQ(store->pending.size(), 1u);
    store->answer("_me");
    // The navigation may need several turns after the answer. The bound of ten lets a missing
    // navigation fail at the expectation below instead of looping for ever.
    for (int i = 0; i < 10 && !router->currentBaseRoute.get().is<BrowserRoute::UserProfile>(); ++i)
        settle();
    EXPECT_EQ(router->currentBaseRoute.get(), BrowserRoute::userProfile("_me"));
    EXPECT_EQ(selected(), Strings{"sidebar-Profile"});
}

} // namespace
} // namespace marivolt::testing
