// Local event monitors: they see this application's events before dispatch, may change them
// or swallow them, and stop when removed.
#include "Platform/ui/Application.hpp"
#include "Platform/ui/KeyDownMonitor.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWidget>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

struct KeyTaker : View {
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& event) override { keys.push_back(event.keyCode); }
    std::vector<std::uint16_t> keys;
};

TEST(EventMonitors, LocalMonitorSwallowsChangesOrPassesEventsBeforeDispatch) {
    auto window = Window::make(graphics::Rect{0, 0, 200, 100});
    auto taker = std::make_shared<KeyTaker>();
    taker->setFrame({0, 0, 200, 100});
    window->contentView()->addSubview(taker);
    window->makeFirstResponder(taker.get());
    auto& app = Application::shared();
    std::vector<Event::Type> seen;
    auto swallow = app.addLocalMonitorForEvents(Application::eventMask(Event::Type::keyDown),
                                                [&](const Event& e) -> std::optional<Event> {
                                                    seen.push_back(e.type);
                                                    if (e.keyCode == KeyCode::escape) {
                                                        return std::nullopt;
                                                    }
                                                    return e;
                                                });
    auto rewrite =
        app.addLocalMonitorForEvents(Application::anyEventMask, [](const Event& e) -> std::optional<Event> {
            auto changed = e;
            if (changed.keyCode == KeyCode::a) {
                changed.keyCode = KeyCode::b;
            }
            return changed;
        });
    Event key;
    key.type = Event::Type::keyDown;
    key.keyCode = KeyCode::escape;
    window->sendEvent(key);
    EXPECT_TRUE(taker->keys.empty()); // swallowed: no view saw it
    key.keyCode = KeyCode::a;
    window->sendEvent(key);
    Event up = key;
    up.type = Event::Type::keyUp; // outside the first monitor's mask
    window->sendEvent(up);
    EXPECT_EQ(taker->keys, (std::vector<std::uint16_t>{KeyCode::b}));
    EXPECT_EQ(seen, (std::vector<Event::Type>{Event::Type::keyDown, Event::Type::keyDown}));

    app.removeMonitor(swallow);
    app.removeMonitor(rewrite);
    key.keyCode = KeyCode::escape;
    window->sendEvent(key);
    EXPECT_EQ(taker->keys.back(), KeyCode::escape);
    window->close();
}

// A screen's key-down monitor: installed once however often it is started, reaching its owner's
// handler only while the owner lives (keys pass on after), and removed when it goes.
struct EscapeTaker {
    int taken = 0;
    std::optional<Event> handleKeyDown(const Event& event) {
        if (event.keyCode != KeyCode::escape)
            return event;
        ++taken;
        return std::nullopt;
    }
};

TEST(EventMonitors, AKeyDownMonitorIsInstalledOnceAndGoesWithItsOwner) {
    auto window = Window::make(graphics::Rect{0, 0, 200, 100});
    auto taker = std::make_shared<KeyTaker>();
    taker->setFrame({0, 0, 200, 100});
    window->contentView()->addSubview(taker);
    window->makeFirstResponder(taker.get());
    auto& app = Application::shared();
    const auto before = app.localMonitorCount();
    Event escape;
    escape.type = Event::Type::keyDown;
    escape.keyCode = KeyCode::escape;
    {
        auto owner = std::make_shared<EscapeTaker>();
        KeyDownMonitor monitor;
        monitor.start(std::weak_ptr<EscapeTaker>(owner));
        const auto first = monitor.id();
        monitor.start(std::weak_ptr<EscapeTaker>(owner));
        EXPECT_EQ(monitor.id(), first) << "started twice, installed once";
        EXPECT_EQ(app.localMonitorCount(), before + 1);
        window->sendEvent(escape);
        EXPECT_EQ(owner->taken, 1);
        EXPECT_TRUE(taker->keys.empty()) << "the owner took it";
        owner.reset();
        window->sendEvent(escape);
        EXPECT_EQ(taker->keys, (std::vector<std::uint16_t>{KeyCode::escape}))
            << "no owner: the key passes on";
    }
    EXPECT_EQ(app.localMonitorCount(), before) << "removed with the monitor";
    KeyDownMonitor stopped;
    stopped.start([](const Event&) -> std::optional<Event> { return std::nullopt; });
    stopped.stop();
    EXPECT_FALSE(stopped.id());
    window->sendEvent(escape);
    EXPECT_EQ(taker->keys.size(), 2u) << "a stopped monitor swallows nothing";
    window->close();
}

struct Pinched : View {
    void magnify(const Event& event) override { pinches.push_back({event.phase, event.magnification}); }
    std::vector<std::pair<Event::Phase, double>> pinches;
};

TEST(EventMonitors, TheWindowSystemsZoomGestureArrivesAsMagnifyEvents) {
    auto window = Window::make(graphics::Rect{0, 0, 200, 100});
    auto view = std::make_shared<Pinched>();
    view->setFrame({0, 0, 200, 100});
    window->contentView()->addSubview(view);
    auto send = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                              QPointF(50, 50), QPointF(50, 50), value, QPointF());
        QCoreApplication::sendEvent(window->surface(), &e);
    };
    send(Qt::BeginNativeGesture, 0);
    send(Qt::ZoomNativeGesture, 0.25);
    send(Qt::EndNativeGesture, 0);
    using P = Event::Phase;
    EXPECT_EQ(view->pinches,
              (std::vector<std::pair<P, double>>{{P::began, 0}, {P::changed, 0.25}, {P::ended, 0}}));
    window->close();
}

} // namespace
} // namespace platform::ui
