// The delegate's handling of opened links: which link of a request is handled, the library links
// with their alerts (answered through Platform/ui's alert), and the wallpaper links fetched from
// the local cloud engine.
#include "Marivolt/Shell/Launch/tests/AppDelegateFixture.hpp"

#include "Platform/ui/Event.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

namespace KeyCode = platform::ui::KeyCode;
namespace ModalResponse = platform::ui::ModalResponse;

// Drives the application delegate through a DelegateHarness: a test plants catalog records or
// library items, passes links in, and then checks the route, the detail page, the alerts and the
// calls the harness recorded. Links go through open() once the application is launched, or
// straight to the delegate to test what happens before that. Fetches and removals finish on later
// turns of the main loop, so their results are awaited with runUntil or runUntilIdle before they
// are checked. Recorded lists such as chosenWallpapers and galleryPages grow during a test, so
// later expectations include the earlier entries.
constexpr const char* kFirst = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// Both names are upper-case UUIDs, and both traits matter: the lower-case form of kFirst opens no
// detail page, and a link to kFirst does not count as a catalog choice.
constexpr const char* kSecond = "1B2C3D4E-5F60-4B7C-8D9E-0F1A2B3C4D5E";

// The kind of a link decides, not its position: the wallpaper link comes first in both mixed
// requests and loses both times.
TEST(LinkHandling, OneRequestHandlesTheFirstLinkOfTheMostPreferredKind) {
    DelegateHarness h;
    h.launch();
    h.plantWallpaper(kFirst, "Dunes");
    // Without a record ID the item has no catalog page, so its show link leads to the library.
    h.addToLibrary("lib-1", "Mine", std::nullopt);
    // A wallpaper link first and a library link second: the library link is handled.
    h.open({std::string("marivolt://wallpaper/") + kFirst, "marivolt://library-show/lib-1"});
    h.runUntilIdle();
    // The route shows that the library link won; the missing detail page shows that the wallpaper
    // link was dropped rather than handled afterwards.
    EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::library());
    EXPECT_FALSE(h.detailRecordName());
    // A settings link beats a wallpaper link; links of no kind only lead to nothing.
    h.open({std::string("marivolt://wallpaper/") + kFirst, "marivolt://settings/displays"});
    EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::settings());
    // Moves away from the settings first, so that a route changed by the next request would be
    // noticed.
    h.router().navigate(BrowserRoute::discover());
    // None of the three counts: the first has the host "library" instead of "library-show", the
    // second a foreign scheme, and the third an upper-case scheme, although lib-1 does exist.
    h.open({"marivolt://library/lib-1", "https://example.com/", "MARIVOLT://library-show/lib-1"});
    EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::discover());
    EXPECT_TRUE(h.alerts.empty());
}

