// While the wheel turns, a video's next picture waits for the paint the wheel's next step brings
// rather than taking a paint of its own between two steps, or going with a paint of something
// else between them; it is painted on its own once the wait is over. Any other change is painted
// as it comes, and with it a picture that touches it or moved.

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <functional>
#include <memory>

namespace platform::ui {
namespace {

using graphics::Color;
using graphics::Rect;
using Clock = std::chrono::steady_clock;

std::shared_ptr<graphics::Image> picture(int seed) {
    auto image = std::make_shared<graphics::Image>(80, 60, graphics::PixelFormat::RGBA8);
    for (int y = 0; y < image->height(); ++y) {
        for (int x = 0; x < image->width(); ++x) {
            image->setPixel(x, y, {std::uint8_t((x * 3 + seed * 50) % 256), std::uint8_t(y * 4), 90, 255});
        }
    }
    return image;
}

/// A view showing live pictures (a video's), each new picture a change of its contents.
class LivePictureView final : public View {
public:
    using View::View;
    bool hasLiveContent() const override { return true; }
};

class WheelHeldPaint : public ::testing::Test {
protected:
    static constexpr Rect kLive{20, 20, 80, 60};
    static constexpr Rect kStill{260, 120, 100, 50};
    std::shared_ptr<View> root, still;
    std::shared_ptr<LivePictureView> live;
    std::shared_ptr<Window> window;
    int frame = 0;

    void SetUp() override {
        root = std::make_shared<View>(Rect(0, 0, 400, 200));
        root->layer()->setBackgroundColor(Color::white());
        live = std::make_shared<LivePictureView>(kLive);
        live->layer()->setContents(picture(frame));
        root->addSubview(live);
        still = std::make_shared<View>(kStill);
        still->layer()->setBackgroundColor(Color(0.2, 0.3, 0.8, 1));
        root->addSubview(still);
        window = Window::make(Rect(0, 0, 400, 200), StyleMask::borderless);
        window->contentView()->addSubview(root);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        run(std::chrono::milliseconds(150)); // shown and at rest
        window->resetRepaintStatistics();
    }
    void TearDown() override { window->close(); }

