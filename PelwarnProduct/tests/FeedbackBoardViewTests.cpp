// The feedback board's pictures and overlay handling in an offscreen window, over a manager that
// holds sample topics and is not configured (so nothing reaches a backend): the rows' looks by
// status, vote and contrast; the board's sections; Escape and the dimmed area closing an overlay.

#include "FeedbackTestConfig.hpp"
#include "OnboardingSupport.hpp"

#include "PelwarnProduct/Feedback/FeedbackBackend.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/Views/FeedbackItemRow.hpp"
#include "PelwarnProduct/Views/FeedbackLinks.hpp"
#include "PelwarnProduct/Views/FeedbackStyle.hpp"
#include "PelwarnProduct/Views/FeedbackTopicDetailView.hpp"
#include "PelwarnProduct/Views/FeedbackTopicRow.hpp"
#include "PelwarnProduct/Views/FeedbackView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/MatchedGeometry.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/net/URLSession.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/TextEditor.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pelwarn {
namespace {

namespace dc = platform::declarative;

// Mounts the feedback views in offscreen windows over sample data, then compares pictures with
// golden ones or sends events and reads the manager and the view tree. The fixture's manager has
// no backend and no configuration, so votes and comments show their optimistic state first and
// fail once the main executor runs. The loading test replaces that manager with one whose server
// withholds its answer. Animations follow a manual clock: a test advances it and updates the
// hosting view before expecting a view to be gone. The free helpers search the tree and work out
// where a view appears, so that clicks can be aimed at it.
FeedbackTopic sample(std::string id, std::string title, std::string summary, FeedbackStatus status,
                     std::optional<FeedbackCategory> category, std::int64_t items, std::int64_t votes) {
    FeedbackTopic t;
    t.id = std::move(id);
    t.productId = "marivolt";
    t.title = std::move(title);
    t.summary = std::move(summary);
    t.status = status;
    t.category = category;
    t.itemCount = items;
    t.voteCount = votes;
    return t;
}

// Walks depth first, a parent before its children and siblings in order, so the first group found
// on the board belongs to the first topic's row. Results are appended without clearing the vector,
// and the pointers are good only while the views stay in the tree.
void collectGroups(platform::ui::View& view, std::vector<dc::MatchedGeometryGroupView*>& out) {
    if (auto* group = dynamic_cast<dc::MatchedGeometryGroupView*>(&view))
        out.push_back(group);
    for (auto& child : view.subviews())
        collectGroups(*child, out);
}

// Where a view shows in `root`: its frame moved by its ancestors' and scaled about its centre by
// its own layer transform.
dc::Rect shownIn(const platform::ui::View& root, const platform::ui::View& view) {
    auto f = view.frame();
    // Each ancestor adds its frame's origin and takes off its bounds' origin, which accounts for
    // scrolling: y 300 inside a view at y 50 scrolled by 120 shows at 300 + 50 - 120 = 230. The
    // root adds nothing, so the result is in its coordinates.
    for (auto* up = view.superview(); up && up != &root; up = up->superview())
        f = dc::Rect(f.minX() + up->frame().minX() - up->bounds().minX(),
                     f.minY() + up->frame().minY() - up->bounds().minY(), f.width(), f.height());
    const auto t = view.layer()->transform();
    // Here a and d are the horizontal and vertical scale. With a width of 200 centred at 150, a
    // scale of 0.5 and a shift of 10, the view shows 100 wide from 150 + 10 - 50 = 110. Transforms
    // on the ancestors are not counted.
    const double w = f.width() * t.a, h = f.height() * t.d;
    return dc::Rect(f.midX() + t.tx - w / 2, f.midY() + t.ty - h / 2, w, h);
}

platform::ui::Event escape() {
    platform::ui::Event e;
    e.type = platform::ui::Event::Type::keyDown;
    e.keyCode = 53;
    return e;
}

class FeedbackBoardViewTest : public ::testing::Test {
protected:
    FeedbackBoardViewTest() {
        // With no backend and no call to configure, a vote or comment made through this manager
        // cannot succeed, which the rollback and error tests rely on.
        manager = std::make_shared<FeedbackManager>(FeedbackManager::Environment{
            &defaults, &clock, nullptr, [] { return std::optional<std::string>("device-1"); }});
        FeedbackState state;
        // The order matters: tests take the first topic as the open one with 41 votes, and the row
        // pictures use the first four, leaving out the rejected one at the end.
        state.topics = {
            sample("open", "Playlists by time of day", "Morning scenes at breakfast.", FeedbackStatus::open,
                   FeedbackCategory::feature, 12, 41),
            sample("voted", "Pause on battery", "", FeedbackStatus::open, FeedbackCategory::bug, 0, 7),
            sample("pending", "Your new request", "Waiting for review.", FeedbackStatus::pending,
                   std::nullopt, 1, 0),
            sample("spam", "Buy now", "", FeedbackStatus::completed, FeedbackCategory::spam, 2, 3),
            sample("rejected", "Never shown", "", FeedbackStatus::rejected, FeedbackCategory::feature, 0, 0),
        };
        state.votedTopicIds = {"voted"};
        manager->setState(state);
    }
    // The appearance fetches hold the manager: let them end while its clock and defaults live.
    ~FeedbackBoardViewTest() override { platform::core::MainExecutor::shared().runUntilIdle(); }
    // A part of the picture (pixels, 2 per point) against its golden picture.
    void check(test::MountedOnboarding& mounted, const std::string& name, platform::graphics::Rect part) {
        // Brings the views up to date with any change of state or environment made since the
        // mount, so callers need not do it before a picture.
        mounted.hosting->updateNow();
        test::expectMatchesGolden(mounted.picture().cropped(part), "feedback-" + name);
    }
    // The aurora's bands at the same places on every run.
    static AuroraServices auroraPlaces() {
        auto next = std::make_shared<double>(0.2);
        // The step is added before the value is returned, so the places run 0.57, 0.94, 0.31 and
        // so on, always below 1. The counter is shared by copies of the function, while each call
        // of auroraPlaces starts a fresh sequence.
        return {nullptr, [next] { return *next = std::fmod(*next + 0.37, 1.0); }};
    }
    // The 20 is the bottom inset. The manager is taken at the time of the call, so a test that
    // replaces it must do so before building the board.
    FeedbackView board(FeedbackBackground background = FeedbackBackground::vibrant) {
        return FeedbackView("Shape it", {"Vote for what matters."}, {dc::Color::purple(), dc::Color::blue()},
                            background, 20, FeedbackView::Services{manager, &clock, auroraPlaces()});
    }