// The record ID stored with the library item decides the destination. Only an ID that names a
// catalog page opens the detail; a missing one or one in lower case falls back to the library.
TEST(LinkHandling, ShowLinksOpenTheCatalogPageOrTheLibrary) {
    struct Case {
        const char* name;
        std::optional<std::string> recordID;
        bool opensDetail;
    };
    for (const auto& c : std::vector<Case>{
             {"published", std::string(kFirst), true},
             {"never published", std::nullopt, false},
             {"lower-case record name", std::string("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), false}}) {
        // A fresh harness for each case keeps the route or detail page of one case from satisfying
        // the next.
        DelegateHarness h;
        h.launch();
        h.plantWallpaper(kFirst, "Dunes");
        h.addToLibrary("lib-1", "Mine", c.recordID);
        h.open({"marivolt://library-show/lib-1"});
        // The detail page appears only after a fetch and has to be awaited, while the library
        // route is already set when open() returns.
        if (c.opensDetail) {
            EXPECT_TRUE(h.runUntil([&] { return h.detailRecordName().has_value(); })) << c.name;
            EXPECT_EQ(h.detailRecordName(), std::optional<std::string>(kFirst));
        } else {
            EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::library()) << c.name;
        }
        EXPECT_GE(h.activations, 1);
    }
}

// An unknown identifier gets an explanation instead of the removal question, and no deletion is
// attempted.
TEST(LinkHandling, AWallpaperMissingFromTheLibraryIsSaidSo) {
    DelegateHarness h;
    h.launch();
    h.open({"marivolt://library-remove/gone"});
    auto alert = h.shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText, "This wallpaper isn’t in your Library");
    EXPECT_EQ(alert->informativeText, "It may have been removed already.");
    EXPECT_TRUE(h.deleted.empty());
}

// Nothing may be deleted until the question is answered with Remove. The test answers it twice,
// first with the Return key and then with a click.
TEST(LinkHandling, RemovalAsksFirstAndReturnCancels) {
    DelegateHarness h;
    h.launch();
    h.addToLibrary("lib-1", "Aurora", std::nullopt);
    h.open({"marivolt://library-remove/lib-1"});
    auto alert = h.shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText, "Remove “Aurora” from your Library?");
    EXPECT_EQ(alert->informativeText, "It’s also removed from your playlists.");
    EXPECT_EQ(alert->alertStyle, Alert::Style::warning);
    ASSERT_EQ(alert->buttons().size(), 2u);
    EXPECT_EQ(alert->buttons()[0].title, "Remove");
    EXPECT_TRUE(alert->buttons()[0].hasDestructiveAction);
    // The destructive button has no key, and Return belongs to Cancel, so a reflexive key press
    // cannot delete a wallpaper.
    EXPECT_EQ(alert->buttons()[0].keyEquivalent, "");
    EXPECT_EQ(alert->buttons()[1].title, "Cancel");
    EXPECT_EQ(alert->buttons()[1].keyEquivalent, "\r");
    alert->sendKeyDown(KeyCode::returnKey);
    // Lets the work that follows the answer run first; otherwise the empty lists below would prove
    // little.
    h.runUntilIdle();
    EXPECT_FALSE(alert->isShown());
    EXPECT_TRUE(h.deleted.empty()) << "Return answers Cancel";
    EXPECT_TRUE(h.removedFromQueues.empty());

    // Asked again and confirmed with a click: removed from the library and every queue.
    h.open({"marivolt://library-remove/lib-1"});
    // The second request brings up its own alert, so the pointer to the answered one must be
    // replaced before a button is pressed.
    alert = h.shownAlert();
    ASSERT_TRUE(alert);
    alert->pressButton(0);
    // Waits for the queues because they are cleaned last, after the deletion has succeeded; by
    // then `deleted` is settled too.
    EXPECT_TRUE(h.runUntil([&] { return !h.removedFromQueues.empty(); }));
    EXPECT_EQ(h.deleted, (std::vector<std::string>{"lib-1"}));
    EXPECT_EQ(h.removedFromQueues, (std::vector<std::string>{"lib-1"}));
}

// The missing identifier has to be created and stored in the model before the removal, so that the
// library and the queues are asked to remove the same one.
TEST(LinkHandling, AWallpaperWithoutIdentifierGetsOneThatIsTheOneRemoved) {
    DelegateHarness h;
    h.launch();
    auto marivolt = h.addToLibrary(std::nullopt, std::nullopt, std::nullopt);
    marivolt->setIdentifier(std::nullopt);
    // Called directly because a removal link names its wallpaper by identifier, which this one
    // does not have.
    h.delegate->confirmLibraryRemoval(marivolt);
    auto alert = h.shownAlert();
    ASSERT_TRUE(alert);
    // A missing name leaves the quotation marks empty; the question is asked all the same.
    EXPECT_EQ(alert->messageText, "Remove “” from your Library?");
    alert->pressButton(0);
    EXPECT_TRUE(h.runUntil([&] { return !h.removedFromQueues.empty(); }));
    ASSERT_TRUE(marivolt->identifier());
    const auto given = *marivolt->identifier();
    // The new identifier has to parse as a UUID. Its value differs from run to run, so the lists
    // below are compared with what the model now holds.
    ASSERT_TRUE(platform::foundation::UUID::fromString(given));
    EXPECT_EQ(h.deleted, (std::vector<std::string>{given}));
    EXPECT_EQ(h.removedFromQueues, (std::vector<std::string>{given}));
}

