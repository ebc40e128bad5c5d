// The playlist detail screen in an offscreen window over a real playlist manager: the arrow keys
// follow the items as they are at each key (a removed item is never selected) and leave a focused
// text field its own, drops move rows through the manager, the header's cover follows the artwork,
// is not loaded again for the same file and fades in over 0.4 s, the play control is a plain
// button for one target, deleting steps the navigation back once while "Keep Playlist" changes
// nothing, and "Playlist not found" for a missing one.

#include "Marivolt/PlaylistsScreen/Screens/PlaylistDetailView.hpp"
#include "Marivolt/PlaylistsScreen/Screens/tests/PlaylistScreensFixture.hpp"

#include "Marivolt/BrowseScreen/PlaylistItemRowView.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/TextDragging.hpp"

#include <QApplication>
#include <QMenu>

#include <cmath>

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

std::vector<std::string> ids(const std::vector<PlaylistItem>& list) {
    std::vector<std::string> out;
    for (const auto& item : list)
        out.push_back(item.marivoltId);
    return out;
}

struct DetailHost {
    Playlists playlists;
    std::optional<PlaylistDetailView> detail;
    std::unique_ptr<Hosted> hosted;
    bool playChoices = false;

    void show(const platform::foundation::UUID& id) {
        auto services = playlists.services();
        services.detailProbe = [this](const PlaylistDetailView& evaluated) { detail = evaluated; };
        services.hasPlayChoices = [this] { return playChoices; };
        hosted = std::make_unique<Hosted>(
            AnyView(PlaylistDetailView(id)).environment<PlaylistScreenServicesKey>(services),
            platform::graphics::Size{700, 700});
        hosted->update();
    }
};

TEST(PlaylistDetailKeys, ArrowsFollowTheItemsAsTheyAreNow) {
    DetailHost host;
    const auto playlist = host.playlists.make("Keys", {itemOf("a"), itemOf("b"), itemOf("c")});
    host.show(playlist.id);
    ASSERT_TRUE(host.detail && host.detail->playlist.get());
    host.detail->navigate(+1);
    host.detail->navigate(+1);
    EXPECT_EQ(host.detail->selectedMarivoltId.get(), "b");

    // "b" goes while the list is shown: Down starts over from the first item, never at "b".
    host.playlists.manager->removeItem(itemOf("b"), playlist.id);
    host.hosted->update();
    host.detail->navigate(+1);
    EXPECT_EQ(host.detail->selectedMarivoltId.get(), "a");
    // A new item at the end is reached.
    host.playlists.manager->addItem(itemOf("d"), playlist.id);
    host.hosted->update();
    host.detail->navigate(+1);
    host.detail->navigate(+1);
    EXPECT_EQ(host.detail->selectedMarivoltId.get(), "d");
}

// While a text field of the window is edited the arrows move its cursor: the screen's selection
// stays where it was, and the arrows step it again once the field has let the focus go.
TEST(PlaylistDetailKeys, ArrowsInAFocusedTextFieldAreTheFieldsOwn) {
    DetailHost host;
    const auto playlist = host.playlists.make("Typing", {itemOf("a"), itemOf("b")});
    host.show(playlist.id);
    ASSERT_TRUE(host.detail);
    auto& window = *host.hosted->window;
    auto field = std::make_shared<platform::ui::TextField>();
    field->setFrame({0, 600, 200, 24});
    window.contentView()->addSubview(field);
    window.makeKeyAndOrderFront();
    platform::ui::giveKeyboardFocus(*field);
    ASSERT_TRUE(platform::ui::hostedWidgetHasKeyboardFocus(window));

    host.hosted->key(platform::ui::KeyCode::downArrow);
    host.hosted->key(platform::ui::KeyCode::downArrow);
    EXPECT_FALSE(host.detail->selectedMarivoltId.get()) << "the field's arrows select nothing";

    field->removeFromSuperview();
    ASSERT_FALSE(platform::ui::hostedWidgetHasKeyboardFocus(window));
    window.makeFirstResponder(host.hosted->hosting.get());
    host.hosted->key(platform::ui::KeyCode::downArrow);
    EXPECT_EQ(host.detail->selectedMarivoltId.get(), "a") << "without the field the arrows step the list";
}

