/*
 * Checks how screens, windows and the main run loop behave on top of Qt, against a setup that must
 * offer exactly two displays at scale 1. The window tests change a view or layer, let the main
 * executor and Qt's event queue run, then read the result back as frames, window flags, pixels or
 * paint counts. Exposure and painting happen through events, so a test pumps them before it looks
 * at the screen or counts paints. The last test drives the run loop itself, through queued work, a
 * pipe and exit codes.
 */
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::ui {
namespace {

using graphics::Rect;

TEST(Screens, TwoConfiguredScreensWithStableIdentities) {
    auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0]->localizedName(), "Display-A");
    EXPECT_EQ(screens[0]->frame(), Rect(0, 0, 800, 600));
    // The second display starts at x = 800, where the first one's 800-wide frame ends, so the two
    // touch without overlapping.
    EXPECT_EQ(screens[1]->frame(), Rect(800, 0, 640, 480));
    EXPECT_EQ(Screen::main(), screens[0]);
    EXPECT_EQ(screens[0]->backingScaleFactor(), 1);

    // The identity comes from what the display reports, so it is the same on every start.
    EXPECT_EQ(screens[0]->uuid(), Screen::uuidFor("", "", "", "Display-A"));
    EXPECT_NE(screens[0]->uuid(), screens[1]->uuid());
    EXPECT_NE(screens[0]->displayID(), screens[1]->displayID());
    EXPECT_EQ(Screen::uuidFor("Maker", "Model", "S1", "DP-1"),
              Screen::uuidFor("Maker", "Model", "S1", "DP-1"));
    EXPECT_NE(Screen::uuidFor("Maker", "Model", "S1", "DP-1"),
              Screen::uuidFor("Maker", "Model", "S2", "DP-1"));
    // Fields do not run into each other.
    EXPECT_NE(Screen::uuidFor("ab", "c", "", ""), Screen::uuidFor("a", "bc", "", ""));
    auto text = Screen::uuidFor("", "", "", "x").uuidString();
    // In the text form, eight digits, a dash, four digits and another dash fill positions 0 to 13,
    // so position 14 holds the version digit.
    EXPECT_EQ(text[14], '5'); // a name-based identifier
}

TEST(Windows, DesktopLevelWindowsCoverTheirScreenAndIgnoreInput) {
    for (auto& screen : Screen::screens()) {
        auto window = Window::make(Rect(0, 0, 10, 10), StyleMask::borderless);
        window->setLevel(WindowLevel::desktop);
        window->setIgnoresMouseEvents(true);
        window->setCollectionBehavior(CollectionBehavior::canJoinAllSpaces | CollectionBehavior::stationary);
        // The window is made 10 by 10 and takes on the screen's whole frame here, for instance 800
        // by 600 on the first display.
        window->setScreen(screen, true);
        window->orderBack();

        EXPECT_EQ(window->frame(), screen->frame());
        EXPECT_EQ(window->screen(), screen);
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->canBecomeKey());
        auto flags = window->surface()->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowStaysOnBottomHint);
        EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
        // The content view is placed relative to its window, so its origin is 0,0 even on the
        // second display, whose own frame starts at 800.
        EXPECT_EQ(window->contentView()->frame(),
                  Rect(0, 0, screen->frame().width(), screen->frame().height()));
        window->close();
        EXPECT_FALSE(window->isVisible());
    }
    // The counterpart to the desktop case: a floating window stays on top and can still become
    // key.
    auto floating = Window::make(Rect(10, 10, 100, 100), StyleMask::titled | StyleMask::closable);
    floating->setLevel(WindowLevel::floating);
    EXPECT_TRUE(floating->surface()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(floating->canBecomeKey());
}

