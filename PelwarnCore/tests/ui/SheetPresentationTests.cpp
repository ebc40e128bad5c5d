// Sheet presentation with real windows on the offscreen platform: the queue's front shown as a
// sheet of the host window, moving on as sheets end, deferred while the host has no window,
// the fitting-size fallback, the host window brought front, and the did-end notifications
// that are ignored or skipped.
#include "PelwarnCore/Navigation/SheetController.hpp"
#include "PelwarnCore/tests/ui/LogCapture.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>

#include <gtest/gtest.h>

namespace pelwarn {
namespace {

using platform::core::MainExecutor;
using platform::graphics::Rect;
using platform::graphics::Size;
using platform::ui::View;
using platform::ui::ViewController;
using platform::ui::Window;

// The mark expected in log lines that announce a sheet. logged() compares line ends, so it would
// not notice the mark missing earlier in a line; the first test searches for it separately.
const char* const pageWithCurl = "\U0001F4C3";

// A controller whose view has a size of its own.
struct Sized : ViewController {
    Size size;
    explicit Sized(Size s) : size(s) {}
    // The sheet is expected to take its size from this view's frame. A zero width is accepted
    // here, which is how one test provokes the fallback size.
    void loadView() override { setView(std::make_shared<View>(Rect{0, 0, size.width, size.height})); }
};

// Host and window start out unconnected, so a test can build its coordinator before or after the
// host has a window. The coordinator handles queue changes on the main executor, so a test changes
// the queue, calls settle(), then reads the window, the log and titlesMade.
class SheetPresentation : public ::testing::Test {
protected:
    std::shared_ptr<ViewController> host = ViewController::make();
    std::shared_ptr<Window> window = Window::make(Rect{200, 150, 700, 500});
    test::LogCapture log;
    // Gains one entry per run of the string destination, so it tells which pages were built, even
    // those that were not shown, and whether one was built twice.
    std::vector<std::string> titlesMade;