TEST(PlaylistDetailKeys, TheMonitorTakesOnlyTheArrows) {
    auto handler = PlaylistKeyHandler::make();
    std::vector<int> steps;
    handler->onNavigate = [&](int step) { steps.push_back(step); };
    ensureApplication();
    for (auto [code, taken] :
         std::vector<std::pair<std::uint16_t, bool>>{{platform::ui::KeyCode::upArrow, true},
                                                     {platform::ui::KeyCode::downArrow, true},
                                                     {platform::ui::KeyCode::leftArrow, false},
                                                     {platform::ui::KeyCode::returnKey, false}}) {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::keyDown;
        e.keyCode = code;
        EXPECT_EQ(!handler->handleKeyDown(e).has_value(), taken) << code;
    }
    drain();
    EXPECT_EQ(steps, (std::vector<int>{-1, +1}));
    handler->startMonitoring();
    const auto first = handler->monitor();
    handler->startMonitoring();
    EXPECT_EQ(handler->monitor(), first) << "one monitor";
    handler->stopMonitoring();
    EXPECT_FALSE(handler->monitor());
}

// The arrow keys reach the screen through the key handler its state object keeps; neither may
// keep the other once the window has gone.
TEST(PlaylistDetailKeys, TheScreensStateGoesWithItsWindow) {
    DetailHost host;
    const auto playlist = host.playlists.make("Gone", {itemOf("a"), itemOf("b")});
    host.show(playlist.id);
    ASSERT_TRUE(host.detail);
    const std::weak_ptr<PlaylistDetailState> state = host.detail->state.object();
    ASSERT_FALSE(state.expired());
    const std::weak_ptr<PlaylistKeyHandler> keys = state.lock()->keyHandler;
    ASSERT_TRUE(keys.lock()->monitor()) << "the list on screen monitors the keys";

    host.hosted->key(platform::ui::KeyCode::downArrow);
    host.hosted->key(platform::ui::KeyCode::downArrow);
    EXPECT_EQ(host.detail->selectedMarivoltId.get(), "b") << "the handler's copy steps the screen's selection";

    host.hosted.reset();
    // The window's close evaluates the screen once more, which the probe keeps.
    host.detail.reset();
    drain();
    EXPECT_TRUE(keys.expired()) << "nothing the screen made keeps its key handler";
    EXPECT_TRUE(state.expired()) << "nothing the screen made keeps its state object";
}

// The screen ends its list subscription and its key monitor in its disappear handler: the
// window's close runs it, even while something still holds the screen's state, and showing the
// window again subscribes afresh.
TEST(PlaylistDetailKeys, TheWindowsCloseEndsTheListSubscriptionAndTheKeyMonitor) {
    DetailHost host;
    const auto playlist = host.playlists.make("Closed", {itemOf("a"), itemOf("b")});
    host.show(playlist.id);
    ASSERT_TRUE(host.detail);
    const auto state = host.detail->state.object();
    ASSERT_TRUE(state->subscription.isActive()) << "the list on screen follows the manager";
    ASSERT_TRUE(state->keyHandler->monitor());

    host.hosted->window->close();
    drain();
    EXPECT_FALSE(state->subscription.isActive()) << "the closed window's screen no longer follows the manager";
    EXPECT_FALSE(state->keyHandler->monitor()) << "nor takes the arrow keys";

    host.hosted->window->makeKeyAndOrderFront();
    host.hosted->update();
    EXPECT_TRUE(state->subscription.isActive()) << "shown again, it follows the manager again";
    EXPECT_TRUE(state->keyHandler->monitor());
    host.playlists.manager->addItem(itemOf("c"), playlist.id);
    host.hosted->update();
    ASSERT_TRUE(host.detail->playlist.get());
    EXPECT_EQ(ids(host.detail->playlist.get()->items), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(PlaylistDetailDrops, MoveThroughTheManagerAndARowOntoItselfIsRefused) {
    struct Case {
        const char* dragged;
        const char* target;
        std::vector<std::string> order;
        bool accepted;
    } cases[] = {{"c", "a", {"c", "a", "b"}, true},
                 {"a", "c", {"b", "c", "a"}, true},
                 {"b", "b", {"a", "b", "c"}, false}};
    for (const auto& c : cases) {
        DetailHost host;
        const auto playlist = host.playlists.make("Drops", {itemOf("a"), itemOf("b"), itemOf("c")});
        host.show(playlist.id);
        host.detail->draggingId.set(std::string(c.dragged));
        EXPECT_EQ(host.detail->dropped(c.target), c.accepted) << c.dragged;
        host.hosted->update();
        EXPECT_EQ(ids(host.playlists.find(playlist.id).items), c.order) << c.dragged << " onto " << c.target;
        EXPECT_EQ(host.detail->draggingId.get().has_value(), !c.accepted) << "kept on a refused drop";
    }
}

TEST(PlaylistDetailHeader, FollowsTheCoverAndLoadsAFileOnce) {
    DetailHost host;
    const auto thumbnail = host.playlists.folder.png("thumb.png", {200, 20, 20, 255});
    const auto playlist = host.playlists.make("Cover", {itemOf("a", fileURL(thumbnail))});
    host.show(playlist.id);
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return host.detail->headerImageURL.get() == fileURL(thumbnail);
    }));
    const auto first = host.detail->headerImage.get();
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return bool(host.detail->headerBackdrop.get());
    })) << "the blurred backdrop is made";

    host.playlists.manager->rename(playlist.id, "Renamed");
    host.hosted->update();
    EXPECT_EQ(host.detail->headerImage.get(), first) << "same cover: not loaded again";

    ASSERT_TRUE(host.playlists.manager->setArtwork(solidImage({20, 20, 200, 255}), playlist.id));
    const auto artwork = *host.playlists.find(playlist.id).artworkURL;
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return host.detail->headerImageURL.get() == artwork;
    }));
    EXPECT_NE(host.detail->headerImage.get(), first);

    host.playlists.manager->clearArtwork(playlist.id);
    host.playlists.manager->removeItem(itemOf("a"), playlist.id);
    host.hosted->update();
    EXPECT_FALSE(host.detail->headerImage.get()) << "no cover: header and backdrop cleared";
    EXPECT_FALSE(host.detail->headerBackdrop.get());
}

