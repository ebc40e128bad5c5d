// Sheets of a window: attached one at a time under the parent's top edge, taking its input, each
// end posting the did-end notification that names the parent; child windows that follow their
// parent; Escape reaching cancelOperation(); the delegate's resize and resign-key calls.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Controls.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;
using graphics::Size;

struct ClickCounter : View {
    void mouseDown(const Event&) override { ++clicks; }
    int clicks = 0;
};

Event click(double x, double y) {
    Event e;
    e.type = Event::Type::leftMouseDown;
    e.locationInWindow = {x, y};
    e.clickCount = 1;
    return e;
}

/// Records the did-end notifications while it lives.
struct DidEndRecorder {
    DidEndRecorder() {
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(Window::didEndSheetNotification), std::nullopt, nullptr,
            [this](const foundation::Notification& n) { objects.push_back(n.object.value_or("")); });
    }
    ~DidEndRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
    foundation::NotificationObserverToken token;
    std::vector<std::string> objects;
};

TEST(Sheets, AttachBlockInputEndInOrderWithNotifications) {
    DidEndRecorder ended;
    auto parent = Window::make(Rect{100, 80, 600, 400});
    auto counter = std::make_shared<ClickCounter>();
    counter->setFrame(Rect{0, 0, 600, 400});
    parent->contentView()->addSubview(counter);
    parent->makeKeyAndOrderFront();
    QApplication::processEvents();

    auto a = Window::make(Rect{0, 0, 300, 200});
    auto b = Window::make(Rect{0, 0, 200, 100});
    std::vector<std::pair<char, long>> completions;
    ASSERT_TRUE(parent->beginSheet(a, [&](long code) { completions.emplace_back('a', code); }));
    ASSERT_TRUE(parent->beginSheet(b, [&](long code) { completions.emplace_back('b', code); }));
    QApplication::processEvents();

    EXPECT_EQ(parent->sheets(), (std::vector<std::shared_ptr<Window>>{a, b}));
    EXPECT_EQ(parent->attachedSheet(), a);
    EXPECT_EQ(a->sheetParent(), parent);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible()) << "the second sheet waits for the first";
    // Centred on the parent, hanging from its top edge (the window system draws the title bar).
    EXPECT_EQ(a->frame(), (Rect{250, 80, 300, 200}));
    // Window-modal to the parent, for Qt too.
    EXPECT_EQ(a->surface()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(a->surface()->windowHandle()->transientParent(), parent->surface()->windowHandle());

    parent->sendEvent(click(10, 10));
    EXPECT_EQ(counter->clicks, 0) << "the parent takes no input while a sheet is attached";

    // A sheet can be a sheet of one window only, and never of itself.
    EXPECT_FALSE(parent->beginSheet(a));
    EXPECT_FALSE(a->beginSheet(a));

    parent->endSheet(*a, 7);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(a->isSheet());
    EXPECT_EQ(parent->attachedSheet(), b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(b->frame().origin, (graphics::Point{300, 80}));
    EXPECT_EQ(ended.objects, std::vector<std::string>{parent->notificationObject()});

    parent->endSheet(*b);
    EXPECT_TRUE(parent->sheets().empty());
    EXPECT_EQ(ended.objects.size(), 2u);
    EXPECT_EQ(completions, (std::vector<std::pair<char, long>>{{'a', 7}, {'b', Window::sheetResponseStop}}));
    EXPECT_EQ(Window::windowForNotificationObject(ended.objects[1]), parent);

    parent->sendEvent(click(10, 10));
    EXPECT_EQ(counter->clicks, 1) << "input comes back once the sheets ended";

    // Ending a window that is no sheet of it does nothing, and posts nothing.
    parent->endSheet(*a);
    EXPECT_EQ(ended.objects.size(), 2u);
    parent->close();
}

TEST(Sheets, ClosingEndsAndTheAttachedSheetFollowsItsParent) {
    DidEndRecorder ended;
    auto parent = Window::make(Rect{0, 0, 500, 300});
    parent->orderFront();
    auto sheet = Window::make(Rect{0, 0, 100, 100});
    bool done = false;
    parent->beginSheet(sheet, [&](long) { done = true; });
    QApplication::processEvents();

    parent->setFrame(Rect{40, 30, 700, 300});
    QApplication::processEvents();
    EXPECT_EQ(sheet->frame().origin, (graphics::Point{340, 30}));

    // The sheet closed (by its own close button, say) ends as a sheet.
    sheet->close();
    EXPECT_TRUE(done);
    EXPECT_TRUE(parent->sheets().empty());
    EXPECT_EQ(ended.objects.size(), 1u);

    // A window closing with sheets ends them.
    auto again = Window::make(Rect{0, 0, 100, 100});
    parent->beginSheet(again);
    parent->close();
    EXPECT_TRUE(parent->sheets().empty());
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(ended.objects.size(), 2u);
}

// A sheet ended from inside a handler of its own widgets (Return in its field, a click on its
// button) keeps its window, and with it those widgets, until that handler has returned: Qt goes
// on using the widget after the signal. The window goes on the main executor's next turn.
TEST(Sheets, ASheetEndedFromItsOwnWidgetOutlivesTheHandlerThatEndedIt) {
    for (const bool byReturn : {true, false}) {
        SCOPED_TRACE(byReturn ? "Return in the field" : "a click on the button");
        auto parent = Window::make(Rect{0, 0, 500, 300}, StyleMask::titled);
        parent->makeKeyAndOrderFront();
        std::weak_ptr<Window> weak;
        bool aliveAfterEnding = false;
        bool ended = false;
        auto end = [&] {
            if (auto sheet = weak.lock()) {
                parent->endSheet(*sheet);
            }
            aliveAfterEnding = !weak.expired();
        };
        auto field = std::make_shared<TextField>("Evenings");
        auto button = std::make_shared<Button>("Create");
        field->onSubmit = [&](const std::string&) { end(); };
        button->action = end;
        {
            auto sheet = Window::make(Rect{0, 0, 300, 120}, StyleMask::titled);
            field->setFrame(Rect{20, 20, 200, 24});
            button->setFrame(Rect{20, 60, 100, 30});
            sheet->contentView()->addSubview(field);
            sheet->contentView()->addSubview(button);
            weak = sheet;
            ASSERT_TRUE(parent->beginSheet(sheet, [&](long) { ended = true; }));
        }
        // The views are the test's; the sheet's window is held by its parent alone.
        QApplication::processEvents();
        if (byReturn) {
            auto* edit = static_cast<QLineEdit*>(field->widget());
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(edit, &press);
        } else {
            button->performClick();
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(aliveAfterEnding) << "the window outlives the handler that ended its sheet";
        ASSERT_FALSE(weak.expired());
        EXPECT_FALSE(weak.lock()->isVisible());
        EXPECT_TRUE(parent->sheets().empty());
        core::MainExecutor::shared().runUntilIdle();
        EXPECT_TRUE(weak.expired()) << "and goes on the main executor's next turn";
        parent->close();
    }
}

TEST(ChildWindows, MoveWithTheirParent) {
    auto parent = Window::make(Rect{100, 100, 400, 300});
    auto child = Window::make(Rect{150, 420, 120, 40}, StyleMask::borderless);
    parent->orderFront();
    child->orderFront();
    parent->addChildWindow(child);
    QApplication::processEvents();
    EXPECT_EQ(parent->childWindows(), std::vector<std::shared_ptr<Window>>{child});
    EXPECT_EQ(child->parentWindow(), parent);
    // The window system is told: the child is transient for its parent.
    EXPECT_EQ(child->surface()->windowHandle()->transientParent(), parent->surface()->windowHandle());

    parent->setFrame(Rect{130, 90, 400, 300});
    QApplication::processEvents();
    EXPECT_EQ(child->frame(), (Rect{180, 410, 120, 40}));

    parent->removeChildWindow(*child);
    parent->setFrame(Rect{0, 0, 400, 300});
    QApplication::processEvents();
    EXPECT_EQ(child->frame(), (Rect{180, 410, 120, 40})) << "a removed child stays where it is";
    EXPECT_EQ(child->parentWindow(), nullptr);
    EXPECT_EQ(child->surface()->windowHandle()->transientParent(), nullptr);
    child->close();
    parent->close();
}

struct EscapeWindow : Window {
    EscapeWindow() : Window(Rect{0, 0, 200, 100}, StyleMask::titled) {}
    void cancelOperation() override { ++cancels; }
    int cancels = 0;
};

struct KeyTaker : View {
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& e) override {
        if (e.keyCode == KeyCode::escape) {
            ++taken;
        } else {
            View::keyDown(e);
        }
    }
    int taken = 0;
};

TEST(WindowResponders, EscapeNobodyTakesReachesCancelOperation) {
    auto window = std::make_shared<EscapeWindow>();
    Event esc;
    esc.type = Event::Type::keyDown;
    esc.keyCode = KeyCode::escape;
    window->sendEvent(esc);
    EXPECT_EQ(window->cancels, 1);

    // Another key nobody takes is no cancel; an Escape a view takes is that view's.
    Event other = esc;
    other.keyCode = KeyCode::a;
    window->sendEvent(other);
    auto taker = std::make_shared<KeyTaker>();
    window->contentView()->addSubview(taker);
    ASSERT_TRUE(window->makeFirstResponder(taker.get()));
    window->sendEvent(esc);
    window->sendEvent(other); // passed up the chain, still no cancel
    EXPECT_EQ(taker->taken, 1);
    EXPECT_EQ(window->cancels, 1);
}

struct ResizeAndKeyDelegate : WindowDelegate {
    void windowDidResize(Window& w) override { sizes.push_back(w.frame().size); }
    void windowDidResignKey(Window&) override { ++resigned; }
    std::vector<Size> sizes;
    int resigned = 0;
};

TEST(WindowDelegate, ToldOfResizesAndOfResigningKey) {
    ResizeAndKeyDelegate delegate;
    auto window = Window::make(Rect{0, 0, 300, 200});
    auto other = Window::make(Rect{400, 0, 300, 200});
    window->setDelegate(&delegate);
    window->makeKeyAndOrderFront();
    QApplication::processEvents();
    ASSERT_TRUE(window->isKeyWindow());
    delegate.sizes.clear();

    window->setFrame(Rect{0, 0, 320, 240});
    QApplication::processEvents();
    ASSERT_FALSE(delegate.sizes.empty());
    EXPECT_EQ(delegate.sizes.back(), (Size{320, 240}));

    other->makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_TRUE(other->isKeyWindow());
    EXPECT_EQ(delegate.resigned, 1);
    window->setDelegate(nullptr);
    other->close();
    window->close();
}

} // namespace
} // namespace platform::ui
