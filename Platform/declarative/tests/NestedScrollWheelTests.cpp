// A horizontal-only row of cards inside a vertically scrolling page, in a window, driven by Qt wheel
// events sent to the window's surface (as the window system delivers them): which of the two
// scroll views a mouse wheel's notch, a tilt, Shift, a touchpad gesture with or without phases
// and the momentum after it move; a row with no vertical scroll view around it takes them all.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

void collectScrollNodes(Node& node, std::vector<ScrollNode*>& out) {
    if (auto* scroll = dynamic_cast<ScrollNode*>(&node)) {
        out.push_back(scroll);
    }
    node.forEachChild([&](Node& child) { collectScrollNodes(child, out); });
}

enum class Around { page, disabledPage, nothing };

struct NestedWheel : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<HostingView> hosting;
    std::shared_ptr<std::vector<std::string>> rowPhases = std::make_shared<std::vector<std::string>>();
    // The pointer rests over the row (cards 300 points tall from y = 20), which stays under it
    // while the page scrolls by less than 120 points.
    static constexpr double pointerX = 200, pointerY = 200;

    void show(Around around) {
        std::vector<AnyView> cards;
        for (int i = 0; i < 20; ++i) {
            cards.push_back(box(100, 300));
        }
        auto phases = rowPhases;
        AnyView row = AnyView(ScrollView(Axes::horizontal, LazyHStack(VerticalAlignment::center, 10, cards))
                                  .onScrollPhaseChange([phases](ScrollPhase, ScrollPhase now) {
                                      phases->push_back(scrollPhaseName(now));
                                  }))
                          .frame(std::nullopt, 300);
        AnyView column = VStack(HorizontalAlignment::leading, 0, {box(400, 20), row, box(400, 2000)});
        // Alone, the row and what is around it fit the window.
        AnyView content =
            around == Around::nothing
                ? AnyView(VStack(HorizontalAlignment::leading, 0, {box(400, 20), row, box(400, 80)}))
            : around == Around::page ? AnyView(ScrollView(column))
                                     : AnyView(ScrollView(column).scrollDisabled());
        window = ui::Window::make(Rect(0, 0, 400, 400), ui::StyleMask::borderless);
        hosting = std::make_shared<HostingView>(content);
        hosting->setFrame(Rect(0, 0, 400, 400));
        window->contentView()->addSubview(hosting);
        window->orderFront();
        for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        settle();
    }
    void TearDown() override {
        if (window) {
            window->close();
        }
    }
    void settle() {
        hosting->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        clock.fireDue();
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    std::vector<ScrollNode*> scrollNodes() {
        std::vector<ScrollNode*> out;
        collectScrollNodes(*hosting->graph().root(), out);
        return out;
    }
    ScrollNode& rowScroll() { return *scrollNodes().back(); }
    double rowOffset() { return rowScroll().contentOffset().x; }
    double pageOffset() {
        auto nodes = scrollNodes();
        return nodes.size() > 1 ? nodes.front()->contentOffset().y : 0;
    }

    // One wheel event as Qt delivers it: whole notches as angle deltas (120 a notch), a
    // touchpad's points as pixel deltas, with its phase.
    void wheel(QPoint pixel, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent e(QPointF(pointerX, pointerY), QPointF(pointerX, pointerY), pixel, angle, Qt::NoButton,
                      modifiers, phase, false);
        QApplication::sendEvent(window->surface(), &e);
        hosting->updateNow();
    }
    void notch(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        wheel({}, {120 * x, 120 * y}, Qt::NoScrollPhase, modifiers);
    }
    // A touchpad gesture of `steps` moves by (dx, dy) 10 ms apart: begun and ended when
    // `phases`, else with no phases at all (as X11 reports it); `momentum` moves follow it.
    void gesture(int dx, int dy, int steps, bool phases = true, int momentum = 0, QPoint momentumDelta = {}) {
        if (phases) {
            wheel({}, {}, Qt::ScrollBegin);
        }
        for (int i = 0; i < steps; ++i) {
            clock.advance(10ms);
            wheel({dx, dy}, {dx, dy}, phases ? Qt::ScrollUpdate : Qt::NoScrollPhase);
        }
        if (phases) {
            wheel({}, {}, Qt::ScrollEnd);
        }
        for (int i = 0; i < momentum; ++i) {
            clock.advance(16ms);
            wheel(momentumDelta, momentumDelta, Qt::ScrollMomentum);
        }
        if (momentum > 0) {
            wheel({}, {}, Qt::ScrollEnd);
        }
    }
};

struct Case {
    const char* name;
    Around around;
    std::function<void(NestedWheel&)> input;
    double row;  // where the row rests afterwards (its horizontal offset)
    double page; // where the page rests (its vertical offset); < 0: moved past that many points
};

