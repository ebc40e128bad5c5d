/*
 * Checks the panel's controller: where the window goes, what closes it, when its content is
 * released and which keys it takes. The fixture gives the controller a factory that builds a model
 * for every opening and keeps only a weak reference, so a test can see the moment the view lets go
 * of it. Later tests put the same panel behind a status item and drive it with clicks and keys.
 * Two kinds of waiting matter throughout: drain() runs work put off to the next turn, and the
 * manual clock must be advanced before time counts as passed.
 */
#include "MarivoltWallpaper/Agent/MenuBarPanel.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelView.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelWindow.hpp"
#include "MenuBarPanelViewFixture.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <fstream>

namespace marivolt::wallpaper::testing {
namespace {

using platform::graphics::Point;
using platform::graphics::Rect;
using platform::ui::Screen;

// The real panel on the offscreen platform (two screens: 800 x 600 at the origin, 640 x 480 to
// its left), over a real model of the fixture's player manager.
class MenuBarPanelControllerTest : public MenuBarPanelTest {
protected:
    // The configuration is started without a model, because the controller asks for one when the
    // panel opens. Recents are created first, since openModel() hands them to the model.
    MenuBarPanelControllerTest() {
        connect(1);
        recents = std::make_shared<RecentWallpapers>(suite);
        PlayerConfiguration configuration;
        configuration.playbackState = PlaybackState::playing;
        configuration.mirrored = queueOf({"a", "b"});
        start(configuration, false);
        MenuBarPanelController::Environment environment;
        environment.artwork = artwork;
        environment.reduceMotion = [this] { return reduceMotion; };
        environment.clock = &clock;
        controller = std::make_unique<MenuBarPanelController>(
            [this](const std::optional<UUID>& display) {
                // Keeps the screen asked for at each opening, so a test can check which one the
                // controller derived from the button.
                displays.push_back(display);
                openModel(display);
                auto made = model;
                model.reset(); // the panel's view holds it, nothing else
                lastModel = made;
                return made;
            },
            environment);
    }
    ~MenuBarPanelControllerTest() override {
        // Runs before the base destructor. The controller and the view it holds go first, and the
        // drain releases the closed content while the manager still exists.
        controller.reset();
        drain();
    }
    // Valid only while the panel is open, as the controller has no panel after a close.
    Rect frame() const { return controller->panel()->frame(); }

