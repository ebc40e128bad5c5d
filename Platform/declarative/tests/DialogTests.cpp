// Alerts, confirmation dialogs and open panels shown while their binding says so, answered by a
// test presenter; drops of files and images from Qt's drag events with the targeted flag.
#include "TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace platform::declarative::test {
namespace {

// Qt's events and the main executor's work can each queue more for the other, so one pass may
// leave something pending. Three alternating rounds let a state change travel through to the
// presenter and back.
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        core::MainExecutor::shared().runUntilIdle();
    }
}

// Nothing is shown: each request is recorded and its completion kept, so a dialog stays open, as
// far as the views can tell, until the test calls alertDone or panelDone. Only the latest
// completion of each sort is kept, so a second request replaces the one before it. The window
// pointers are not owned.
struct AnsweringPresenter : ui::DialogPresenter {
    void runAlert(const ui::AlertRequest& request, ui::Window* window,
                  std::function<void(long)> done) override {
        alerts.push_back(request);
        windows.push_back(window);
        alertDone = std::move(done);
    }
    void runOpenPanel(const ui::OpenPanelRequest& request, ui::Window*,
                      std::function<void(std::vector<std::filesystem::path>)> done) override {
        panels.push_back(request);
        panelDone = std::move(done);
    }
    std::vector<ui::AlertRequest> alerts;
    std::vector<ui::Window*> windows;
    std::vector<ui::OpenPanelRequest> panels;
    std::function<void(long)> alertDone;
    std::function<void(std::vector<std::filesystem::path>)> panelDone;
};

// The presenter is installed for the duration of one test and taken out again afterwards, so later
// tests do not reach this one. GoogleTest builds a new fixture for each test, so the recorded
// lists start empty.
struct DeclarativeDialogs : ::testing::Test {
    void SetUp() override { ui::setDialogPresenter(presenter); }
    void TearDown() override { ui::setDialogPresenter(nullptr); }
    std::shared_ptr<AnsweringPresenter> presenter = std::make_shared<AnsweringPresenter>();
};

// The test's handle on a mounted Presenter. The body fills in show and shown, so show is empty,
// and calling it throws, until the first evaluation. shown is the value the last evaluation saw;
// after a change it is stale until the view has been updated.
struct Flags {
    std::function<void(bool)> show;
    bool shown = false;
    std::vector<std::string> ran;
    std::vector<std::filesystem::path> imported;
};

enum class Kind { alert, confirmation, importer };

struct Presenter : View<Presenter> {
    std::shared_ptr<Flags> flags;
    Kind kind = Kind::alert;
    State<bool> showing{false, "showing"};
    AnyView body() const {
        // The closure keeps a copy of the State, since it is called from the test long after this
        // body has returned. Setting the copy still reaches the mounted view's state.
        auto s = showing;
        flags->show = [s](bool v) { s.set(v); };
        flags->shown = *showing;
        auto f = flags;
        // Makes a button action that adds its name to ran, so a test can tell which action ran and
        // how often. It holds the flags by shared pointer and outlives this call.
        auto run = [f](std::string name) { return [f, name] { f->ran.push_back(name); }; };
        switch (kind) {
        case Kind::alert:
            return alert(box(50, 50), "Remove the playlist?", showing.binding(),
                         {{"Remove", AlertButton::Role::destructive, run("remove")},
                          {"Keep", AlertButton::Role::cancel, run("keep")}},
                         "Its wallpapers stay in the library.");
        case Kind::confirmation:
            return confirmationDialog(box(50, 50), "Reset?", showing.binding(),
                                      {{"Later", AlertButton::Role::none, run("later")},
                                       {"Reset", AlertButton::Role::destructive, run("reset")}});
        case Kind::importer:
            return fileImporter(box(50, 50), showing.binding(), {"mp4", "mov"}, true,
                                [f](const std::vector<std::filesystem::path>& p) { f->imported = p; });
        }
        // Not reached for the enumerators above; it gives the function a return value on every
        // path.
        return AnyView();
    }
};

TEST_F(DeclarativeDialogs, AlertShowsOnItsWindowAndAButtonRunsItsAction) {
    auto flags = std::make_shared<Flags>();
    auto window = ui::Window::make(Rect(0, 0, 100, 100));
    window->setContentView(std::make_shared<HostingView>(Presenter{{}, flags, Kind::alert}));
    settle();
    // Mounting with the flag false must not ask for anything.
    EXPECT_TRUE(presenter->alerts.empty());
    flags->show(true);
    settle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].messageText, "Remove the playlist?");
    EXPECT_EQ(presenter->alerts[0].informativeText, "Its wallpapers stay in the library.");
    EXPECT_EQ(presenter->alerts[0].buttons, (std::vector<std::string>{"Remove", "Keep"}));
    EXPECT_EQ(presenter->windows[0], window.get());
    // A further round with the flag still true must not ask again.
    settle();
    EXPECT_EQ(presenter->alerts.size(), 1u) << "shown once while presented";

    // The response picks by position in the buttons as shown: the second is "Keep", so only its
    // action runs. Answering also writes false to the binding, with no help from the action.
    presenter->alertDone(ui::ModalResponse::secondButton);
    settle();
    EXPECT_FALSE(flags->shown);
    EXPECT_EQ(flags->ran, std::vector<std::string>{"keep"});
    window->setContentView(nullptr);
}