    // The folder must exist before the defaults that keep their file in it, and the defaults and
    // clock must outlive the manager, which holds pointers to both.
    platform::foundation::TemporaryDirectory folder{"feedback-board-view"};
    platform::foundation::UserDefaults defaults{"feedback-board-view", folder.path() / "defaults.plist"};
    platform::core::ManualClock clock;
    std::shared_ptr<FeedbackManager> manager;
};

TEST_F(FeedbackBoardViewTest, RowsShowTheirStatusVoteAndBadges) {
    const auto topics = manager->state().topics;
    std::vector<dc::AnyView> rows;
    // Stops before the fifth sample, the rejected topic.
    for (int i = 0; i < 4; ++i)
        rows.push_back(FeedbackTopicRow(manager, topics[static_cast<std::size_t>(i)]));
    auto column = dc::VStack(dc::HorizontalAlignment::center, 8, rows)
                      .padding(8)
                      .background(dc::Color::system(platform::ui::SystemColor::windowBackground));
    test::MountedOnboarding light(column, {420, 380});
    // The vote column (arrow and count, spinner) and the badge column.
    check(light, "rows-light-votes", {0, 0, 130, 760});
    // In pixels at 2 per point, 600 to 840 is the strip from 300 to 420 points, the right end of
    // the 420-point window.
    check(light, "rows-light-badges", {600, 0, 240, 760});
    dc::EnvironmentValues dark;
    dark.set<dc::ColorSchemeKey>(dc::ColorScheme::dark);
    dark.set<dc::ColorSchemeContrastKey>(dc::ColorSchemeContrast::increased);
    // The same mounted rows change appearance here, so the picture also depends on their following
    // a change of environment after they were first drawn.
    light.hosting->setEnvironment(dark);
    check(light, "rows-dark-contrast", {0, 0, 840, 190});
}

// The surfaces, badges, topic rows and item rows in each of the four appearances, at one pixel a
// point: the faint card lets the stripes behind it through and the overlay card does not; the
// border darkens (or brightens) with increased contrast.
TEST_F(FeedbackBoardViewTest, TheCardsFollowEachSchemeAndContrast) {
    const auto topics = manager->state().topics;
    FeedbackItem bare;
    bare.id = "b";
    bare.description = "Warm scenes between six and nine.";
    bare.status = FeedbackStatus::open;
    bare.votes = 3;
    // Copied before the differences are set, so both items share the description and the open
    // status while one has a title, a vote and a larger count.
    FeedbackItem voted = bare;
    voted.id = "a";
    voted.title = "Sunrise scenes";
    voted.votes = 14;
    auto state = manager->state();
    state.votedItemIds = {"a"};
    manager->setState(state);

    const auto label = [](const char* text) {
        return dc::Text::verbatim(text).font(dc::Font::system(11)).padding(10);
    };
    std::vector<dc::AnyView> stripes;
    // Twelve stripes of 30 points fill the 360-point width exactly, so there is colour behind both
    // cards wherever they lie.
    for (int i = 0; i < 12; ++i)
        stripes.push_back((i % 2 ? dc::Color::red() : dc::Color::green()).frame(30, 44));
    auto surfaces =
        dc::HStack(dc::VerticalAlignment::center, 20,
                   {feedbackSurface(label("row card"), 16, false), feedbackSurface(label("overlay card"), 16, true)})
            .frame(360, 44)
            .background(dc::HStack(dc::VerticalAlignment::center, 0, stripes));
    std::vector<dc::AnyView> parts{surfaces};
    for (int i = 0; i < 4; ++i)
        parts.push_back(FeedbackTopicRow(manager, topics[static_cast<std::size_t>(i)]));
    parts.push_back(FeedbackItemRow(manager, voted));
    parts.push_back(FeedbackItemRow(manager, bare));
    // The flexible frame fills the window and holds the column at its top, so the window
    // background lies behind the whole picture and not just behind the rows.
    auto column = dc::VStack(dc::HorizontalAlignment::center, 8, parts)
                      .padding(8)
                      .frame(dc::FlexibleFrame{.maxWidth = dc::infinity, .maxHeight = dc::infinity,
                                               .alignment = dc::Alignment::top()})
                      .background(dc::Color::system(platform::ui::SystemColor::windowBackground));
    test::MountedOnboarding mounted(column, {376, 600});
    const struct {
        dc::ColorScheme scheme;
        dc::ColorSchemeContrast contrast;
        const char* name;
    } appearances[] = {{dc::ColorScheme::light, dc::ColorSchemeContrast::standard, "light"},
                       {dc::ColorScheme::light, dc::ColorSchemeContrast::increased, "light-contrast"},
                       {dc::ColorScheme::dark, dc::ColorSchemeContrast::standard, "dark"},
                       {dc::ColorScheme::dark, dc::ColorSchemeContrast::increased, "dark-contrast"}};
    // One mount serves the four pictures. Each round sets both scheme and contrast on a new
    // environment, so nothing is carried over from the round before.
    for (const auto& a : appearances) {
        dc::EnvironmentValues environment;
        environment.set<dc::ColorSchemeKey>(a.scheme);
        environment.set<dc::ColorSchemeContrastKey>(a.contrast);
        mounted.hosting->setEnvironment(environment);
        mounted.hosting->updateNow();
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*mounted.hosting, 1),
                                  std::string("feedback-cards-") + a.name);
    }
}