    std::shared_ptr<MenuBarArtwork> artwork = MenuBarArtwork::make();
    std::unique_ptr<MenuBarPanelController> controller;
    std::vector<std::optional<UUID>> displays;
    // Weak, so that watching the model does not keep it alive.
    std::weak_ptr<MenuBarPanelModel> lastModel;
};

TEST_F(MenuBarPanelControllerTest, ThePanelHangsUnderTheButtonWithinTheMargins) {
    const auto visibleA = Screen::screens()[0]->visibleFrame();
    // The ideal left edge is the button's centre less half of the 340 width. For the first case
    // that is 312 - 170 = 142. At 770 it would be 612, with the right edge at 952 and off the
    // 800-wide screen, so the right margin decides. At 4 it would be -154, so the left margin
    // does. On the second screen it would be -794, against a screen that starts at -640.
    struct Case {
        const char* name;
        Rect button;
        double x; // expected left edge
    } cases[] = {
        {"centred", {300, 0, 24, 22}, 312 - 170},
        {"near the right edge", {770, 0, 24, 22}, visibleA.maxX() - 340 - 8},
        {"near the left edge", {4, 0, 24, 22}, visibleA.minX() + 8},
        {"left edge of the second screen", {-636, 0, 24, 22}, -640 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->show(c.button);
        ASSERT_TRUE(controller->panel());
        EXPECT_EQ(frame().width(), MenuBarPanelView::width) << "the content's fitting width";
        EXPECT_DOUBLE_EQ(frame().minX(), c.x);
        EXPECT_DOUBLE_EQ(frame().minY(), c.button.maxY() + 6) << "6 points below the button";
        // Each case needs a fresh panel. The clock does not move between rounds, so show() opens
        // at once after a close; the pause seen with the status item applies to its clicks.
        controller->close();
        drain();
    }
    // The last case has its button on the second screen, so the last entry must be that screen.
    EXPECT_EQ(displays.back(), Screen::screens()[1]->uuid()) << "the model is told the button's screen";
}

TEST_F(MenuBarPanelControllerTest, PlacementRules) {
    const Rect area{0, 0, 800, 600};
    const platform::graphics::Size size{340, 428};
    // Worked from the 340 x 428 size. Top: the centre 410 - 170 = 240, and 24 + 6 = 30. Bottom:
    // below the button would start at 606, past the area's 600, so it ends 6 above the button and
    // starts at 142. Wider: both margins cannot hold in 300, and the right one gives -48. No
    // screen: the button's right edge 120 takes the place of the screen's, giving -228.
    struct Case {
        const char* name;
        Rect button;
        std::optional<Rect> area;
        Point expected;
    } cases[] = {
        {"top panel", {400, 0, 20, 24}, area, {240, 30}},
        // A status area at the bottom: the panel opens above the button, never off the screen.
        {"bottom panel", {400, 576, 20, 24}, area, {240, 576 - 6 - 428}},
        {"wider than the area: the right margin wins",
         {100, 0, 20, 20},
         Rect{0, 0, 300, 600},
         {300 - 340 - 8, 26}},
        {"no screen: the button itself is the area", {100, 0, 20, 20}, std::nullopt, {120 - 340 - 8, 26}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A static calculation on plain rectangles, so odd areas can be tried without a screen
        // that has them.
        const auto origin = MenuBarPanelController::placement(c.button, size, c.area);
        EXPECT_DOUBLE_EQ(origin.x, c.expected.x);
        EXPECT_DOUBLE_EQ(origin.y, c.expected.y);
    }
}

TEST_F(MenuBarPanelControllerTest, WithoutAButtonItHangsFromTheMainScreensTopRight) {
    // An empty rectangle stands for no known button. There is then nothing to centre under, and
    // the panel touches the top of the visible area without the 6-point gap.
    controller->show({});
    ASSERT_TRUE(controller->panel());
    const auto visible = Screen::main()->visibleFrame();
    EXPECT_DOUBLE_EQ(frame().maxX(), visible.maxX() - 8);
    EXPECT_DOUBLE_EQ(frame().minY(), visible.minY());
}

TEST_F(MenuBarPanelControllerTest, AResizeKeepsThePanelCentredUnderTheButton) {
    const Rect button{500, 0, 24, 22};
    controller->show(button);
    ASSERT_TRUE(controller->panel());
    // Kept to compare with later. The button's centre is 512, so the panel spans 342 to 682 and is
    // clear of both margins.
    const double right = frame().maxX();
    // The queue opening: the content is measured again and the panel placed again.
    lastModel.lock()->showsQueue.set(true);
    // The new measurement comes on a later turn, so without this the frame would still be the old
    // one.
    drain();
    EXPECT_DOUBLE_EQ(frame().maxX(), right);
    EXPECT_DOUBLE_EQ(frame().minY(), 28);
    // A narrower content is centred under the button again.
    controller->panel()->setFrame({0, 500, 200, 300});
    // The frame set above also moved the panel to x = 0, y = 500, and the controller puts it back.
    // At 200 wide it spans 412 to 612 round the centre 512.
    EXPECT_DOUBLE_EQ(frame().midX(), button.midX());
    EXPECT_DOUBLE_EQ(frame().minY(), 28);
    // Wider than the room right of the button: the right margin holds.
    controller->panel()->setFrame({0, 500, 600, 300});
    // Centred at 600 wide it would span 212 to 812, so it is moved left until the margin fits.
    EXPECT_DOUBLE_EQ(frame().maxX(), Screen::screens()[0]->visibleFrame().maxX() - 8);
}

TEST_F(MenuBarPanelControllerTest, EscapeAndResigningKeyCloseThePanel) {
    controller->show({300, 0, 24, 22});
    ASSERT_TRUE(controller->panel());
    // The monitor for clicks elsewhere lives exactly as long as the panel is open, so it is
    // checked on both sides of the close.
    EXPECT_TRUE(controller->hasOutsideClickMonitor());
    platform::ui::Event escape;
    escape.type = platform::ui::Event::Type::keyDown;
    escape.keyCode = platform::ui::KeyCode::escape;
    // Sent to the window itself, so the key takes the panel's own event path rather than a direct
    // call to close().
    controller->panel()->sendEvent(escape);
    EXPECT_FALSE(controller->panel()) << "Escape closes it";
    EXPECT_FALSE(controller->hasOutsideClickMonitor());

    // Moves the time on so that the closing time checked below can only come from the second
    // close; the first would otherwise match as well.
    clock.advance(std::chrono::seconds(1));
    controller->show({300, 0, 24, 22});
    ASSERT_TRUE(controller->panel());
    // A reference of the test's own, because the controller gives up the panel during the call
    // that follows.
    auto panel = controller->panel();
    controller->windowDidResignKey(*panel);
    EXPECT_FALSE(controller->panel()) << "losing the keyboard closes it";
    EXPECT_EQ(controller->closedAt(), controller->now());
    controller->close(); // twice is harmless
}

TEST_F(MenuBarPanelControllerTest, TheContentGoesOnTheNextTurnAndThumbnailsAreKeptOnlyWhileOpen) {
    EXPECT_FALSE(artwork->retainsThumbnails());
    controller->show({300, 0, 24, 22});
    ASSERT_TRUE(controller->panel());
    EXPECT_TRUE(artwork->retainsThumbnails());
    // Held past the close so that the window's content can still be examined once the controller
    // has dropped the panel.
    auto panel = controller->panel();
    ASSERT_FALSE(lastModel.expired());

    // A thumbnail loaded while open is kept; closing empties the store.
    auto picture = folder.path() / "picture.png";
    // Small enough that the limit of 64 does not matter; only whether the result is kept counts
    // here.
    platform::graphics::Image image(8, 8, platform::graphics::PixelFormat::RGBA8Premultiplied);
    auto bytes = platform::graphics::encodePNG(image);
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto load = platform::core::spawnOnMain(artwork->thumbnail(picture, 64));
    ASSERT_TRUE(load.wait(std::chrono::seconds(20)));
    // The wallpapers' own thumbnail files were never written, so the one entry is this picture.
    EXPECT_EQ(artwork->cachedThumbnailCount(), 1u);

    controller->close();
    // The thumbnails are dropped within close() itself, while the content waits for the next turn.
    // A click may be what closes the panel, and its handler would still be running inside that
    // content.
    EXPECT_FALSE(artwork->retainsThumbnails());
    EXPECT_EQ(artwork->cachedThumbnailCount(), 0u);
    EXPECT_TRUE(panel->contentView()) << "the content stays for the event in progress";
    EXPECT_FALSE(lastModel.expired());
    drain();
    EXPECT_FALSE(panel->contentView());
    // The panel is still held here, so this shows that clearing the content is enough to free the
    // model.
    EXPECT_TRUE(lastModel.expired()) << "the view and its model are released";
}

TEST_F(MenuBarPanelControllerTest, ThePanelFadesUnlessMotionIsReduced) {
    controller->show({300, 0, 24, 22});
    // Kept by the test, as the window goes on fading after the controller has let go of it.
    auto panel = controller->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->level(), platform::ui::WindowLevel::popUpMenu);
    EXPECT_EQ(panel->collectionBehavior(), 330u);
    EXPECT_TRUE(panel->canBecomeKey());
    EXPECT_FALSE(panel->canBecomeMain());
    EXPECT_FALSE(panel->isMovable());
    EXPECT_TRUE(panel->hasShadow());
    EXPECT_EQ(panel->animationBehavior(), MenuBarPanelWindow::AnimationBehavior::utilityWindow);
    // Read in the same turn as show(), before the fade can have finished.
    EXPECT_LT(panel->presentedAlphaValue(), 1) << "fading in";
    controller->close();
    EXPECT_TRUE(panel->isVisible()) << "fading out";
    // Runs the executor until the window is hidden, for two seconds at most; the check after it
    // tells a finished fade from a timeout.
    platform::core::MainExecutor::shared().runUntil([&] { return !panel->isVisible(); },
                                                    std::chrono::seconds(2));
    EXPECT_FALSE(panel->isVisible());
    drain();

    // The controller asks through a closure, so setting the field is enough for the next opening.
    reduceMotion = true;
    clock.advance(std::chrono::seconds(1));
    controller->show({300, 0, 24, 22});
    panel = controller->panel();
    ASSERT_TRUE(panel);
    // Both the window's own animation and the fade must be off, hence the two checks.
    EXPECT_EQ(panel->animationBehavior(), MenuBarPanelWindow::AnimationBehavior::none);
    EXPECT_EQ(panel->presentedAlphaValue(), 1) << "shown at once";
    controller->close();
    EXPECT_FALSE(panel->isVisible()) << "hidden at once";
}

// The status item's click rules on the real panel: a click while open closes it and does not
// reopen it; 0.3 s later a click opens a new panel with a new model.
TEST_F(MenuBarPanelControllerTest, TheStatusItemsClicksOpenAndCloseTheRealPanel) {
    StatusItem::Environment environment;
    environment.playerManager = manager;
    // The status item gets the fixture's manager, with its two wallpapers, instead of a shared
    // one.
    environment.isSharedPlayerManager = false;
    environment.loginItem = login;
    environment.openURL = [](const std::string&) { return true; };
    environment.panelArtwork = artwork;
    // Without a fade the panel is shown and hidden at once, so the clicks below need no waiting.
    environment.reduceMotion = [] { return true; };
    std::weak_ptr<MenuBarPanelModel> made;
    environment.makePanelModel = [&](const std::optional<UUID>& display, std::function<void()> openApp) {
        openModel(display);
        auto result = model;
        // The fixture's reference is dropped so that only the panel owns the model; otherwise the
        // expiry check at the end could not pass.
        model.reset();
        made = result;
        (void)openApp;
        return result;
    };
    environment.clock = &clock;
    auto status = StatusItem::make(environment);
    using Click = platform::ui::StatusItem::Click;
    status->item().performClick(Click::left);
    ASSERT_TRUE(status->panel().panel());
    EXPECT_TRUE(status->panel().panel()->isVisible());
    // Copied now, because the next opening overwrites made.
    auto first = made;
    status->item().performClick(Click::left);
    EXPECT_FALSE(status->panel().panel()) << "the click while open closes it";
    // The clock has not moved since the close, so this click counts as part of the one that closed
    // the panel.
    status->item().performClick(Click::left);
    EXPECT_FALSE(status->panel().panel()) << "and a click right after does not reopen it";
    clock.advance(std::chrono::milliseconds(300));
    status->item().performClick(Click::left);
    ASSERT_TRUE(status->panel().panel());
    // Lets the first panel's content go, and its model with it; the new panel keeps its own.
    drain();
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(made.expired()) << "a new model for the new opening";
    // Closed and released by hand, since the environment's closures refer to locals of this test.
    // The drain runs the remaining work while those still exist.
    status->panel().close();
    status.reset();
    drain();
}

} // namespace
} // namespace marivolt::wallpaper::testing

namespace marivolt::wallpaper::testing {
namespace {

// The panel's key equivalents while it is key: the command key (Ctrl here) with Q quits the
// agent through the status item, tracked as the panel's; with O it opens the application.
TEST_F(MenuBarPanelControllerTest, KeyEquivalentsQuitAndOpenTheApplication) {
    StatusItem::Environment environment;
    environment.playerManager = manager;
    environment.isSharedPlayerManager = false;
    environment.loginItem = login;
    // Both lists are filled through closures, so nothing is really opened or reported.
    std::vector<std::string> tracked, urls;
    environment.openURL = [&](const std::string& url) {
        urls.push_back(url);
        return true;
    };
    environment.trackQuit = [&](const std::string& event, const std::string& source, const std::string&) {
        tracked.push_back(event + " " + source);
    };
    environment.isExtensionPathActive = [] { return false; };
    int terminations = 0;
    environment.terminate = [&] { ++terminations; };
    environment.panelArtwork = artwork;
    environment.reduceMotion = [] { return true; };
    environment.makePanelModel = [&](const std::optional<UUID>& display, std::function<void()> openApp) {
        // Called for what it sets up, the favourites above all. Its model counts openings in the
        // fixture and would not use openApp, so a second model is made with the real callback and
        // the first is dropped.
        openModel(display);
        auto result = MenuBarPanelModel::make(manager, recents, favorites, PlaybackStore(suite), display,
                                              std::move(openApp), {});
        model.reset();
        return result;
    };
    environment.clock = &clock;
    auto status = StatusItem::make(environment);
    auto key = [&](std::uint16_t code, const char* characters) {
        platform::ui::Event event;
        event.type = platform::ui::Event::Type::keyDown;
        event.keyCode = code;
        event.characters = characters;
        // The modifier makes the letter a key equivalent; both the key code and the character are
        // filled in, as in a real key press.
        event.modifierFlags = platform::ui::ModifierFlags::command;
        status->panel().panel()->sendEvent(event);
        // The action may be put off until the panel has closed, so the queue is run before
        // anything is checked.
        drain();
    };
    status->item().performClick(platform::ui::StatusItem::Click::left);
    ASSERT_TRUE(status->panel().panel());
    key(platform::ui::KeyCode::o, "o");
    EXPECT_FALSE(status->panel().panel()) << "the panel closes first";
    // The address comes from the status item's own callback, which shows that the model was given
    // the real one.
    EXPECT_EQ(urls, std::vector<std::string>{"marivolt://library"});

    // O has closed the panel, and a click within the pause after a close would not open it again.
    clock.advance(std::chrono::seconds(1));
    status->item().performClick(platform::ui::StatusItem::Click::left);
    ASSERT_TRUE(status->panel().panel());
    key(platform::ui::KeyCode::q, "q");
    // One entry holding both the event and its source: the quit is reported once and is not taken
    // for one from another menu.
    EXPECT_EQ(tracked, std::vector<std::string>{"helper_quit menu_bar_panel"});
    clock.advance(std::chrono::seconds(2));
    // Checked only after two seconds on the clock, so a termination that waits for the clock is
    // counted too, and exactly one is allowed.
    EXPECT_EQ(terminations, 1);
    status->panel().close();
    status.reset();
    drain();
}

} // namespace
} // namespace marivolt::wallpaper::testing

namespace marivolt::wallpaper::testing {
namespace {

// Builds the key press without sending it. Extra modifiers are added to the command key and never
// replace it.
platform::ui::Event commandKey(std::uint16_t code, const char* characters, std::uint64_t extra = 0) {
    platform::ui::Event event;
    event.type = platform::ui::Event::Type::keyDown;
    event.keyCode = code;
    event.characters = characters;
    event.modifierFlags = platform::ui::ModifierFlags::command | extra;
    return event;
}

// The command key with L toggles the playing wallpaper's favourite while the panel is key, and
// leaves the panel open; without the user's favourites (no heart) the key is not the panel's.
TEST_F(MenuBarPanelControllerTest, TheCommandKeyWithLTogglesTheFavourite) {
    controller->show({300, 0, 24, 22});
    ASSERT_TRUE(controller->panel());
    // favoritesMirror is still empty, so the model has no favourites to change. This must hold for
    // the check below to mean anything.
    ASSERT_FALSE(lastModel.lock()->canFavorite());
    controller->panel()->sendEvent(commandKey(platform::ui::KeyCode::l, "l"));
    drain();
    EXPECT_TRUE(favorites->requests.get().empty()) << "no favourites to change";
    EXPECT_TRUE(controller->panel());
    controller->close();
    drain();

    // Set before show(), because the favourites are made and given their mirror while the model is
    // being built. The account starts with nothing marked.
    favoritesMirror = FavoriteWallpapers::Mirror{"account", {}, {}};
    clock.advance(std::chrono::seconds(1));
    controller->show({300, 0, 24, 22});
    ASSERT_TRUE(controller->panel());
    // A strong reference for the checks that follow; it has to be dropped at the end or it would
    // keep the model alive past the close.
    auto panelModel = lastModel.lock();
    ASSERT_TRUE(panelModel && panelModel->canFavorite());
    ASSERT_FALSE(panelModel->isFavorite.get());

    // Other modifiers with it are someone else's shortcut.
    controller->panel()->sendEvent(
        commandKey(platform::ui::KeyCode::l, "L", platform::ui::ModifierFlags::shift));
    drain();
    EXPECT_TRUE(favorites->requests.get().empty()) << "Shift+Ctrl+L is not the favourite";

    controller->panel()->sendEvent(commandKey(platform::ui::KeyCode::l, "l"));
    drain();
    ASSERT_EQ(favorites->requests.get().size(), 1u);
    // The queue starts at index 0, so the playing wallpaper is a, the first of a and b.
    EXPECT_EQ(favorites->requests.get()[0].item.marivoltId, "a");
    EXPECT_TRUE(favorites->requests.get()[0].favorite);
    EXPECT_TRUE(panelModel->isFavorite.get());
    EXPECT_TRUE(controller->panel()) << "the panel stays open";

    controller->panel()->sendEvent(commandKey(platform::ui::KeyCode::l, "l"));
    drain();
    ASSERT_EQ(favorites->requests.get().size(), 1u) << "the latest request replaces the earlier";
    // The single request has turned from true to false. Requests are kept one per wallpaper, so
    // pressing twice does not leave a pair that cancel out.
    EXPECT_FALSE(favorites->requests.get()[0].favorite) << "and again takes it back";
    EXPECT_FALSE(panelModel->isFavorite.get());
    EXPECT_FALSE(favorites->isFavorite("a"));
    panelModel.reset();
    controller->close();
}

// Clicks inside the panel (a transport button, a tile, its background) act and leave it open; a
// click that moves the keyboard to another window closes it. Where the window system shows no
// other application's input (the offscreen platform) a click outside this application reaches
// no monitor; the panel losing the keyboard is what closes it then.
TEST_F(MenuBarPanelControllerTest, ClicksInsideKeepThePanelOpenAndAClickOutsideClosesIt) {
    // The constructor's manager, made for one screen and a mirrored queue, goes first so that two
    // managers never work over the same suite.
    manager.reset();
    drain();
    connect(2);
    auto configuration = individualConfiguration(2);
    // Each display gets a queue of its own with different wallpapers, so a change to one cannot be
    // mistaken for a change to the other.
    configuration.individual[panelDisplay(1)] = queueOf({"a", "b"});
    configuration.individual[panelDisplay(2)] = queueOf({"c", "d"});
    start(configuration, false);

    controller->show({300, 0, 24, 22});
    auto panel = controller->panel();
    ASSERT_TRUE(panel);
    // Lets the content settle, so that the labelled views can be found and have their places.
    drain();
    auto panelModel = lastModel.lock();
    ASSERT_TRUE(panelModel);
    ASSERT_EQ(panelModel->surfaces.get().size(), 2u);
    // A click is a press and a release at the same point, as a control may act only on the
    // release. The drain then lets the action reach the model and the store.
    auto click = [&](platform::ui::Window& window, platform::graphics::Point at) {
        using platform::ui::Event;
        for (auto type : {Event::Type::leftMouseDown, Event::Type::leftMouseUp}) {
            Event event;
            event.type = type;
            event.locationInWindow = at;
            event.clickCount = 1;
            window.sendEvent(event);
        }
        drain();
    };
    auto clickLabelled = [&](const std::string& label) {
        SCOPED_TRACE(label);
        auto content = panel->contentView();
        ASSERT_TRUE(content);
        // Found by label and clicked at its centre, so a change of layout does not break the test.
        // The ASSERTs return from this lambda only: a missing label fails the test, but the lines
        // after the call still run.
        auto* target = findLabelled(*content, label);
        ASSERT_TRUE(target);
        const auto frame = target->convertRectToWindow(target->bounds());
        click(*panel, {frame.midX(), frame.midY()});
    };
    // A copy, taken before the clicks can change the list.
    const auto second = panelModel->surfaces.get()[1];
    // The transport buttons act on the selected surface, so the first display is selected to make
    // the next check certain.
    panelModel->select(panelModel->surfaces.get()[0].id);
    drain();
    clickLabelled("Next Wallpaper");
    // Read back from the store, not the model: the step from index 0 to 1 has been saved, and for
    // the first display.
    EXPECT_EQ(PlaybackStore(suite).configuration().individual[panelDisplay(1)].index, 1);
    EXPECT_EQ(controller->panel(), panel) << "a transport button keeps the panel open";
    clickLabelled(second.title);
    // The first surface was selected before, so only the click on the tile can have changed this.
    EXPECT_EQ(panelModel->surface.get(), second.id);
    EXPECT_EQ(controller->panel(), panel) << "a tile keeps the panel open";
    // The panel's empty background.
    click(*panel, {panel->frame().width() / 2, panel->frame().height() - 2});
    EXPECT_EQ(controller->panel(), panel);
    EXPECT_TRUE(controller->hasOutsideClickMonitor());

    // A click in another window of ours: the window system moves the keyboard to it and tells
    // the panel's delegate. (The offscreen platform gives the panel no keyboard focus to lose,
    // so the notice is delivered as the window system would.)
    auto other = platform::ui::Window::make({0, 300, 200, 150}, platform::ui::StyleMask::titled);
    // Shown without being made key, so the panel loses nothing yet and the click can be tested
    // apart from the change of keyboard focus.
    other->orderFront();
    drain();
    click(*other, {100, 75});
    EXPECT_EQ(controller->panel(), panel) << "the click alone, without the keyboard moving, is no close";
    ASSERT_TRUE(panel->delegate());
    // The panel's delegate is called, not the controller by name, which also proves that the two
    // are connected.
    panel->delegate()->windowDidResignKey(*panel);
    drain();
    EXPECT_FALSE(controller->panel()) << "the panel closed as it lost the keyboard";
    EXPECT_FALSE(controller->hasOutsideClickMonitor());
    // Closing this way records the time as well, which is what the pause for the status item's
    // clicks is measured from.
    EXPECT_EQ(controller->closedAt(), controller->now());
    // Released before the fixture is torn down, so the model does not outlast the panel that
    // showed it.
    panelModel.reset();
    other->close();
    drain();
}

} // namespace
} // namespace marivolt::wallpaper::testing