// The queues are touched only after a successful deletion. Otherwise a wallpaper still in the
// library would vanish from the playlists.
TEST(LinkHandling, AFailedRemovalLeavesTheQueuesAndShowsTheError) {
    DelegateHarness h;
    h.failDeletion = true;
    h.launch();
    h.addToLibrary("lib-1", "Aurora", std::nullopt);
    h.open({"marivolt://library-remove/lib-1"});
    h.shownAlert()->pressButton(0);
    // The question has been answered, so the alert awaited here is the one that reports the
    // failure.
    EXPECT_TRUE(h.runUntil([&] { return h.shownAlert() != nullptr; }));
    EXPECT_EQ(h.shownAlert()->messageText, "The store is read-only.");
    // The harness records the attempt even though it fails: the entry shows that deletion was
    // tried once, not that it worked.
    EXPECT_EQ(h.deleted, (std::vector<std::string>{"lib-1"}));
    EXPECT_TRUE(h.removedFromQueues.empty());
}

TEST(LinkHandling, ASecondWallpaperLinkCancelsTheSlowFetchOfTheFirst) {
    DelegateHarness h;
    h.launch();
    h.plantWallpaper(kFirst, "Dunes");
    h.plantWallpaper(kSecond, "Glacier");
    // The closed gate holds the first fetch, so it is certainly still under way when the second
    // link arrives.
    h.gate().setOpen(false);
    // Slows down only the next fetch, the one for kFirst. If it were not cancelled, its result
    // could arrive after the second one and replace the page.
    h.faults().delayNext(1, 5, cloud::CallKind::fetch);
    h.open({std::string("marivolt://wallpaper/") + kFirst});
    // One waiting call proves that the first fetch has really started; without this the second
    // link might find nothing to cancel.
    ASSERT_TRUE(h.runUntil([&] { return h.gate().waitingCalls() == 1; }));
    // Wallpaper links are also accepted with the debug scheme, and they cancel a fetch begun under
    // the normal one.
    h.open({std::string("marivolt-debug://wallpaper/") + kSecond});
    h.gate().setOpen(true);
    EXPECT_TRUE(h.runUntil([&] { return h.detailRecordName().has_value(); }));
    // The condition is never true, so the loop turns for the whole 300 milliseconds and gives a
    // late first result time to show itself.
    DelegateHarness::main().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(h.detailRecordName(), std::optional<std::string>(kSecond));
    EXPECT_TRUE(h.alerts.empty()) << "the cancelled fetch shows nothing";
}

// Different causes end in the same alert with a single OK button, and none of them leaves a detail
// page behind.
TEST(LinkHandling, AWallpaperThatCannotBeOpenedIsUnavailable) {
    struct Case {
        const char* name;
        // Prepares the launched harness just before the link is opened.
        std::function<void(DelegateHarness&)> plant;
    };
    // In the second case the record exists, so only the injected failure can cause the alert. In
    // the third a record has the right name but the type "UserProfile", so finding the name is not
    // enough.
    const std::vector<Case> cases{
        {"not found", [](DelegateHarness&) {}},
        {"network failure",
         [](DelegateHarness& h) {
             h.plantWallpaper(kFirst, "Dunes");
             h.faults().failNext(1, cloud::Error::Code::networkFailure, cloud::CallKind::fetch);
         }},
        {"another record type", [](DelegateHarness& h) { h.plantWallpaper(kFirst, "Dunes", "UserProfile"); }},
    };
    for (const auto& c : cases) {
        DelegateHarness h;
        h.launch();
        c.plant(h);
        h.open({std::string("marivolt://wallpaper/") + kFirst});
        ASSERT_TRUE(h.runUntil([&] { return h.shownAlert() != nullptr; })) << c.name;
        auto alert = h.shownAlert();
        EXPECT_EQ(alert->messageText, "Wallpaper Unavailable") << c.name;
        EXPECT_EQ(alert->informativeText,
                  "This wallpaper couldn’t be opened. Check your internet connection and try again.");
        EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"OK"}));
        EXPECT_FALSE(h.detailRecordName());
    }
}