TEST_F(FeedbackBoardViewTest, ARowReportsHoverAndTapsButItsVoteButtonKeepsItsClicks) {
    int selected = 0;
    std::vector<bool> hovers;
    const auto topic = manager->state().topics[0];
    test::MountedOnboarding mounted(
        dc::AnyView(FeedbackTopicRow(
            manager, topic, [&] { ++selected; }, [&](bool inside) { hovers.push_back(inside); })),
        {600, 90});
    // The moves go through the window like real ones. The last point lies in the window's top
    // corner, outside the card's hover area, so the last report has to be false.
    platform::ui::Event move;
    move.type = platform::ui::Event::Type::mouseMoved;
    move.locationInWindow = {300, 45};
    mounted.window->sendEvent(move);
    move.locationInWindow = {300, 89.5};
    mounted.window->sendEvent(move);
    move.locationInWindow = {599, 1};
    mounted.window->sendEvent(move);
    // Only the first and last reports are checked, which leaves open how many come in between; the
    // assertion protects front and back on an empty list.
    ASSERT_FALSE(hovers.empty());
    EXPECT_TRUE(hovers.front()) << "entering the card";
    EXPECT_FALSE(hovers.back()) << "leaving it";

    mounted.click({300, 45}); // the text column
    EXPECT_EQ(selected, 1);
    // The vote button lies inside the card, which selects on a tap, so the unchanged count shows
    // that the button kept the click to itself.
    mounted.click({34, 45}); // the vote button: a vote, no selection
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(manager->state().votedTopicIds.count(topic.id)) << "voted at once";
    mounted.click({590, 45}); // the card's padding beyond the badges
    EXPECT_EQ(selected, 2);
    // The refusal waits on the main executor, which is why the vote was still visible above.
    // Running it takes the vote back, and the count must again equal the 41 copied before the
    // click.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(manager->state().votedTopicIds.count(topic.id)) << "no configuration: the vote snaps back";
    EXPECT_EQ(manager->state().topics[0].voteCount, topic.voteCount);
}