TEST_F(NestedWheel, AVerticalWheelOverARowScrollsThePageAroundItAndEverythingElseTheRow) {
    const double line = scrolling::lineHeight;
    const std::vector<Case> cases = {
        {"a vertical notch over a row in a page", Around::page, [](NestedWheel& t) { t.notch(0, -1); }, 0,
         line},
        {"a vertical notch over a row in nothing", Around::nothing, [](NestedWheel& t) { t.notch(0, -1); },
         line, 0},
        {"a vertical notch over a row in a page that cannot scroll", Around::disabledPage,
         [](NestedWheel& t) { t.notch(0, -1); }, line, 0},
        {"Shift and a vertical notch", Around::page,
         [](NestedWheel& t) { t.notch(0, -1, Qt::ShiftModifier); }, line, 0},
        {"a tilt's horizontal notch", Around::page, [](NestedWheel& t) { t.notch(-1, 0); }, line, 0},
        {"a notch both ways", Around::page, [](NestedWheel& t) { t.notch(-1, -1); }, line, 0},
        {"notches down and back up", Around::page,
         [](NestedWheel& t) {
             t.notch(0, -2);
             t.notch(0, 1);
         },
         0, line},
        // Touchpads: the first movement of a gesture says where all of it goes, so a sideways
        // swipe that drifts vertically keeps moving the row, and the reverse.
        {"a vertical touchpad gesture in a page", Around::page,
         [](NestedWheel& t) {
             t.wheel({}, {}, Qt::ScrollBegin);
             for (int i = 0; i < 3; ++i) {
                 t.wheel({-2, -10}, {-2, -10}, Qt::ScrollUpdate);
             }
             t.wheel({-12, -1}, {-12, -1}, Qt::ScrollUpdate); // a late sideways drift stays with the page
             t.wheel({}, {}, Qt::ScrollEnd);
         },
         0, -31},
        {"a sideways touchpad gesture in a page", Around::page,
         [](NestedWheel& t) {
             t.wheel({}, {}, Qt::ScrollBegin);
             t.wheel({-10, -3}, {-10, -3}, Qt::ScrollUpdate);
             t.wheel({-1, -12}, {-1, -12}, Qt::ScrollUpdate);
             t.wheel({}, {}, Qt::ScrollEnd);
         },
         -11, 0},
        {"a vertical touchpad gesture in nothing", Around::nothing,
         [](NestedWheel& t) { t.gesture(0, -10, 3); }, -30, 0},
        {"a touchpad without phases, down then sideways after a pause", Around::page,
         [](NestedWheel& t) {
             t.gesture(0, -10, 4, false);
             t.clock.advance(100ms);
             t.gesture(-10, 0, 3, false);
         },
         -30, -40},
        {"Shift over a vertical touchpad gesture", Around::page,
         [](NestedWheel& t) {
             t.wheel({}, {}, Qt::ScrollBegin);
             t.wheel({0, -10}, {0, -10}, Qt::ScrollUpdate, Qt::ShiftModifier);
             t.wheel({}, {}, Qt::ScrollEnd);
         },
         -10, 0},
        // The momentum after a gesture goes where the gesture went.
        {"a vertical gesture and its momentum", Around::page,
         [](NestedWheel& t) {
             t.gesture(0, -10, 2, true, 3, {-1, -8});
         },
         0, -44},
        {"a sideways gesture and its momentum", Around::page,
         [](NestedWheel& t) {
             t.gesture(-10, 0, 2, true, 3, {-1, -8});
         },
         -23, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rowPhases->clear();
        show(c.around);
        const double rowStart = rowOffset();
        c.input(*this);
        clock.advance(3s); // the wheel goes quiet; any deceleration comes to rest
        settle();
        if (c.row < 0) {
            EXPECT_GE(rowOffset() - rowStart, -c.row);
        } else {
            EXPECT_EQ(rowOffset() - rowStart, c.row);
        }
        if (c.page < 0) {
            EXPECT_GE(pageOffset(), -c.page);
        } else {
            EXPECT_EQ(pageOffset(), c.page);
        }
        // A row the page's wheel passed over is left at rest, however the gesture began.
        EXPECT_EQ(rowScroll().phase(), ScrollPhase::idle);
        if (c.row == 0) {
            EXPECT_TRUE(rowPhases->empty() || rowPhases->back() == "idle");
        }
        window->close();
        window.reset();
    }
}

// The page that takes a gesture from a row sees it begin: a flick of the page still decelerating
// stops where the next gesture over a row starts, and the new gesture moves it from there.
TEST_F(NestedWheel, APageDeceleratingStopsWhenAGestureOverARowBegins) {
    show(Around::page);
    gesture(0, -20, 3); // a flick: about 2000 points a second at its end
    auto& page = *scrollNodes().front();
    clock.advance(16ms);
    settle();
    ASSERT_EQ(page.phase(), ScrollPhase::decelerating);
    wheel({}, {}, Qt::ScrollBegin);
    clock.advance(10ms);
    wheel({0, -1}, {0, -1}, Qt::ScrollUpdate);
    const double held = pageOffset();
    EXPECT_EQ(page.phase(), ScrollPhase::interacting);
    clock.advance(200ms);
    settle();
    EXPECT_EQ(pageOffset(), held); // no deceleration carries it on under the resting fingers
    wheel({}, {}, Qt::ScrollEnd);
    clock.advance(3s);
    settle();
    EXPECT_EQ(page.phase(), ScrollPhase::idle);
    EXPECT_EQ(rowOffset(), 0);
}

} // namespace
} // namespace platform::declarative::test