// The way to choose a wallpaper until the library screen exists: "marivolt://wallpaper/<name>" with a
// catalog record name that is no gallery link's (the default catalog's names are words).
TEST(LinkHandling, ACatalogWallpapersLinkChoosesItAndOnlySafeNamesCount) {
    // An empty `chosen` means only that the link is no catalog choice; it may still be a link of
    // another kind, as the one with kFirst is.
    struct Case {
        std::string url;
        std::optional<std::string> chosen;
    };
    // Sixty-four characters are accepted and sixty-five are not. Dots that would climb a folder,
    // an encoded slash, a second path part, an empty name, a query, a fragment, a user, the debug
    // scheme and another host each rule a link out.
    const std::vector<Case> cases{
        {"marivolt://wallpaper/seed-aurora-drift", "seed-aurora-drift"},
        {"marivolt://wallpaper/" + std::string(64, 'a'), std::string(64, 'a')},
        {"marivolt://wallpaper/" + std::string(65, 'a'), std::nullopt},
        {std::string("marivolt://wallpaper/") + kFirst, std::nullopt}, // a gallery link: its detail screen
        {"marivolt://wallpaper/..", std::nullopt},
        {"marivolt://wallpaper/seed%2Faurora", std::nullopt},
        {"marivolt://wallpaper/a/b", std::nullopt},
        {"marivolt://wallpaper/", std::nullopt},
        {"marivolt://wallpaper/seed-aurora-drift?x=1", std::nullopt},
        {"marivolt://wallpaper/seed-aurora-drift#top", std::nullopt},
        {"marivolt://user@wallpaper/seed-aurora-drift", std::nullopt},
        {"marivolt-debug://wallpaper/seed-aurora-drift", std::nullopt},
        {"marivolt://library/seed-aurora-drift", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = platform::foundation::URL::parse(c.url);
        // Each address must parse, so that an empty result below comes from the rule for names and
        // not from a malformed URL.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(AppDelegate::catalogWallpaperOfLink(*url), c.chosen) << c.url;
    }

    // The rule was tested on its own above; from here the same kind of link passes through a
    // running delegate.
    DelegateHarness h;
    h.launch();
    h.open({"marivolt://wallpaper/seed-aurora-drift"});
    h.runUntilIdle();
    EXPECT_EQ(h.chosenWallpapers, std::vector<std::string>{"seed-aurora-drift"});
    EXPECT_FALSE(h.detailRecordName()) << "no detail screen for a catalog choice";
    EXPECT_TRUE(h.alerts.empty());

    // A choice that fails says the wallpaper is unavailable.
    h.failChoice = true;
    h.open({"marivolt://wallpaper/seed-mandel-deep"});
    ASSERT_TRUE(h.runUntil([&] { return h.shownAlert() != nullptr; }));
    EXPECT_EQ(h.shownAlert()->messageText, "Wallpaper Unavailable");
    // The failed choice is recorded as well, so the list holds both names although only the first
    // was successful.
    EXPECT_EQ(h.chosenWallpapers, (std::vector<std::string>{"seed-aurora-drift", "seed-mandel-deep"}));
}

// Before the launch, links of different kinds are held side by side, one request after another,
// and the launch then handles them all. The preference for one kind applies only within a single
// request.
TEST(LinkHandling, LinksBeforeTheMainWindowWaitForTheNormalLaunch) {
    DelegateHarness h;
    h.plantWallpaper(kFirst, "Dunes");
    h.delegate->applicationOpenURLs({std::string("marivolt://wallpaper/") + kFirst});
    // No item lib-9 is ever added, so this link has to end in the alert checked after the launch.
    h.delegate->applicationOpenURLs({"marivolt://library-show/lib-9"});
    h.delegate->applicationOpenURLs({"marivolt://settings/displays"});
    h.delegate->applicationOpenURLs({"marivolt://wallpaper/seed-aurora-drift"});
    EXPECT_TRUE(h.delegate->pendingGalleryWallpaperLink());
    EXPECT_EQ(h.delegate->pendingCatalogWallpaper(), std::optional<std::string>("seed-aurora-drift"));
    // The name is held back, not chosen early: the choice is made during the launch.
    EXPECT_TRUE(h.chosenWallpapers.empty());
    EXPECT_TRUE(h.delegate->pendingLibraryItemLink());
    EXPECT_TRUE(h.delegate->pendingDisplaySettingsLink());
    EXPECT_FALSE(h.delegate->windowController()) << "a normal start waits for its launch";
    h.launch();
    EXPECT_FALSE(h.delegate->pendingGalleryWallpaperLink());
    EXPECT_FALSE(h.delegate->pendingLibraryItemLink());
    EXPECT_FALSE(h.delegate->pendingDisplaySettingsLink());
    EXPECT_FALSE(h.delegate->pendingCatalogWallpaper());
    EXPECT_EQ(h.chosenWallpapers, std::vector<std::string>{"seed-aurora-drift"});
    // In order: the wallpaper's fetch starts, the library link finds nothing, the settings open;
    // the fetch ends last and shows the detail page.
    ASSERT_TRUE(h.shownAlert());
    EXPECT_EQ(h.shownAlert()->messageText, "This wallpaper isn’t in your Library");
    // Only the fetched page needs waiting for; the other links have been dealt with by the time
    // launch() returns.
    EXPECT_TRUE(h.runUntil([&] { return h.detailRecordName().has_value(); }));
    EXPECT_EQ(h.detailRecordName(), std::optional<std::string>(kFirst));
}

TEST(LinkHandling, AShowLinkAtLaunchWaitsForTheDefaultWallpapersSeeding) {
    // The link comes with the launch, the default wallpaper's seeding on a later turn (this
    // executable has no bundled wallpaper, so the test adds it meanwhile): a wallpaper that arrives
    // before the seeding has run is found; one that never does is said to be missing once, after it.
    const struct {
        const char* name;
        bool arrives;
    } cases[] = {{"arrives", true}, {"never there", false}};
    for (const auto& c : cases) {
        DelegateHarness h;
        h.seedDefaultWallpaperLater();
        h.delegate->applicationOpenURLs({"marivolt://library-show/lib-7"});
        // The launch steps are called one by one, so the test can look at the alerts and add the
        // wallpaper before the later turn runs.
        h.delegate->applicationWillFinishLaunching();
        h.delegate->applicationDidFinishLaunching();
        // An alert here would mean that the library was searched before the seeding had its
        // chance.
        EXPECT_TRUE(h.alerts.empty()) << c.name;
        if (c.arrives)
            h.addToLibrary("lib-7", "Petals", std::nullopt);
        h.runUntilIdle();
        // Exactly one alert for the missing wallpaper: the search during the launch must not
        // report it in addition to the one after the seeding.
        EXPECT_EQ(h.alerts.size(), c.arrives ? 0u : 1u) << c.name;
        if (c.arrives)
            EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::library()) << c.name;
        else
            EXPECT_EQ(h.shownAlert()->messageText, "This wallpaper isn’t in your Library");
    }
}