    void TearDown() override {
        // Closing comes before the drain, so work queued by the close still runs while the members
        // that the callbacks write to exist.
        window->close();
        MainExecutor::shared().runUntilIdle();
    }
    void showHost() {
        window->setContentView(host->view());
        window->makeKeyAndOrderFront();
        QApplication::processEvents();
    }
    // The callbacks capture the fixture, so the coordinator must not outlive it. Only std::string
    // routes get a destination; a route of another type counts as unregistered.
    std::unique_ptr<SheetCoordinator> coordinator(std::vector<Route> routes = {}) {
        return std::make_unique<SheetCoordinator>(host, std::move(routes), [this](NavigationRouter& router) {
            router.navigationDestination<std::string>([this](const std::string& name) {
                titlesMade.push_back(name);
                auto c = std::make_shared<Sized>(Size{320, 180});
                c->title = name;
                return c;
            });
        });
    }
    std::string attachedTitle() const {
        auto sheet = window->attachedSheet();
        return sheet ? sheet->title() : "(none)";
    }
    void settle() { MainExecutor::shared().runUntilIdle(); }
    std::size_t logged(const std::string& message) const { return log.countEndingWith(message); }
};

TEST_F(SheetPresentation, QueueFrontIsTheSheetAndEndingItPresentsTheNext) {
    showHost();
    auto sheets = coordinator();
    sheets->enqueue(std::string("A"));
    sheets->enqueue(std::string("B"));
    EXPECT_EQ(attachedTitle(), "(none)") << "queue changes are handled on a later turn";
    settle();
    EXPECT_EQ(attachedTitle(), "A");
    EXPECT_EQ(titlesMade, (std::vector<std::string>{"A"})) << "only the front is made";
    EXPECT_EQ(window->attachedSheet()->frame().size, (Size{320, 180}));
    EXPECT_EQ(logged("Preferred content size: (320.0, 180.0)"), 1u);

    sheets->enqueue(std::string("A")); // queued already
    settle();
    // The repeated A neither builds a second page nor lengthens the queue, which still holds A and
    // B.
    EXPECT_EQ(titlesMade.size(), 1u);
    EXPECT_EQ(sheets->navigator()->routes().size(), 2u);

    window->endSheet(*window->attachedSheet()); // the user closes A
    // The end is logged before settle(), inside endSheet(), while B appears only after the queue
    // change has been delivered.
    EXPECT_EQ(logged("Sheet dismissed — dequeueing next"), 1u);
    settle();
    EXPECT_EQ(attachedTitle(), "B");
    window->endSheet(*window->attachedSheet());
    settle();
    EXPECT_EQ(attachedTitle(), "(none)");
    EXPECT_TRUE(sheets->navigator()->routes().empty());
    EXPECT_EQ(sheets->controller()->presentedVC(), nullptr);

    for (const auto& line : log.lines()) {
        if (line.find("Presenting sheet for route") != std::string::npos) {
            EXPECT_NE(line.find(pageWithCurl), std::string::npos) << line;
        }
    }
}

TEST_F(SheetPresentation, DefersWhileTheHostHasNoWindow) {
    // The route is there from the start, but the host's view is in no window yet. The route waits
    // as pendingRoute and its page is not built.
    auto sheets = coordinator({std::string("A")});
    settle();
    EXPECT_EQ(logged("Host view has no window — deferring route A"), 1u);
    ASSERT_TRUE(sheets->controller()->pendingRoute().has_value());
    EXPECT_TRUE(titlesMade.empty());

    // No settle() follows: entering the window must itself present the waiting route by the time
    // showHost() returns.
    showHost();
    EXPECT_EQ(logged("Host window became non-nil, trying to present pending route"), 1u);
    EXPECT_EQ(logged("Trying to present deferred route: A"), 1u);
    EXPECT_EQ(logged("Presenting sheet for route: A"), 1u);
    EXPECT_EQ(attachedTitle(), "A");
    EXPECT_FALSE(sheets->controller()->pendingRoute().has_value());
}

TEST_F(SheetPresentation, FittingSizeFallbackAndAHiddenHostBroughtFront) {
    window->setContentView(host->view()); // in a window, never shown
    ASSERT_FALSE(window->isVisible());
    SheetCoordinator sheets(host, {}, [](NavigationRouter& router) {
        // One zero dimension discards the whole size: 0 × 250 becomes 400 × 300, so the usable
        // height of 250 is not kept.
        router.navigationDestination<int>([](int) { return std::make_shared<Sized>(Size{0, 250}); });
    });
    sheets.enqueue(7);
    settle();
    EXPECT_EQ(logged("host.window is not key or visible — calling makeKeyAndOrderFront"), 1u);
    EXPECT_TRUE(window->isVisible());
    ASSERT_NE(window->attachedSheet(), nullptr);
    EXPECT_EQ(window->attachedSheet()->frame().size, (Size{400, 300})) << "zero wide: 400 × 300";
    EXPECT_EQ(logged("Preferred content size: (400.0, 300.0)"), 1u);
}

TEST_F(SheetPresentation, RemoveAllDismissesAndTheLaterEndDequeuesNothing) {
    showHost();
    auto sheets = coordinator({std::string("A"), std::string("B")});
    settle();
    ASSERT_EQ(attachedTitle(), "A");
    // Emptying the queue takes A's sheet down. The end of that sheet then finds no route left, so
    // its handler logs the dismissal but has nothing to present, and B is never built.
    sheets->removeAll();
    settle();
    EXPECT_EQ(logged("Dismissing current sheet"), 1u);
    EXPECT_EQ(attachedTitle(), "(none)");
    EXPECT_EQ(logged("Sheet dismissed — dequeueing next"), 1u);
    EXPECT_TRUE(sheets->navigator()->routes().empty());
    EXPECT_TRUE(titlesMade == std::vector<std::string>{"A"});
}

TEST_F(SheetPresentation, DequeueWhileShownMovesToTheNextSheet) {
    showHost();
    auto sheets = coordinator({std::string("A"), std::string("B")});
    settle();
    // This removes A from the queue while its sheet is up. If the end of A's sheet dequeued as
    // well, B would be lost, because it is already the front by then.
    sheets->dequeue();
    settle();
    EXPECT_EQ(attachedTitle(), "B") << "A's end comes while B waits: the queue keeps B";
    EXPECT_EQ(logged("Sheet dismissal skipped — sheets still active"), 1u);
    EXPECT_EQ(sheets->navigator()->routes(), (std::vector<Route>{std::string("B")}));
}

TEST_F(SheetPresentation, DidEndFromAnotherWindowIsIgnoredAndWithSheetsLeftIsSkipped) {
    showHost();
    auto sheets = coordinator({std::string("A")});
    settle();
    auto other = Window::make(Rect{0, 0, 100, 100});
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The sender is a window other than the host's, so the handler must not even log that it
    // received something.
    center.post(Window::didEndSheetNotification, other->notificationObject());
    EXPECT_EQ(logged("Received didEndSheetNotification"), 0u);
    // The sender is now the right one, but A's sheet is still attached because nothing ended it.
    // The handler gets past the sender check and must leave the queue alone.
    center.post(Window::didEndSheetNotification, window->notificationObject());
    EXPECT_EQ(logged("Received didEndSheetNotification"), 1u);
    EXPECT_EQ(logged("Sheet dismissal skipped — sheets still active"), 1u);
    EXPECT_EQ(sheets->navigator()->routes().size(), 1u);
    EXPECT_EQ(attachedTitle(), "A");
    other->close();
}

TEST_F(SheetPresentation, UnregisteredRouteGetsThePlaceholderAndAReleasedHostStops) {
    showHost();
    auto sheets = coordinator();
    // A double has no destination in coordinator(), so a placeholder is shown at the fallback size
    // instead of the route being dropped.
    sheets->enqueue(3.5);
    settle();
    EXPECT_EQ(logged("Attempting to present unregistered route: 3.5"), 1u);
    ASSERT_NE(window->attachedSheet(), nullptr);
    EXPECT_EQ(window->attachedSheet()->frame().size, (Size{400, 300}));

    window->endSheet(*window->attachedSheet());
    settle();
    // This drops the fixture's own reference. The message below appears only if neither the
    // coordinator nor the window keeps the controller alive.
    host.reset();
    // Calling present() directly bypasses the queue, so the message is expected without a
    // settle().
    sheets->controller()->present(std::string("late"));
    EXPECT_EQ(logged("No host controller"), 1u);
}

} // namespace
} // namespace pelwarn
