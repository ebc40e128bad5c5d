// The transport row over the real player manager: the play item's icon, help and label per
// playback state and what a click on it does; previous and next by the number of play targets
// and their queues (help, opacity, whether a click reaches them, one commit for all surfaces);
// the actions menu read back from the built Platform/ui menu; the path switch redrawing the row.
#include "PlaybackFixtures.hpp"

#include "Marivolt/PlaybackControls/PlayerControls.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/ui/Renderer.hpp"

namespace marivolt::testing {
namespace {

using namespace platform::declarative;

// Each pair is a display number and an item count: {2, 4} gives display 2 the items d2-0 to d2-3
// with index 0. The playback state keeps its default, which the tests below see as stopped.
PlayerConfiguration individual(const std::vector<std::pair<int, int>>& queues) {
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    for (auto [display, items] : queues)
        c.individual[displayID(display)] = queueOf(items, "d" + std::to_string(display) + "-");
    return c;
}

// The helpers all read `hosting`, so a test calls connect, start and then showRow before using
// them. Clicks go to the window shown last, which is the one holding the current row.
class PlayerControlsTest : public PlaybackTest {
protected:
    std::shared_ptr<HostingView> hosting;

    void showRow() { hosting = show(PlayerControls(), {300, 40}); }
    // The queued work runs first, so that the changes it publishes are already there when the row
    // is evaluated.
    void refresh() {
        settle();
        hosting->updateNow();
    }
    // The elements carry raw view pointers into the mounted tree, so they are gathered anew on
    // each call and should not be kept across a redraw.
    std::vector<Element> all() const {
        std::vector<Element> out;
        elements(*hosting, out);
        return out;
    }
    // The element whose help text is `help` (exactly one).
    Element withHelp(const std::string& help) const {
        Element found;
        int count = 0;
        for (const auto& e : all())
            if (e.help == help) {
                found = e;
                ++count;
            }
        // An ASSERT cannot be used in a function that returns a value. With no match the result
        // has a null view, which callers test before using it; with several it is the last match.
        EXPECT_EQ(count, 1) << "elements with the help text " << help;
        return found;
    }
    // The icon is recognised by the accessibility identifier of its symbol. An empty string means
    // that neither symbol is mounted, and then no expected value matches.
    std::string playSymbol() const {
        for (const auto& e : all())
            if (e.identifier == "play.fill" || e.identifier == "pause.fill")
                return e.identifier;
        return "";
    }
    // The opacity the view is drawn with inside the row.
    double alpha(const platform::ui::View* view) const {
        // Opacity multiplies down the tree, so a row item at 1 inside a container at 0.4 gives
        // 0.4. The hosting view's own alpha is left out.
        double a = 1;
        for (; view && view != hosting.get(); view = view->superview())
            a *= view->alphaValue();
        return a;
    }
    platform::graphics::Point centre(const platform::ui::View* view) const {
        // A frame is in its superview's coordinates, so it is the superview that converts it. The
        // view must therefore be mounted below another one.
        const auto r = view->superview()->convertRectToWindow(view->frame());
        return {r.midX(), r.midY()};
    }
    // Whether a click at the view's centre reaches it (or a view inside it).
    bool reachable(const platform::ui::View* view) const {
        // The hosting view fills its window from the origin, so a window point serves for the hit
        // test as it is. The hit may be a descendant of the view, hence the walk up through the
        // superviews.
        auto* hit = hosting->hitTest(centre(view));
        for (; hit; hit = hit->superview())
            if (hit == view)
                return true;
        return false;
    }
    void click(const platform::ui::View* view) {
        // One event object serves for both halves of the click: the button goes down and up at the
        // same point, and the row is then brought up to date so that callers can check the outcome
        // at once.
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::leftMouseDown;
        e.locationInWindow = centre(view);
        e.clickCount = 1;
        windows.back()->sendEvent(e);
        e.type = platform::ui::Event::Type::leftMouseUp;
        windows.back()->sendEvent(e);
        refresh();
    }
    std::vector<std::string> actionsMenu() const {
        // The lambda calls itself, so it needs a named std::function to refer to. The search goes
        // depth first and stops at the first view that has a menu.
        std::function<const platform::ui::View*(const platform::ui::View&)> find =
            [&](const platform::ui::View& v) -> const platform::ui::View* {
            if (v.menu())
                return &v;
            for (const auto& child : v.subviews())
                if (auto* f = find(*child))
                    return f;
            return nullptr;
        };
        const auto* holder = find(*hosting);
        // A missing menu is recorded as a failure and yields no lines, so the caller's comparison
        // fails too instead of reading through a null pointer.
        EXPECT_NE(holder, nullptr);
        std::vector<std::string> lines;
        if (holder)
            describe(*holder->menu(), lines);
        return lines;
    }
};

// The rows run in sequence against one manager and one mounted view, so this also covers the row
// following changes of state after its first drawing.
TEST_F(PlayerControlsTest, ThePlayItemFollowsThePlaybackStateAndToggles) {
    struct Row {
        PlaybackState state;
        std::string symbol, label;
        PlaybackState afterClick;
    };
    const std::vector<Row> rows = {
        {PlaybackState::playing, "pause.fill", "Pause all wallpapers", PlaybackState::paused},
        {PlaybackState::paused, "play.fill", "Resume all wallpapers", PlaybackState::playing},
        {PlaybackState::stopped, "play.fill", "Play all wallpapers", PlaybackState::playing},
    };
    connect(1);
    auto c = individual({{1, 3}});
    start(c);
    showRow();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The local configuration never sees what the clicks did, so committing it sets the row's
        // starting state whatever the previous click left. After the second row the store holds
        // playing, and this puts it to stopped.
        c.playbackState = row.state;
        manager->commit(c);
        refresh();
        EXPECT_EQ(playSymbol(), row.symbol);
        const auto item = withHelp(row.label);
        EXPECT_EQ(item.label, row.label);
        click(item.view);
        // The store is read rather than the manager, which shows that the click was also saved.
        EXPECT_EQ(store.configuration().playbackState, row.afterClick);
    }
}

// A queue of one item has nothing to skip to, so the menu is the stop row alone and the
// comparisons cover the whole menu.
TEST_F(PlayerControlsTest, StopPlaybackIsDisabledWhileStoppedAndStopsOtherwise) {
    connect(1);
    auto c = individual({{1, 1}});
    start(c);
    showRow();
    EXPECT_EQ(actionsMenu(), (std::vector<std::string>{"Stop playback !"}));
    c.playbackState = PlaybackState::paused;
    manager->commit(c);
    refresh();
    EXPECT_EQ(actionsMenu(), (std::vector<std::string>{"Stop playback"}));
    // Run the row's own item from the mounted menu.
    std::function<platform::ui::Menu*(const platform::ui::View&)> find = [&](const platform::ui::View& v) {
        if (v.menu())
            return v.menu().get();
        for (const auto& child : v.subviews())
            if (auto* m = find(*child))
                return m;
        return static_cast<platform::ui::Menu*>(nullptr);
    };
    ASSERT_TRUE(find(*hosting)->performActionForItem(0));
    EXPECT_EQ(store.configuration().playbackState, PlaybackState::stopped);
}

// Skipping needs a connected display whose queue has more than one item. With two displays one
// such queue is enough, and the help text then speaks of every surface.
TEST_F(PlayerControlsTest, SkipItemsByTargetsAndQueues) {
    struct Case {
        const char* name;
        int displays;
        std::vector<std::pair<int, int>> queues;
        bool enabled;
        std::string previous, next;
    };
    const std::vector<Case> cases = {
        {"no play target", 0, {{1, 3}}, false, "Previous playlist item", "Skip to next playlist item"},
        {"one display, three items",
         1,
         {{1, 3}},
         true,
         "Previous playlist item",
         "Skip to next playlist item"},
        {"one display, one item", 1, {{1, 1}}, false, "Previous playlist item", "Skip to next playlist item"},
        {"two displays, one and four items",
         2,
         {{1, 1}, {2, 4}},
         true,
         "Previous on every surface",
         "Next on every surface"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The screens are set before the manager is made, because it is given a callback that
        // reads this list. In the first case the stored queue belongs to a display that is not
        // connected, so it does not count.
        connect(c.displays);
        start(individual(c.queues));
        showRow();
        for (const auto& help : {c.previous, c.next}) {
            const auto item = withHelp(help);
            // The checks below go through the view's superview, so a missing item has to end the
            // test here.
            ASSERT_NE(item.view, nullptr);
            EXPECT_DOUBLE_EQ(alpha(item.view), c.enabled ? 1.0 : 0.4) << help;
            EXPECT_EQ(reachable(item.view), c.enabled) << help;
        }
        // Without a queue to skip the actions menu holds only "Stop playback".
        if (!c.enabled) {
            EXPECT_EQ(actionsMenu(), std::vector<std::string>{"Stop playback !"});
        }
    }
}

// Display 1 has a single item and stays at index 0, while display 2 goes from 0 to 1 and back to
// 0.
TEST_F(PlayerControlsTest, NextMovesEveryQueueThatCanMoveInOneCommit) {
    connect(2);
    start(individual({{1, 1}, {2, 4}}));
    showRow();
    int publications = 0;
    auto counting =
        manager->configuration.publisher().sink([&](const PlayerConfiguration&) { ++publications; });
    // Anything counted while subscribing is dropped, so the count covers the click alone. A commit
    // per surface would show up as more than one publication.
    publications = 0;
    click(withHelp("Next on every surface").view);
    const auto stored = store.configuration();
    EXPECT_EQ(stored.individual.at(displayID(1)).index, 0);
    EXPECT_EQ(stored.individual.at(displayID(2)).index, 1);
    EXPECT_EQ(publications, 1);
    click(withHelp("Previous on every surface").view);
    EXPECT_EQ(store.configuration().individual.at(displayID(2)).index, 0);
}

// With one play target the choices stand at the top level and carry the surface's identity. With
// two, the surface that can skip gets a submenu that carries the identity instead, and Previous
// and Next join the choices in it.
TEST_F(PlayerControlsTest, TheActionsMenuOffersEachSurfaceThatCanSkip) {
    const auto d1 = displayID(1).uuidString(), d2 = displayID(2).uuidString();
    const std::vector<std::string> modes = {"Once",      "Twice",      "30 seconds", "1 minute",
                                            "5 minutes", "15 minutes", "30 minutes", "1 hour"};
    // Builds the play-each rows at the given indent with the current mode checked: "5 minutes" at
    // two spaces gives "  5 minutes (x)" among seven unchecked rows.
    auto modeRows = [&](const std::string& indent, const std::string& current) {
        std::vector<std::string> out;
        for (const auto& m : modes)
            out.push_back(indent + m + (m == current ? " (x)" : ""));
        return out;
    };

    // One display with three items: the shuffle and the play-each choice of its desktop.
    connect(1);
    auto c = individual({{1, 3}});
    // 300 seconds is the "5 minutes" row. The second half leaves the mode at its default, which is
    // shown as "Once".
    c.individual[displayID(1)].playbackMode = PlaybackMode::duration(300);
    start(c);
    showRow();
    std::vector<std::string> expected = {"Stop playback !", "---", "Shuffle #desktop/" + d1,
                                         "> Play Each Item #desktop/" + d1};
    for (auto& row : modeRows("  ", "5 minutes"))
        expected.push_back(row);
    EXPECT_EQ(actionsMenu(), expected);

    // Two displays with one and four items: a single submenu, the four-item display's.
    connect(2);
    start(individual({{1, 1}, {2, 4}}));
    showRow();
    expected = {"Stop playback !",
                "---",
                "> " + manager->surfaceName(SurfaceID::desktop(displayID(2))).shortTitle + " #desktop/" + d2,
                "  Previous",
                "  Next",
                "  Shuffle",
                "  > Play Each Item"};
    // These rows lie two submenus deep, in the display's and then in Play Each Item, hence four
    // spaces rather than two.
    for (auto& row : modeRows("    ", "Once"))
        expected.push_back(row);
    EXPECT_EQ(actionsMenu(), expected);
}

TEST_F(PlayerControlsTest, MenuChoicesActOnTheirSurface) {
    connect(2);
    start(individual({{1, 1}, {2, 4}}));
    showRow();
    std::function<platform::ui::Menu*(const platform::ui::View&)> find = [&](const platform::ui::View& v) {
        if (v.menu())
            return v.menu().get();
        for (const auto& child : v.subviews())
            if (auto* m = find(*child))
                return m;
        return static_cast<platform::ui::Menu*>(nullptr);
    };
    auto* menu = find(*hosting);
    ASSERT_NE(menu, nullptr);
    // Index 0 is Stop playback, 1 the divider and 2 the submenu of display 2. The three actions
    // run on this one menu without a redraw in between, so the reference stays good.
    auto& surface = *menu->items.at(2).submenu;
    EXPECT_TRUE(surface.performActionForItem(1));                      // Next
    EXPECT_TRUE(surface.performActionForItem(2));                      // Shuffle
    EXPECT_TRUE(surface.items.at(3).submenu->performActionForItem(7)); // 1 hour
    const auto queue = store.configuration().individual.at(displayID(2));
    EXPECT_TRUE(queue.isShuffled);
    EXPECT_EQ(queue.playbackMode, PlaybackMode::duration(3600));
    // Display 1 is untouched by choices made in the other display's submenu.
    EXPECT_EQ(store.configuration().individual.at(displayID(1)).index, 0);
    // The toggle shows the published state on the next drawing.
    refresh();
    // The menu is looked up again because the redraw may have replaced the one found earlier.
    menu = find(*hosting);
    EXPECT_TRUE(menu->items.at(2).submenu->items.at(2).checked);
}

// The lock screen queue is stored from the start but does not count as a play target on the
// classic path. On the extension path the same configuration has two targets, so the help texts
// change without any commit.
TEST_F(PlayerControlsTest, SwitchingTheWallpaperPathRedrawsTheRow) {
    connect(1);
    setPath(ActiveWallpaperPath::classic);
    auto c = individual({{1, 3}});
    c.surfaces.lockScreens[displayID(1)] = queueOf(2, "lock-");
    start(c);
    showRow();
    EXPECT_NE(withHelp("Previous playlist item").view, nullptr);
    setPath(ActiveWallpaperPath::extension);
    refresh();
    EXPECT_NE(withHelp("Previous on every surface").view, nullptr);
    EXPECT_NE(withHelp("Next on every surface").view, nullptr);
}

TEST_F(PlayerControlsTest, AnUnchangedPublicationCausesNoEvaluation) {
    connect(1);
    start(individual({{1, 3}}));
    showRow();
    const auto before = hosting->graph().statistics().bodyEvaluations;
    // Each property is assigned the value it already holds, so observers have nothing new to draw
    // and the evaluation count must stay where it was.
    manager->configuration = manager->configuration.get();
    manager->selectedSurface = manager->selectedSurface.get();
    manager->selectedPlayerID = manager->selectedPlayerID.get();
    refresh();
    EXPECT_EQ(hosting->graph().statistics().bodyEvaluations, before);
}

TEST_F(PlayerControlsTest, ThePlayIconSwapsWithTheReplaceTransitionAtOneAndAHalf) {
    using namespace std::chrono_literals;
    // The manual clock is installed before the row is mounted, so the animation's time moves only
    // when the test advances it.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    connect(1);
    start(individual({{1, 3}}));
    showRow();
    // Without this baseline, an animation left from the first drawing could be taken for the
    // icon's.
    ASSERT_EQ(runningAnimationCount(), 0u);
    manager->setPlaybackState(PlaybackState::playing);
    refresh();
    EXPECT_EQ(playSymbol(), "pause.fill");
    // The 0.3 s replace runs 1.5 times as fast: still running at 0.15 s, done at 0.21 s.
    EXPECT_GT(runningAnimationCount(), 0u);
    // The replace lasts 0.3 / 1.5 = 0.2 s. The two advances reach 0.15 s and 0.21 s, one on each
    // side of its end, and stepAnimations applies the new time after each.
    clock.advance(150ms);
    stepAnimations();
    EXPECT_GT(runningAnimationCount(), 0u);
    clock.advance(60ms);
    stepAnimations();
    EXPECT_EQ(runningAnimationCount(), 0u);
}

TEST_F(PlayerControlsTest, HoveringTheActionsMenuShowsTheBarsHoverLook) {
    connect(1);
    start(individual({{1, 3}}));
    // The row is laid over opaque white in the light scheme, so the sampled pixel has a known
    // starting value of 255.
    hosting = show(ZStack({AnyView(Color::white()), AnyView(PlayerControls())})
                       .environment<ColorSchemeKey>(ColorScheme::light),
                   {300, 40});
    const auto menu = withHelp("More playback actions");
    ASSERT_NE(menu.view, nullptr);
    const auto frame = menu.view->superview()->convertRectToWindow(menu.view->frame());
    // The grey at the pixel above the icon: 0.88 at the hover opacity of 0.75 over white.
    auto level = [&] {
        // The image is drawn at two pixels to the point, so point coordinates are doubled. One
        // channel is enough for a grey.
        const auto image = platform::ui::Renderer::renderToImage(*hosting, 2);
        return image.pixel(int(frame.midX() * 2), int((frame.minY() + 3) * 2)).g;
    };
    auto move = [&](platform::graphics::Point at) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::mouseMoved;
        e.locationInWindow = at;
        windows.back()->sendEvent(e);
        refresh();
    };
    EXPECT_EQ(level(), 255);
    move({frame.midX(), frame.midY()});
    // Over white this is 0.75 * 0.88 + 0.25 = 0.91 of full, about 232, with 4 levels allowed
    // either way.
    EXPECT_NEAR(level(), 255 * (1 - 0.12 * 0.75), 4);
    // A point in the window's corner is off the menu, so the hover look must go away again.
    move({2, 2});
    EXPECT_EQ(level(), 255);
}

} // namespace
} // namespace marivolt::testing