TEST(LinkHandling, TheComponentGalleryLinkWaitsForTheLaunchThenOpensAtItsPage) {
    DelegateHarness h;
    h.delegate->applicationOpenURLs({"marivolt-debug://components/capabilities"});
    ASSERT_TRUE(h.delegate->pendingComponentGalleryLink());
    // The page is the part of the path behind the host: "components/capabilities" gives
    // "capabilities".
    EXPECT_EQ(h.delegate->pendingComponentGalleryLink()->page, "capabilities");
    EXPECT_TRUE(h.galleryPages.empty());
    h.launch();
    EXPECT_FALSE(h.delegate->pendingComponentGalleryLink());
    EXPECT_EQ(h.galleryPages, (std::vector<std::string>{"capabilities"}));

    // While it runs: at once, the page as the link names it (the window picks the first for an
    // unknown one); only the debug scheme opens it.
    const int activations = h.activations;
    h.open({"marivolt-debug://components"});
    h.open({"marivolt-debug://components/no-such-page"});
    h.open({"marivolt://components/capabilities"});
    // A link without a page passes on an empty string, an unknown page passes unchanged, and the
    // link with the normal scheme adds no entry.
    EXPECT_EQ(h.galleryPages, (std::vector<std::string>{"capabilities", "", "no-such-page"}));
    // Three links were opened but only two activations are added: the refused one does not bring
    // the application forward.
    EXPECT_EQ(h.activations, activations + 2);
    // Another kind of link in the same request is handled first, the gallery's not at all.
    h.open({"marivolt-debug://components/capabilities", "marivolt://settings/displays"});
    // Still the three pages from before, so the gallery link in this request was dropped.
    EXPECT_EQ(h.galleryPages.size(), 3u);
    EXPECT_EQ(h.router().currentBaseRoute.get(), BrowserRoute::settings());
}

} // namespace
} // namespace marivolt::testing