TEST_F(FeedbackBoardViewTest, ItemRowsShowTitleOrDescriptionAlone) {
    FeedbackItem titled;
    titled.id = "a";
    titled.title = "Sunrise scenes";
    titled.description = "Warm scenes between six and nine.";
    titled.status = FeedbackStatus::open;
    titled.votes = 14;
    // Copied from the titled item and then stripped of its title, so the two rows differ in the
    // title and in the vote, which goes by id.
    FeedbackItem bare = titled;
    bare.id = "b";
    bare.title = "";
    auto state = manager->state();
    state.votedItemIds = {"a"};
    manager->setState(state);
    auto column = dc::VStack(dc::HorizontalAlignment::center, 8,
                             {dc::AnyView(FeedbackItemRow(manager, titled)),
                              dc::AnyView(FeedbackItemRow(manager, bare))})
                      .padding(8);
    test::MountedOnboarding mounted(column, {380, 150});
    // The crop is 220 points wide and takes the full height of 150, so it covers the left part of
    // both rows.
    check(mounted, "items", {0, 0, 440, 300});
}

TEST_F(FeedbackBoardViewTest, TheBoardListsActiveTopicsAndSaysSoWhenThereAreNone) {
    {
        // The inner scope ends this mount before the next one begins.
        test::MountedOnboarding mounted(dc::AnyView(board(FeedbackBackground::host)), {520, 560});
        // In points this is the full width of 520, from y 144 down to 294.
        check(mounted, "board-host", {0, 288, 1040, 300});
    }
    auto view = board();
    // The filter's starting value is replaced before the view is mounted, so the first picture
    // already shows the completed topics and no click is needed.
    view.selectedFilter = dc::State<FeedbackFilter>(FeedbackFilter::completed, "selectedFilter");
    test::MountedOnboarding mounted(dc::AnyView(view), {520, 560});
    // Only the spam topic is completed: it shows without a category badge.
    check(mounted, "board-completed", {0, 288, 1040, 200});
    // The state is emptied under a mounted board, so this also checks that the board follows the
    // manager from a list to the empty message.
    manager->setState(FeedbackState{});
    mounted.hosting->updateNow();
    check(mounted, "board-empty", {0, 288, 1040, 200});
}

// With nothing cached the board shows a spinner while its first fetch runs: the manager asks a
// local server that holds the answer back until it ends.
TEST_F(FeedbackBoardViewTest, WithNothingCachedTheBoardShowsASpinnerWhileItsFetchRuns) {
    using namespace std::chrono_literals;
    using platform::net::testing::TlsTestServer;
    auto server = std::make_unique<TlsTestServer>(folder.path(), TlsTestServer::Mode::tls,
                                                  std::vector<std::string>{"backend.test"});
    // With nothing sent before the stall, the fetch can neither succeed nor fail while the picture
    // is taken.
    server->setStallAfter(0);
    platform::net::URLSessionConfiguration configuration;
    // Sends the test host name to the loopback server, so the name in the address agrees with the
    // one given to the server for its certificate, and the next line makes that certificate
    // trusted.
    configuration.resolveOverrides = {"backend.test:" + std::to_string(server->port()) + ":127.0.0.1"};
    configuration.additionalTrustedCertificatesFile = server->certificateFile();
    // Longer than the 10 s waits below, so the request's own timeout does not end the fetch while
    // the spinner is being looked at.
    configuration.timeoutIntervalForRequest = 60;
    auto backend = std::make_shared<FeedbackBackend>(std::make_shared<platform::net::URLSession>(configuration),
                                                     "https://backend.test:" + std::to_string(server->port()) + "/fn/");
    // A separate file of defaults keeps the new manager from finding any cached topics, which
    // would take the place of the spinner.
    platform::foundation::UserDefaults empty{"feedback-board-loading", folder.path() / "loading.plist"};
    // Takes the place of the fixture's manager and its sample topics; board() is called later and
    // so picks up this one.
    manager = std::make_shared<FeedbackManager>(FeedbackManager::Environment{
        &empty, &clock, backend, [] { return std::optional<std::string>("device-1"); }});
    manager->configure(test::feedbackConfig());
    {
        test::MountedOnboarding mounted(dc::AnyView(board(FeedbackBackground::host)), {520, 560});
        // The fetch starts on the main executor, so the picture has to wait until it is really
        // running.
        ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return manager->isLoading(); }, 10s));
        check(mounted, "board-loading", {0, 288, 1040, 200});
    }
    // The server's end fails the held fetch, which ends while the manager's defaults live.
    server.reset();
    // The local defaults go at the end of this test, before the fixture does, so the fetch must be
    // over by then.
    EXPECT_TRUE(platform::core::MainExecutor::shared().runUntil([&] { return !manager->isLoading(); }, 10s));
    EXPECT_TRUE(manager->state().topics.empty());
}