TEST(Windows, RenderedImageAndOnScreenPixelsShowTheContent) {
    auto window = Window::make(Rect(100, 100, 120, 80), StyleMask::borderless);
    window->setBackgroundColor(graphics::Color::sRGB(0, 1, 0));
    auto square = std::make_shared<View>(Rect(10, 10, 40, 40));
    square->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 0));
    window->contentView()->addSubview(square);
    auto image = window->renderImage();
    ASSERT_EQ(image.width(), 120);
    // The square covers 10 to 50 both ways, so 20,20 falls inside it and must be red, while 100,60
    // falls outside and shows the green background.
    EXPECT_EQ(image.pixel(20, 20), (graphics::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(image.pixel(100, 60), (graphics::Rgba8{0, 255, 0, 255}));

    // What the window system shows (the offscreen platform's backing store) agrees.
    window->orderFront();
    // Waits for the window to be exposed, giving up after 20 rounds. It has to follow orderFront,
    // because Qt has no window handle until the widget has a native window.
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    window->surface()->repaint();
    QCoreApplication::processEvents();
    auto shown = window->grabScreenImage();
    ASSERT_EQ(shown.width(), 120);
    EXPECT_EQ(shown.pixel(20, 20), (graphics::Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(shown.pixel(100, 60), (graphics::Rgba8{0, 255, 0, 255}));
    window->close();
}

// Counts the paint events a widget gets.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // False passes the event on to the widget, so counting does not stop the painting it
        // counts.
        return false;
    }
};

// A change inside one window redraws that window only: two displays each repaint for their own
// pictures, never for the other's.
TEST(Windows, AChangeRedrawsOnlyItsOwnWindow) {
    auto left = Window::make(Rect(0, 0, 160, 90), StyleMask::borderless);
    auto right = Window::make(Rect(200, 0, 160, 90), StyleMask::borderless);
    auto square = std::make_shared<View>(Rect(10, 10, 40, 40));
    auto sublayer = Layer::make();
    sublayer->setFrame(Rect(0, 0, 10, 10));
    square->layer()->addSublayer(sublayer);
    left->contentView()->addSubview(square);
    PaintCounter leftPaints, rightPaints;
    left->surface()->installEventFilter(&leftPaints);
    right->surface()->installEventFilter(&rightPaints);
    left->orderFront();
    right->orderFront();
    // Work run by the executor can queue Qt events and the reverse, so the two are drained in turn
    // over several rounds.
    auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    // Both windows must be exposed and settled first, or their initial paints would be counted
    // against the first change.
    for (int i = 0; i < 20 && !(left->surface()->windowHandle()->isExposed() &&
                                right->surface()->windowHandle()->isExposed());
         ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    settle();

    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    std::vector<Change> changes = {
        {"a view's layer", [&] { square->layer()->setBackgroundColor(graphics::Color::sRGB(1, 0, 0)); }},
        {"a sublayer", [&] { sublayer->setBackgroundColor(graphics::Color::sRGB(0, 0, 1)); }},
        {"a view", [&] { square->setNeedsDisplay(); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        leftPaints.paints = rightPaints.paints = 0;
        change.apply();
        settle();
        // One change may be painted in more than one pass, so the changed window needs at least
        // one paint, while the other must have exactly none.
        EXPECT_GE(leftPaints.paints, 1);
        EXPECT_EQ(rightPaints.paints, 0);
    }
    // The same view moved to the other window redraws there.
    right->contentView()->addSubview(square);
    settle();
    // Moving the view can itself cause repaints, so the counts restart only once those have
    // settled.
    leftPaints.paints = rightPaints.paints = 0;
    square->setNeedsDisplay();
    settle();
    EXPECT_EQ(leftPaints.paints, 0);
    EXPECT_GE(rightPaints.paints, 1);
    left->close();
    right->close();
}

TEST(QtRunLoop, RunsMainWorkPostedFromOtherThreadsWatchesAndStops) {
    auto& loop = core::RunLoop::main();
    auto& main = core::MainExecutor::shared();

    // A stop before the run ends the next run once the queued work has run.
    bool ranFirst = false;
    main.post([&] { ranFirst = true; });
    loop.stop(7);
    EXPECT_EQ(loop.run(), 7);
    EXPECT_TRUE(ranFirst);

    // Work from another thread, a file-descriptor watch and a stop from inside the loop.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::vector<std::string> seen;
    // Takes one byte from the pipe and ends the loop with 3, the value the second run must return.
    auto watch = loop.watch(fds[0], core::FdEvents::readable, [&](core::FdEvents) {
        char c;
        if (::read(fds[0], &c, 1) == 1) {
            seen.push_back(std::string("fd:") + c);
            loop.stop(3);
        }
    });
    // The thread only posts; the write happens in the posted work, after "posted" is recorded, so
    // the pipe cannot become readable earlier and the order in seen is fixed. The post may land
    // before or after the loop starts.
    std::thread worker([&] {
        main.post([&] {
            seen.push_back("posted");
            char c = 'x';
            EXPECT_EQ(::write(fds[1], &c, 1), 1);
        });
    });
    EXPECT_EQ(loop.run(), 3);
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"posted", "fd:x"}));
    // The watch goes before its descriptor is closed, so the loop never watches a closed or reused
    // number.
    watch.reset();
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
} // namespace platform::ui