TEST_F(DeclarativeDialogs, ConfirmationPutsDestructiveFirstAndAddsCancel) {
    auto flags = std::make_shared<Flags>();
    auto hosting = host(Presenter{{}, flags, Kind::confirmation}, {100, 100});
    flags->show(true);
    hosting->updateNow();
    settle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    // The view declares Later, then Reset. The request lists Reset first and ends with a Cancel
    // that was never declared. firstButton must therefore run "reset", not the first declared
    // action: responses are matched to the shown order.
    EXPECT_EQ(presenter->alerts[0].buttons, (std::vector<std::string>{"Reset", "Later", "Cancel"}));
    EXPECT_EQ(presenter->alerts[0].style, ui::Alert::Style::informational);
    presenter->alertDone(ui::ModalResponse::firstButton);
    settle();
    EXPECT_EQ(flags->ran, std::vector<std::string>{"reset"});
    EXPECT_FALSE(flags->shown);
}

TEST_F(DeclarativeDialogs, FileImporterHandsOverTheChosenFilesAndNothingOnCancel) {
    auto flags = std::make_shared<Flags>();
    auto hosting = host(Presenter{{}, flags, Kind::importer}, {100, 100});
    flags->show(true);
    hosting->updateNow();
    settle();
    ASSERT_EQ(presenter->panels.size(), 1u);
    EXPECT_EQ(presenter->panels[0].allowedExtensions, (std::vector<std::string>{"mp4", "mov"}));
    EXPECT_TRUE(presenter->panels[0].allowsMultipleSelection);
    // The paths need not exist; they are only handed through to the completion.
    presenter->panelDone({"/v/a.mp4", "/v/b.mov"});
    settle();
    EXPECT_EQ(flags->imported, (std::vector<std::filesystem::path>{"/v/a.mp4", "/v/b.mov"}));
    EXPECT_FALSE(flags->shown);

    // Emptied first, or the files of the first round would hide whether the cancelled panel
    // delivered any.
    flags->imported.clear();
    flags->show(true);
    settle();
    ASSERT_EQ(presenter->panels.size(), 2u);
    // An empty list stands for a cancelled panel. The binding must go back to false here as well,
    // or setting it to true would be no change the next time.
    presenter->panelDone({});
    settle();
    EXPECT_TRUE(flags->imported.empty());
    EXPECT_FALSE(flags->shown);
}

struct DropState {
    bool targeted = false;
    std::vector<bool> targetedSeen;
    std::vector<DropInfo> drops;
};

// Each evaluation copies the targeted flag into the shared state, so the test sees what the view
// was given, not just what the drop code wrote. The drop handler records the drop and accepts it
// by returning true.
struct DropZone : View<DropZone> {
    std::shared_ptr<DropState> state;
    State<bool> isTargeted{false, "isTargeted"};
    AnyView body() const {
        state->targeted = *isTargeted;
        state->targetedSeen.push_back(*isTargeted);
        auto s = state;
        return onDrop(box(100, 80).padding(10), {ui::DragType::fileURL, ui::DragType::image},
                      isTargeted.binding(), [s](const DropInfo& info) {
                          s->drops.push_back(info);
                          return true;
                      });
    }
};

// Sends one synthesised Qt drag event of type E straight to the window's surface and returns
// whether it was accepted. Delivery is synchronous, so the answer is ready when sendEvent returns.
// The event does not own the data, which has to outlive the call.
template <class E> bool drag(ui::Window& window, QPoint at, const QMimeData* data) {
    E event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.surface(), &event);
    return event.isAccepted();
}

TEST(DeclarativeDrop, FileAndImageDropsWithTheTargetedFlag) {
    auto state = std::make_shared<DropState>();
    auto window = ui::Window::make(Rect(0, 0, 300, 200));
    auto hosting = std::make_shared<HostingView>(VStack({AnyView(DropZone{{}, state}), box(100, 50)}));
    window->setContentView(hosting);
    window->orderFront();
    settle();
    // The zone is centred: (100, 0) to (220, 100) in the window with its padding.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/media/clip.mov")});
    EXPECT_TRUE(drag<QDragEnterEvent>(*window, {150, 40}, &files));
    settle();
    EXPECT_TRUE(state->targeted);
    EXPECT_FALSE(drag<QDragMoveEvent>(*window, {150, 150}, &files)) << "over the box below: no target";
    settle();
    EXPECT_FALSE(state->targeted);
    // The drag comes back into the zone by a move alone, with no new enter event, and has to be
    // accepted again before the drop.
    EXPECT_TRUE(drag<QDragMoveEvent>(*window, {160, 50}, &files));
    EXPECT_TRUE(drag<QDropEvent>(*window, {170, 60}, &files));
    settle();
    EXPECT_FALSE(state->targeted) << "not targeted once dropped";
    ASSERT_EQ(state->drops.size(), 1u);
    EXPECT_EQ(state->drops[0].fileURLs, std::vector<std::filesystem::path>{"/media/clip.mov"});
    // The expected location is worked out from the zone's actual frame, so it holds wherever the
    // stack places the zone: the drop at (170, 60) is reported relative to the zone's own origin.
    const auto zone = hosting->subviews().at(0)->frame();
    EXPECT_EQ(state->drops[0].location, (Point{170 - zone.origin.x, 60 - zone.origin.y}));

    // The second drag carries only image data and no URLs, which exercises the other accepted
    // type.
    QImage picture(8, 8, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    QMimeData image;
    image.setImageData(picture);
    // The earlier drop ended that drag, so a new one starts with its own enter event. The drops
    // add up in the same state, hence two below.
    EXPECT_TRUE(drag<QDragEnterEvent>(*window, {150, 40}, &image));
    EXPECT_TRUE(drag<QDropEvent>(*window, {150, 40}, &image));
    settle();
    ASSERT_EQ(state->drops.size(), 2u);
    ASSERT_EQ(state->drops[1].images.size(), 1u);
    EXPECT_EQ(state->drops[1].images[0].width(), 8);
    // The content goes before the window is closed, so the hosting view is detached while its
    // window still exists.
    window->setContentView(nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test