// The header's new cover fades in over 0.4 s: the backdrop behind the screen shows the old cover
// when the new one arrives, a mix of both half-way, and the new one alone once the fade is over.
TEST(PlaylistDetailHeader, ANewCoverFadesInOverFourTenthsOfASecond) {
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    DetailHost host;
    const auto red = host.playlists.folder.png("red.png", {220, 20, 20, 255}, 64, 64);
    const auto playlist = host.playlists.make("Fade", {itemOf("a", fileURL(red))});
    host.show(playlist.id);
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return bool(host.detail->headerBackdrop.get());
    })) << "the first backdrop";
    // Below the only row, where the backdrop shows through the window's colour.
    auto redOverBlue = [&] {
        const auto p = host.hosted->picture().pixel(600, 620);
        return int(p.r) - int(p.b);
    };
    const int before = redOverBlue();
    ASSERT_GT(before, 15) << "the red cover shows behind the screen";

    const auto first = host.detail->headerBackdrop.get();
    ASSERT_TRUE(host.playlists.manager->setArtwork(solidImage({20, 20, 220, 255}, 64), playlist.id));
    ASSERT_TRUE(drainUntil([&] {
        host.hosted->update();
        return host.detail->headerBackdrop.get() != first;
    })) << "the new backdrop";
    const int arrived = redOverBlue();
    clock.advance(std::chrono::milliseconds(200));
    host.hosted->update();
    const int halfway = redOverBlue();
    clock.advance(std::chrono::milliseconds(250));
    host.hosted->update();
    const int after = redOverBlue();
    EXPECT_GT(arrived, before - 8) << "the fade starts from the old cover";
    EXPECT_LT(halfway, arrived - 8) << "half-way, the new cover shows through";
    EXPECT_GT(halfway, after + 8) << "half-way, the old cover still shows";
    EXPECT_LT(after, -15) << "the blue cover alone once the fade is over";
}

// The view whose accessibility label is `label`, with its frame in the window.
std::optional<platform::graphics::Rect> labelled(const platform::ui::View& view, const std::string& label) {
    if (const auto* e = platform::ui::accessibilityElement(view); e && e->label == label && view.superview())
        return view.superview()->convertRectToWindow(view.frame());
    for (const auto& child : view.subviews())
        if (auto found = labelled(*child, label))
            return found;
    return std::nullopt;
}

// With one place to play, the header's control is a plain button that plays the playlist at a
// click and has nothing beside it; with several, its face still plays and the indicator beside
// it opens the menu of places.
TEST(PlaylistDetailPlay, OneTargetGivesAPlainButtonAndSeveralTheMenu) {
    for (const bool choices : {false, true}) {
        SCOPED_TRACE(choices ? "several targets" : "one target");
        DetailHost host;
        host.playChoices = choices;
        const auto playlist = host.playlists.make("Evening", {itemOf("a"), itemOf("b")});
        host.show(playlist.id);
        const auto before = host.playlists.manager->playbackStore().configuration();
        const auto face = labelled(*host.hosted->hosting, "Play");
        ASSERT_TRUE(face) << "the control's \"Play\"";
        auto openMenu = [] {
            QApplication::processEvents();
            return qobject_cast<QMenu*>(QApplication::activePopupWidget());
        };

        host.hosted->click(face->midX(), face->midY());
        EXPECT_EQ(openMenu(), nullptr) << "the face plays";
        const auto after = host.playlists.manager->playbackStore().configuration();
        EXPECT_NE(after, before) << "the click played the playlist";
        std::vector<std::string> queued;
        for (const auto& item : after.mirrored.items)
            queued.push_back(item.marivoltId);
        EXPECT_EQ(queued, (std::vector<std::string>{"a", "b"}));

        host.hosted->click(face->maxX() + 6, face->midY());
        auto* menu = openMenu();
        if (choices) {
            ASSERT_NE(menu, nullptr) << "the indicator opens the menu of places";
            menu->hide();
        } else {
            EXPECT_EQ(menu, nullptr) << "no indicator beside a plain button";
        }
    }
}