// The board in the dark scheme: the aurora and list, the open detail card with its shadow over the
// dimmed board, and the empty message; with a bottom inset of 120 the card and the list end above it.
TEST_F(FeedbackBoardViewTest, TheBoardInTheDarkSchemeWithABottomInset) {
    dc::EnvironmentValues dark;
    dark.set<dc::ColorSchemeKey>(dc::ColorScheme::dark);
    // Both mounts below come from this one view and share its sequence of aurora places. Swapping
    // the two blocks could therefore move the bands in the golden pictures.
    auto view = FeedbackView("Shape it", {"Vote for what matters."}, {dc::Color::purple(), dc::Color::blue()},
                             FeedbackBackground::vibrant, 120, FeedbackView::Services{manager, &clock, auroraPlaces()});
    // Over the window's background, as a window shows it.
    const auto window = dc::Color::system(platform::ui::SystemColor::windowBackground);
    {
        test::MountedOnboarding mounted(dc::AnyView(view).background(window), {520, 560});
        mounted.hosting->setEnvironment(dark);
        mounted.hosting->updateNow();
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*mounted.hosting, 1), "feedback-board-dark");
    }
    {
        // The overlay is part of the view from the start, so no click is needed to open the card.
        test::MountedOnboarding mounted(
            dc::AnyView(view.withOverlay(FeedbackView::OverlayMode::detail(manager->state().topics[0])))
                .background(window),
            {520, 560});
        mounted.hosting->setEnvironment(dark);
        mounted.hosting->updateNow();
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*mounted.hosting, 1),
                                  "feedback-board-detail-dark");
    }
}

// The topmost shown view below `root` whose accessibility label is `text`.
const platform::ui::View* findLabel(const platform::ui::View& root, const std::string& text) {
    // Skips a hidden view together with everything below it, so a label counts as found only where
    // it can be seen.
    if (root.isHiddenOrHasHiddenAncestor())
        return nullptr;
    if (auto* element = platform::ui::accessibilityElement(root); element && element->label == text)
        return &root;
    // Children are searched in order and the first match wins. The pointer is not owned, and an
    // update of the views may end it, so callers search again after a click.
    for (const auto& child : root.subviews())
        if (auto* found = findLabel(*child, text))
            return found;
    return nullptr;
}

platform::graphics::Rect inWindow(const platform::ui::View& view) {
    // A frame is given in the superview's coordinates, so the conversion starts there; the view
    // must have a superview.
    return view.superview()->convertRectToWindow(view.frame());
}

// The title bar's group (a hosting view of its own) that holds `item`.
const platform::ui::View* groupOf(const platform::ui::View& item) {
    const platform::ui::View* group = &item;
    // Begins with the item itself and climbs to the nearest hosting view; if there is none, the
    // result is the topmost ancestor.
    while (group->superview() && !dynamic_cast<const dc::HostingView*>(group))
        group = group->superview();
    return group;
}