    void run(std::chrono::milliseconds time) {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            core::MainExecutor::shared().runUntil([] { return false; }, std::chrono::milliseconds(5));
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Runs the loop until `paints()` reaches `count`, a second at most (a loaded machine).
    void runUntilPainted(std::uint64_t count) {
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (paints() < count && Clock::now() < end) {
            run(std::chrono::milliseconds(5));
        }
    }
    // One notch of a mouse wheel over the window (nothing in it scrolls).
    Clock::time_point turnWheel() {
        QWheelEvent e(QPointF(200, 100), QPointF(200, 100), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(window->surface(), &e);
        return Clock::now();
    }
    void nextPicture() { live->layer()->setContents(picture(++frame)); }
    std::uint64_t paints() const { return window->repaintStatistics().paints; }
    Rect lastPainted() const { return window->repaintStatistics().lastBounds; }
    static bool holds(const Rect& outer, const Rect& inner) {
        return outer.minX() <= inner.minX() && outer.minY() <= inner.minY() && outer.maxX() >= inner.maxX() &&
               outer.maxY() >= inner.maxY();
    }
};

TEST_F(WheelHeldPaint, AVideoPictureIsPaintedAsItComesWhileTheWheelRests) {
    nextPicture();
    runUntilPainted(1);
    EXPECT_EQ(paints(), 1u);
    EXPECT_TRUE(holds(lastPainted(), kLive));
}

TEST_F(WheelHeldPaint, WhileTheWheelTurnsAVideoPictureWaitsBesideAnotherChange) {
    const auto turned = turnWheel();
    nextPicture();
    run(std::chrono::milliseconds(30));
    // The wait lasts 100 ms from the wheel's turn: only a machine that took longer to get here
    // would have painted it already.
    if (Clock::now() - turned >= std::chrono::milliseconds(90)) {
        GTEST_SKIP() << "too slow a machine to see the wait";
    }
    EXPECT_EQ(paints(), 0u) << "the picture waits for the next paint";
    // Another change apart from it is painted at once, and the picture goes on waiting.
    still->layer()->setBackgroundColor(Color(0.8, 0.3, 0.2, 1));
    runUntilPainted(1);
    ASSERT_EQ(paints(), 1u);
    EXPECT_TRUE(holds(lastPainted(), kStill));
    if (Clock::now() - turned < std::chrono::milliseconds(90)) {
        EXPECT_FALSE(lastPainted().intersects(kLive)) << "the picture still waits";
    }
    // Once the wait is over it is painted on its own, and nothing is left waiting.
    runUntilPainted(2);
    EXPECT_GE(Clock::now() - turned, std::chrono::milliseconds(95));
    ASSERT_EQ(paints(), 2u);
    EXPECT_TRUE(holds(lastPainted(), kLive));
    EXPECT_FALSE(lastPainted().intersects(kStill));
    run(std::chrono::milliseconds(150));
    EXPECT_EQ(paints(), 2u);
}

TEST_F(WheelHeldPaint, APictureThatTouchesAnotherChangeOrMovedIsPaintedWithIt) {
    // A badge over the video's corner, changed in the same round as a new picture: drawn with
    // the old picture beside it, part of the new one would show.
    auto badge = std::make_shared<View>(Rect(70, 60, 60, 40));
    badge->layer()->setBackgroundColor(Color(0.1, 0.7, 0.3, 1));
    root->addSubview(badge);
    run(std::chrono::milliseconds(150));
    window->resetRepaintStatistics();
    struct Case {
        const char* what;
        std::function<void()> change;
        Rect painted; // what the one paint holds
    };
    const Case cases[] = {
        {"a badge over the picture", [&] { badge->layer()->setBackgroundColor(Color(0.9, 0.7, 0.3, 1)); },
         Rect(20, 20, 110, 80)},
        // Where it was must be painted over at once: it would show the picture twice.
        {"the video view moved", [&] { live->setFrame(Rect(30, 100, 80, 60)); }, Rect(20, 20, 90, 140)},
    };
    std::uint64_t expected = 0;
    for (const auto& c : cases) {
        turnWheel();
        nextPicture();
        c.change();
        runUntilPainted(++expected);
        EXPECT_EQ(paints(), expected) << c.what;
        EXPECT_TRUE(holds(lastPainted(), c.painted)) << c.what;
        run(std::chrono::milliseconds(150));
        EXPECT_EQ(paints(), expected) << c.what << ": nothing left waiting";
    }
}

TEST_F(WheelHeldPaint, OnceTheWheelRestsTheWaitingPictureIsPaintedOnItsOwn) {
    const auto turned = turnWheel();
    nextPicture();
    runUntilPainted(1);
    EXPECT_GE(Clock::now() - turned, std::chrono::milliseconds(95)) << "painted once the wait was over";
    run(std::chrono::milliseconds(20));
    ASSERT_EQ(paints(), 1u);
    EXPECT_TRUE(holds(lastPainted(), kLive));
    EXPECT_FALSE(holds(lastPainted(), kStill)) << "only the picture's part of the window";
    // The wheel at rest, the next pictures are painted as they come.
    run(std::chrono::milliseconds(100));
    nextPicture();
    runUntilPainted(2);
    EXPECT_EQ(paints(), 2u);
}

TEST_F(WheelHeldPaint, AWheelTurningOnWithoutMovingAnythingHoldsAPictureNoLongerThanItsWait) {
    // Turned against the end of a page, the wheel paints nothing: the pictures still show, each
    // after at most the wait, not once the wheel stops.
    const auto start = Clock::now();
    for (int step = 0; step < 12; ++step) {
        turnWheel();
        if (step % 2 == 0) {
            nextPicture();
        }
        run(std::chrono::milliseconds(25));
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(paints(), std::uint64_t(elapsed / 150)) << elapsed << " ms of turning";
    EXPECT_LE(paints(), 6u) << "at most one paint a picture";
}

TEST_F(WheelHeldPaint, WhileTheWheelTurnsTheStepsOfAnAnimationWaitAsAPictureDoes) {
    // Written as an animation's steps (a card settling back as the scroll begins).
    int steps = 0;
    auto step = [&] {
        AnimationStepScope scope;
        still->layer()->setBackgroundColor(Color(0.1 * (++steps % 8), 0.3, 0.2, 1));
    };
    auto other = std::make_shared<View>(Rect(150, 20, 60, 40));
    other->layer()->setBackgroundColor(Color(0.9, 0.9, 0.2, 1));
    root->addSubview(other);
    run(std::chrono::milliseconds(150));
    struct Case {
        const char* what;
        bool turning;
        std::function<void()> beside; // another change in the same round, if any
        bool waits;
    };
    const Case cases[] = {
        {"the wheel at rest", false, nullptr, false},
        {"the wheel turning", true, nullptr, true},
        {"the wheel turning, a video's picture beside the step", true, [&] { nextPicture(); }, true},
        {"the wheel turning, a change of its own beside the step", true,
         [&] { other->layer()->setBackgroundColor(Color(0.2, 0.9, 0.9, 1)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->resetRepaintStatistics();
        const auto turned = c.turning ? turnWheel() : Clock::now();
        step();
        if (c.beside) {
            c.beside();
        }
        if (!c.waits) {
            runUntilPainted(1);
            EXPECT_EQ(paints(), 1u);
            EXPECT_TRUE(holds(lastPainted(), kStill));
            run(std::chrono::milliseconds(150));
            continue;
        }
        run(std::chrono::milliseconds(30));
        if (Clock::now() - turned >= std::chrono::milliseconds(90)) {
            GTEST_SKIP() << "too slow a machine to see the wait";
        }
        EXPECT_EQ(paints(), 0u) << "the step waits for the next paint";
        // More steps meanwhile wait with it; the wait is over 100 ms after the wheel turned. A
        // picture apart from the steps waits as its own damage, and may be painted apart.
        step();
        runUntilPainted(1);
        EXPECT_GE(Clock::now() - turned, std::chrono::milliseconds(95));
        Rect painted = lastPainted();
        for (const auto end = Clock::now() + std::chrono::milliseconds(150); Clock::now() < end;) {
            const auto before = paints();
            run(std::chrono::milliseconds(5));
            if (paints() != before) {
                painted = painted.unionWith(lastPainted());
            }
        }
        EXPECT_GE(paints(), 1u);
        EXPECT_LE(paints(), c.beside ? 2u : 1u) << "nothing left waiting";
        EXPECT_TRUE(holds(painted, kStill));
        if (c.beside) {
            EXPECT_TRUE(holds(painted, kLive));
        }
    }
}

} // namespace
} // namespace platform::ui
