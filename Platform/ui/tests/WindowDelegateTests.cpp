// What a window owner gets from the window: minimum sizes, centring, the delegate's resize and
// close calls, what the views of a closed window hear, swipes up the responder chain, and the
// frame set while hidden kept when shown.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;
using graphics::Size;

struct RecordingDelegate : WindowDelegate {
    Size windowWillResize(Window&, Size proposed) override {
        proposed.height = std::max(proposed.height, proposed.width / 2); // at most twice as wide as high
        return proposed;
    }
    void windowWillClose(Window& window) override { closedAt = window.frame(); }
    void swipe(const Event& event) override { swipes.push_back(event.deltaX); }
    std::optional<Rect> closedAt;
    std::vector<double> swipes;
};

struct SwipeTaker : View {
    void swipe(const Event& event) override { taken.push_back(event.deltaX); }
    std::vector<double> taken;
};

TEST(WindowDelegate, ResizesCloseAndSwipes) {
    auto window = Window::make(Rect{0, 0, 400, 300});
    RecordingDelegate delegate;
    window->setDelegate(&delegate);
    window->setMinSize(Size{300, 200});
    window->setFrame(Rect{10, 10, 100, 100}); // kept to the minimum
    EXPECT_EQ(window->frame(), (Rect{10, 10, 300, 200}));
    window->orderFront();
    EXPECT_EQ(window->frame(), (Rect{10, 10, 300, 200})) << "the frame set while hidden is shown";

    // A resize by the window system is corrected to the delegate's answer; setFrame is not asked.
    window->surface()->resize(800, 200);
    EXPECT_EQ(window->frame().size, (Size{800, 400}));
    window->setFrame(Rect{10, 10, 900, 200});
    EXPECT_EQ(window->frame().size, (Size{900, 200}));

    // Swipes: a view that takes them keeps them; otherwise they reach the delegate.
    auto taker = std::make_shared<SwipeTaker>();
    taker->setFrame(Rect{0, 0, 100, 100});
    window->contentView()->addSubview(taker);
    Event swipe;
    swipe.type = Event::Type::swipe;
    swipe.deltaX = -1;
    swipe.locationInWindow = {50, 50};
    window->sendEvent(swipe);
    swipe.locationInWindow = {500, 150};
    swipe.deltaX = 1;
    window->sendEvent(swipe);
    EXPECT_EQ(taker->taken, std::vector<double>{-1});
    EXPECT_EQ(delegate.swipes, std::vector<double>{1});

    window->close();
    EXPECT_EQ(delegate.closedAt, (Rect{10, 10, 900, 200}));
}

// Records what it hears of its window's close, with its name, into a shared log.
struct OpenListener : View {
    OpenListener(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void viewWindowDidChangeOpen(bool open) override { log.push_back(name + (open ? " open" : " closed")); }
    std::vector<std::string>& log;
    std::string name;
};

TEST(WindowDelegate, EveryViewHearsOfTheCloseOnceSubviewsFirstAndOfTheNextShowing) {
    std::vector<std::string> log;
    auto window = Window::make(Rect{0, 0, 300, 200});
    auto outer = std::make_shared<OpenListener>(log, "outer");
    outer->addSubview(std::make_shared<OpenListener>(log, "first"));
    outer->addSubview(std::make_shared<OpenListener>(log, "second"));
    window->setContentView(outer);
    bool closedWhenOnClose = false;
    window->onClose = [&] { closedWhenOnClose = !log.empty() && window->isClosed(); };
    window->orderFront();
    EXPECT_TRUE(log.empty()) << "a window never closed is not shown again";

    window->close();
    EXPECT_EQ(log, (std::vector<std::string>{"first closed", "second closed", "outer closed"}));
    EXPECT_TRUE(closedWhenOnClose) << "the views hear of it before onClose";
    window->close();
    EXPECT_EQ(log.size(), 3u) << "once";

    log.clear();
    window->makeKeyAndOrderFront();
    EXPECT_EQ(log, (std::vector<std::string>{"first open", "second open", "outer open"}));
    EXPECT_FALSE(window->isClosed());

    // The user's close (the window system's close event) does the same.
    log.clear();
    window->surface()->close();
    EXPECT_EQ(log, (std::vector<std::string>{"first closed", "second closed", "outer closed"}));
    EXPECT_TRUE(window->isClosed());
}

TEST(WindowDelegate, CentredOnItsScreen) {
    auto window = Window::make(Rect{0, 0, 200, 100});
    window->center();
    const Rect area = window->screen()->visibleFrame();
    const Rect frame = window->frame();
    EXPECT_EQ(frame.size, (Size{200, 100}));
    EXPECT_NEAR(frame.origin.x + 100, area.origin.x + area.size.width / 2, 1);
    EXPECT_NEAR(frame.origin.y + 50, area.origin.y + area.size.height / 2, 1);
}

TEST(WindowDelegate, ALargerWindowThanItsScreenKeepsItsTopLeftCornerOnIt) {
    const Rect area = Screen::main()->visibleFrame();
    auto window = Window::make(Rect{0, 0, area.size.width + 300, area.size.height + 200});
    window->center();
    const Rect frame = window->frame();
    EXPECT_EQ(frame.size, (Size{area.size.width + 300, area.size.height + 200}));
    EXPECT_EQ(frame.origin, area.origin) << "the title bar stays on the screen";
}

TEST(Application, ActivationFocusesAVisibleWindow) {
    auto shown = Window::make(Rect{0, 0, 200, 100});
    auto other = Window::make(Rect{300, 0, 200, 100});
    shown->orderFront();
    other->makeKeyAndOrderFront();
    QApplication::processEvents();
    other->orderOut(); // the key window goes: no window of ours has the focus
    QApplication::processEvents();
    const bool focusedBefore = shown->isKeyWindow();
    Application::shared().activate();
    QApplication::processEvents();
    EXPECT_FALSE(focusedBefore);
    EXPECT_TRUE(shown->isKeyWindow());
    EXPECT_FALSE(other->isVisible()) << "hidden windows stay hidden";
    shown->close();
}

} // namespace
} // namespace platform::ui