// The filter, the community link and Submit stand in the window's title bar, each working from
// there, and the centred filter keeps clear of the trailing buttons in the main window's smallest
// width and in narrower ones (at 520 points, centred, it reached under the link).
TEST_F(FeedbackBoardViewTest, TheToolbarItemsStandInTheTitleBarAndWorkFromThere) {
    std::vector<std::string> opened;
    setWebLinkOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Puts the opener back even when a failed assertion returns early. It is declared after the
    // vector the opener writes to, so it is destroyed first and the opener never outlives that
    // vector.
    struct Restore {
        ~Restore() { setWebLinkOpener(nullptr); }
    } restore;
    for (double width : {980.0, 600.0, 520.0}) {
        SCOPED_TRACE(width);
        // The window is built by hand here and not by the mounting helper, so the test makes its
        // own clock the default one before the views are created.
        platform::core::ScopedDefaultClock scoped(clock);
        auto hosting = std::make_shared<dc::HostingView>(dc::AnyView(board(FeedbackBackground::host)));
        auto window = platform::ui::Window::make(
            {0, 0, width, 560}, platform::ui::StyleMask::titled | platform::ui::StyleMask::closable |
                                    platform::ui::StyleMask::resizable |
                                    platform::ui::StyleMask::fullSizeContentView);
        window->setContentView(hosting);
        window->orderFront();
        hosting->updateNow();
        ASSERT_TRUE(window->titlebarView());
        const auto& bar = *window->titlebarView();
        const auto* active = findLabel(bar, "Active");
        const auto* completed = findLabel(bar, "Completed");
        const auto* chat = findLabel(bar, "Discord");
        const auto* submit = findLabel(bar, "Submit");
        // Fatal, because these pointers are dereferenced from here on.
        ASSERT_TRUE(active && completed && chat && submit) << "the items in the title bar";
        // Searches the board's own content and not the title bar, so a second Submit button there
        // would be caught.
        EXPECT_FALSE(findLabel(*hosting, "Submit")) << "no row of its own on the board";
        EXPECT_EQ(window->title(), "Feedback");
        const auto barFrame = inWindow(bar);
        // Checks the vertical fit in the bar; the horizontal order and the right edge are checked
        // after the loop.
        for (const auto* item : {active, completed, chat, submit}) {
            const auto r = inWindow(*item);
            EXPECT_GE(r.minY(), barFrame.minY());
            EXPECT_LE(r.maxY(), barFrame.maxY());
        }
        // The filter's group (centred) ends before the trailing group of the link and Submit begins.
        EXPECT_LT(inWindow(*groupOf(*completed)).maxX(), inWindow(*groupOf(*chat)).minX());
        EXPECT_LT(inWindow(*chat).maxX(), inWindow(*submit).minX());
        EXPECT_LE(inWindow(*submit).maxX(), barFrame.maxX());

        // Sends a press and a release at the middle of the item through the window, so the event
        // takes the ordinary route to whatever lies there, then updates the board to show the
        // effect.
        auto click = [&](const platform::ui::View& item) {
            const auto r = inWindow(item);
            platform::ui::Event e;
            e.clickCount = 1;
            e.locationInWindow = {r.midX(), r.midY()};
            e.type = platform::ui::Event::Type::leftMouseDown;
            window->sendEvent(e);
            e.type = platform::ui::Event::Type::leftMouseUp;
            window->sendEvent(e);
            hosting->updateNow();
        };
        // "Completed" shows the completed topic alone (the spam one); "Active" the open ones again.
        ASSERT_TRUE(findLabel(*hosting, "Playlists by time of day"));
        click(*completed);
        // Gives the change of list time to finish, so that a row on its way out is no longer found
        // in the tree.
        clock.advance(std::chrono::seconds(1));
        hosting->updateNow();
        EXPECT_FALSE(findLabel(*hosting, "Playlists by time of day"));
        EXPECT_TRUE(findLabel(*hosting, "Buy now"));
        // Looked up afresh, because the update after the last click may have replaced the title
        // bar's views.
        click(*findLabel(*window->titlebarView(), "Active"));
        clock.advance(std::chrono::seconds(1));
        hosting->updateNow();
        EXPECT_TRUE(findLabel(*hosting, "Playlists by time of day"));

        click(*findLabel(*window->titlebarView(), "Discord"));
        ASSERT_FALSE(opened.empty());
        // The list is kept across the widths, so the exact totals 1, 2 and 3 mean that one click
        // opens one link.
        EXPECT_EQ(opened.size(), std::size_t(width == 980.0 ? 1 : width == 600.0 ? 2 : 3));
        EXPECT_NE(opened.back().find("/discord?utm_source=app"), std::string::npos) << opened.back();

        EXPECT_FALSE(findLabel(*hosting, "Cancel")) << "no form before Submit";
        click(*findLabel(*window->titlebarView(), "Submit"));
        clock.advance(std::chrono::seconds(1));
        hosting->updateNow();
        EXPECT_TRUE(findLabel(*hosting, "Cancel")) << "Submit opens the form";
        window->close();
        // Runs what the closed window left queued, so that it does not carry over into the next
        // width or past the end of the test.
        platform::core::MainExecutor::shared().runUntilIdle();
    }
}