// "Keep Playlist" in the delete question changes nothing: the playlist stays, the screen stays.
TEST(PlaylistDetailDelete, KeepPlaylistChangesNothing) {
    DetailHost host;
    const auto playlist = host.playlists.make("Kept", {itemOf("a")});
    const std::vector<BrowserRoute> route{BrowserRoute::playlists(), BrowserRoute::playlistDetail(playlist.id)};
    host.playlists.router->browserRoute = route;
    host.show(playlist.id);
    auto& presenter = *answeringPresenter();
    presenter.alerts.clear();
    host.detail->showingDeleteConfirmation.set(true);
    host.hosted->update();
    ASSERT_EQ(presenter.alerts.size(), 1u);
    const auto& asked = presenter.alerts.back();
    EXPECT_EQ(asked.messageText, "Delete Playlist?");
    ASSERT_EQ(asked.buttons, (std::vector<std::string>{"Delete Playlist", "Keep Playlist"}));
    presenter.alertDone(platform::ui::ModalResponse::firstButton + 1);
    host.hosted->update();
    EXPECT_FALSE(host.detail->showingDeleteConfirmation.get()) << "the question is gone";
    EXPECT_EQ(host.playlists.find(playlist.id).name, "Kept") << "the playlist stays";
    EXPECT_EQ(host.playlists.manager->playlists.get().size(), 1u);
    EXPECT_EQ(host.playlists.router->browserRoute.get(), route) << "the screen stays";
}

TEST(PlaylistDetailDelete, RemovesThePlaylistAndStepsBackOnce) {
    DetailHost host;
    const auto playlist = host.playlists.make("Doomed");
    host.playlists.router->browserRoute = {BrowserRoute::playlists(),
                                           BrowserRoute::playlistDetail(playlist.id)};
    host.show(playlist.id);
    host.detail->deletePlaylist();
    host.hosted->update();
    EXPECT_EQ(host.playlists.router->browserRoute.get(),
              std::vector<BrowserRoute>{BrowserRoute::playlists()});
    EXPECT_FALSE(host.detail->playlist.get()) << "the screen shows \"Playlist not found\"";
    EXPECT_EQ(host.playlists.manager->playlists.get().size(), 0u);
}

} // namespace

namespace {

// Real drags in the window: a press on a row, moves past the threshold onto another row, and
// the release there.
TEST(PlaylistDetailDrag, RowsDraggedOntoOthersMoveWithTheListMoveOffsets) {
    struct Case {
        int from, onto;
        std::vector<std::string> order;
    } cases[] = {{2, 0, {"c", "a", "b"}}, {0, 2, {"b", "c", "a"}}, {1, 1, {"a", "b", "c"}}};
    for (const auto& c : cases) {
        DetailHost host;
        const auto playlist = host.playlists.make("Drag", {itemOf("a"), itemOf("b"), itemOf("c")});
        host.show(playlist.id);
        // The rows follow the header: the title bar's inset, 24 + 200 + 16 of header.
        const double firstRow = platform::ui::Window::unifiedTitlebarHeight + 240;
        auto rowY = [&](int index) { return firstRow + PlaylistItemRowView::rowHeight * index + 30; };
        auto send = [&](platform::ui::Event::Type type, double y) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {300, y};
            e.clickCount = 1;
            host.hosted->window->sendEvent(e);
        };
        send(platform::ui::Event::Type::leftMouseDown, rowY(c.from));
        for (double y = rowY(c.from); std::abs(y - rowY(c.onto)) > 1; y += (rowY(c.onto) > y ? 10 : -10))
            send(platform::ui::Event::Type::leftMouseDragged, y);
        send(platform::ui::Event::Type::leftMouseDragged, rowY(c.onto) + (c.from == c.onto ? 8 : 0));
        host.hosted->update();
        if (c.from != c.onto) {
            EXPECT_EQ(host.detail->dropTargetId.get(), ids(playlist.items)[std::size_t(c.onto)])
                << "the highlight";
        }
        send(platform::ui::Event::Type::leftMouseUp, rowY(c.onto));
        host.hosted->update();
        EXPECT_EQ(ids(host.playlists.find(playlist.id).items), c.order) << c.from << " onto " << c.onto;
        EXPECT_FALSE(platform::ui::TextDragSession::isActive());
    }
}

} // namespace