// The detail card with a list of items, and with the red line of a comment that could not be
// sent (the manager has no configuration), in the light and the dark scheme.
TEST_F(FeedbackBoardViewTest, TheDetailShowsItsItemsAndTheLineOfAFailedComment) {
    auto state = manager->state();
    FeedbackItem item;
    item.id = "i1";
    item.title = "Sunrise scenes";
    item.description = "Warm scenes between six and nine.";
    item.status = FeedbackStatus::open;
    item.votes = 4;
    FeedbackItem comment = item;
    comment.id = "i2";
    comment.title = "";
    comment.description = "Please let it follow the accent colour too.";
    comment.votes = 0;
    // Filed under the id of the first sample topic, the one the detail view is opened with below.
    state.topicItems["open"] = {item, comment};
    manager->setState(state);
    const auto window = dc::Color::system(platform::ui::SystemColor::windowBackground);
    for (auto scheme : {dc::ColorScheme::light, dc::ColorScheme::dark}) {
        // A new mount for each scheme, so the error line from the light round is not yet there
        // when the dark round takes its first picture.
        test::MountedOnboarding mounted(
            dc::AnyView(FeedbackTopicDetailView(manager, manager->state().topics[0], [] {})).background(window),
            {440, 420});
        dc::EnvironmentValues environment;
        environment.set<dc::ColorSchemeKey>(scheme);
        mounted.hosting->setEnvironment(environment);
        mounted.hosting->updateNow();
        const std::string name = scheme == dc::ColorScheme::dark ? "dark" : "light";
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*mounted.hosting, 1),
                                  "feedback-detail-items-" + name);
        // A comment long enough to send, then the send button.
        platform::ui::TextEditor* editor = nullptr;
        // A std::function, because the lambda has to call itself by name. If there were several
        // editors the last one visited would be kept.
        std::function<void(platform::ui::View&)> find = [&](platform::ui::View& v) {
            if (auto* e = dynamic_cast<platform::ui::TextEditor*>(&v))
                editor = e;
            for (auto& child : v.subviews())
                find(*child);
        };
        find(*mounted.hosting);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->onChange);
        // Calls the editor's change handler as typing would. The text is 33 characters long, above
        // the limit of ten, so the send button becomes usable.
        editor->onChange("This comment cannot reach anyone.");
        // The button must be drawn in its enabled state before the click can reach it.
        mounted.hosting->updateNow();
        const auto field = shownIn(*mounted.hosting, *editor);
        // Aims 18 points beyond the field's right edge at half its height, where the send button
        // stands. The place is worked out from the field, so it follows the layout.
        mounted.click({field.maxX() + 18, field.midY()});
        // Without a configuration the failure needs no network, so one run of the executor is
        // enough to bring the error line.
        platform::core::MainExecutor::shared().runUntilIdle();
        mounted.hosting->updateNow();
        test::expectMatchesGolden(platform::ui::Renderer::renderToImage(*mounted.hosting, 1),
                                  "feedback-detail-error-" + name);
    }
}

// The comment field of the detail: one line when empty, six lines (and scrolling) for a pasted
// text of 1500 characters, which the field shows cut to 1000.
TEST_F(FeedbackBoardViewTest, TheCommentFieldGrowsToSixLinesAndKeepsAThousandCharacters) {
    test::MountedOnboarding mounted(dc::AnyView(FeedbackTopicDetailView(manager, manager->state().topics[0], [] {})),
                                    {440, 420});
    platform::ui::TextEditor* editor = nullptr;
    std::function<void(platform::ui::View&)> find = [&](platform::ui::View& v) {
        if (auto* e = dynamic_cast<platform::ui::TextEditor*>(&v))
            editor = e;
        for (auto& child : v.subviews())
            find(*child);
    };
    find(*mounted.hosting);
    ASSERT_NE(editor, nullptr);
    // Height is compared with the editor's own measure for a number of lines, so the test does not
    // depend on the font's line height.
    EXPECT_DOUBLE_EQ(editor->frame().height(), editor->heightForLines(1));
    std::string pasted;
    for (int i = 0; i < 300; ++i)
        pasted += "word ";
    // 300 times the five characters of a word and its space.
    ASSERT_EQ(pasted.size(), 1500u);
    editor->onChange(pasted);
    mounted.hosting->updateNow();
    // The cut text is written back into the editor. The first 1000 characters are 200 words and
    // end in a space, so the field shortens the text but does not trim it.
    EXPECT_EQ(editor->stringValue(), pasted.substr(0, 1000));
    // The text is too long for six lines at this width, so the frame stops growing there.
    EXPECT_DOUBLE_EQ(editor->frame().height(), editor->heightForLines(6));
    // Clearing the text must bring the field back to one line, so the height follows the content
    // down as well as up.
    editor->onChange("");
    mounted.hosting->updateNow();
    EXPECT_DOUBLE_EQ(editor->frame().height(), editor->heightForLines(1));
}

TEST_F(FeedbackBoardViewTest, EscapeAndTheDimmedAreaCloseTheOverlayButTheCardKeepsItsTaps) {
    auto& application = platform::ui::Application::shared();
    // Monitors belong to the whole application, so the counts below are compared with this one and
    // not with zero.
    const auto monitorsBefore = application.localMonitorCount();
    {
        test::MountedOnboarding plain(dc::AnyView(board()), {640, 600});
        EXPECT_EQ(application.localMonitorCount(), monitorsBefore);
        // True means that the event is passed on; false, further down, means that a monitor
        // consumed it.
        EXPECT_TRUE(application.runLocalMonitors(escape())) << "without an overlay Escape is not taken";
    }
    const auto detail = board().withOverlay(FeedbackView::OverlayMode::detail(manager->state().topics[0]));
    // Held by pointer so that the mount can be ended and replaced within the test.
    auto mounted = std::make_unique<test::MountedOnboarding>(dc::AnyView(detail), dc::Size{640, 600});
    ASSERT_EQ(application.localMonitorCount(), monitorsBefore + 1);
    // In points the crop runs from x 50 to 590 and from y 30 to 190, the upper part of the card
    // with some dimmed board around it.
    check(*mounted, "board-detail", {100, 60, 1080, 320});
    // A tap inside the card (its header, clear of the buttons) keeps it open.
    mounted->click({320, 80});
    EXPECT_EQ(application.localMonitorCount(), monitorsBefore + 1);
    EXPECT_FALSE(application.runLocalMonitors(escape())) << "Escape is swallowed";
    // The monitor is removed with the overlay, and the overlay stays until its closing animation
    // has ended, so the clock has to run before the count drops.
    mounted->clock.advance(std::chrono::seconds(1));
    mounted->hosting->updateNow();
    EXPECT_EQ(application.localMonitorCount(), monitorsBefore) << "the overlay went with its monitor";

    mounted.reset(); // each mount scopes the default clock: one at a time
    mounted = std::make_unique<test::MountedOnboarding>(dc::AnyView(detail), dc::Size{640, 600});
    ASSERT_EQ(application.localMonitorCount(), monitorsBefore + 1);
    // Close to the bottom left corner of the 640 by 600 window, well away from the card.
    mounted->click({6, 590}); // the dimmed area outside the card
    mounted->clock.advance(std::chrono::seconds(1));
    mounted->hosting->updateNow();
    EXPECT_EQ(application.localMonitorCount(), monitorsBefore);
}

TEST_F(FeedbackBoardViewTest, TheDetailCardGrowsOutOfItsRowAndShrinksBackIntoIt) {
    test::MountedOnboarding mounted(dc::AnyView(board(FeedbackBackground::host)), {640, 600});
    // Taken before the card opens, so these are the groups of the rows alone.
    std::vector<dc::MatchedGeometryGroupView*> rows;
    collectGroups(*mounted.hosting, rows);
    ASSERT_FALSE(rows.empty());
    // Measured now, since the card's first and last places are compared with where the row stood
    // before it opened.
    const auto row = shownIn(*mounted.hosting, *rows.front()); // the first topic's row
    mounted.click({row.midX(), row.midY()});
    std::vector<dc::MatchedGeometryGroupView*> now;
    collectGroups(*mounted.hosting, now);
    dc::MatchedGeometryGroupView* card = nullptr;
    // The card is the group that was not there before. Views are compared by address, so the rows'
    // views must survive the opening.
    for (auto* group : now)
        if (std::find(rows.begin(), rows.end(), group) == rows.end())
            card = group;
    ASSERT_NE(card, nullptr) << "the detail card opened";
    // The clock has not moved since the click, so this is the first frame of the animation, where
    // the card still covers the row to within a point.
    const auto first = shownIn(*mounted.hosting, *card);
    EXPECT_NEAR(first.midX(), row.midX(), 1);
    EXPECT_NEAR(first.midY(), row.midY(), 1);
    EXPECT_NEAR(first.width(), row.width(), 1);
    EXPECT_NEAR(first.height(), row.height(), 1);
    mounted.clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(card->layer()->transform().isIdentity()) << "on its own frame once the spring settles";
    const auto open = shownIn(*mounted.hosting, *card);
    EXPECT_GT(open.height(), row.height());

    EXPECT_FALSE(platform::ui::Application::shared().runLocalMonitors(escape()));
    mounted.hosting->updateNow();
    // Stops the closing animation part of the way, when the card is neither open nor gone.
    mounted.clock.advance(std::chrono::milliseconds(150));
    const auto closing = shownIn(*mounted.hosting, *card);
    EXPECT_LT(closing.height(), open.height() - 1) << "shrinking back towards the row";
    // The size alone could shrink in place; the card's centre must also have moved nearer to the
    // row's.
    EXPECT_LT(std::abs(closing.midY() - row.midY()), std::abs(open.midY() - row.midY()));
    mounted.clock.advance(std::chrono::seconds(2));
    mounted.hosting->updateNow();
    // collectGroups appends, so the earlier groups have to go first or they would be counted
    // again. From here on the card's pointer must not be used, as its view has left the tree.
    now.clear();
    collectGroups(*mounted.hosting, now);
    EXPECT_EQ(now.size(), rows.size()) << "the card went";
}

} // namespace
} // namespace pelwarn
