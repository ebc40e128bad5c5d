// Classic views inside declarative content, declarative content inside a window.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainTurn.hpp"
#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Window.hpp"

#include <QWidget>

namespace platform::declarative::test {
namespace {

using core::MainExecutor;

/// A classic view with a natural size.
class Probe final : public ui::View {
public:
    graphics::Size intrinsicContentSize() const override { return {30, 20}; }
    std::string text;
};

struct ProbeLog {
    int made = 0;
    int updates = 0;
    int dismantled = 0;
    int coordinators = 0;
};

struct ProbeRepresentable : ViewRepresentable<ProbeRepresentable> {
    std::string text;
    std::shared_ptr<ProbeLog> log;

    struct Coordinator {
        int serial;
        std::shared_ptr<ProbeLog> log;
    };
    Coordinator makeCoordinator() const { return {++log->coordinators, log}; }
    std::shared_ptr<Probe> makeView(RepresentableContext<Coordinator>&) const {
        ++log->made;
        return std::make_shared<Probe>();
    }
    void updateView(Probe& view, RepresentableContext<Coordinator>& context) const {
        ++log->updates;
        view.text = text + "#" + std::to_string(context.coordinator.serial);
    }
    static void dismantleView(Probe&, Coordinator& coordinator) { ++coordinator.log->dismantled; }
};

TEST(DeclarativeRepresentable, PlacesAClassicViewAndKeepsItPerIdentity) {
    auto log = std::make_shared<ProbeLog>();
    auto make = [&](std::string text, bool shown) {
        return AnyView(HStack(VerticalAlignment::top, 0,
                              {box(10, 10), If(shown, ProbeRepresentable{{}, std::move(text), log})}));
    };
    auto view = host(make("one", true), {40, 20});
    auto f = frames(*view);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[1], Rect(10, 0, 30, 20)); // its intrinsic size
    auto* probe = dynamic_cast<Probe*>(view->subviews()[1].get());
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->text, "one#1");

    view->setRootView(make("two", true));
    view->updateNow();
    EXPECT_EQ(log->made, 1);
    EXPECT_EQ(log->coordinators, 1);
    EXPECT_EQ(probe->text, "two#1");

    EXPECT_EQ(log->dismantled, 0);
    view->setRootView(make("two", false));
    view->updateNow();
    EXPECT_EQ(view->subviews().size(), 1u);
    EXPECT_EQ(log->dismantled, 1);
}

TEST(DeclarativeHosting, AppearsInAWindowReportsItsFittingSizeAndGoesIdle) {
    std::vector<std::string> events;
    auto content = VStack(HorizontalAlignment::center, 0, {box(60, 20), box(30, 30)})
                       .padding(5)
                       .onAppear([&] { events.push_back("appear"); })
                       .onDisappear([&] { events.push_back("disappear"); });
    auto hosting = std::make_shared<HostingView>(content);
    EXPECT_EQ(hosting->fittingSize(), (graphics::Size{70, 60}));

    auto window = ui::Window::make(Rect(0, 0, 200, 100));
    hosting->setFrame(Rect(0, 0, 200, 100));
    window->setContentView(hosting);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"appear"}));
    auto f = frames(*hosting);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], Rect(70, 25, 60, 20)); // centred: (200 - 70) / 2 + 5

    // Nothing changes: nothing runs, no timer ticks.
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(MainExecutor::shared().runUntilIdle(), 0u);
    EXPECT_EQ(ui::DisplayLink::shared().runningAnimations(), 0);
    auto updates = hosting->graph().statistics().updates;
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(hosting->graph().statistics().updates, updates);

    window->setContentView(nullptr);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"appear", "disappear"}));
}

TEST(DeclarativeHosting, DynamicColorFollowsTheAppearance) {
    auto hosting = host(Color::dynamic(graphics::Color::white(), graphics::Color::black()), {10, 10});
    auto& layer = *hosting->subviews()[0]->layer();
    EXPECT_EQ(layer.backgroundColor(), graphics::Color::white());
    EnvironmentValues dark;
    dark.set<ColorSchemeKey>(ColorScheme::dark);
    hosting->setEnvironment(dark);
    hosting->updateNow();
    EXPECT_EQ(layer.backgroundColor(), graphics::Color::black());
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// Content with nested appear and disappear handlers, each logging under `name`.
AnyView lifecycleContent(std::vector<std::string>& log, const std::string& name) {
    auto inner = box(20, 20)
                     .onAppear([&log, name] { log.push_back(name + " inner appear"); })
                     .onDisappear([&log, name] { log.push_back(name + " inner disappear"); });
    return AnyView(VStack(HorizontalAlignment::center, 0, {box(10, 10), inner})
                       .onAppear([&log, name] { log.push_back(name + " outer appear"); })
                       .onDisappear([&log, name] { log.push_back(name + " outer disappear"); }));
}

std::vector<std::string> drain(std::vector<std::string>& log) {
    MainExecutor::shared().runUntilIdle();
    return std::exchange(log, {});
}

using Lines = std::vector<std::string>;

TEST(DeclarativeHosting, AWindowsCloseMakesItsContentDisappearOnceAndShowingItAgainMakesItAppear) {
    // Closed by the program and by the user (the window system's close); two hosting views side
    // by side in a classic container, so that every view of the window's tree hears of it.
    for (bool byUser : {false, true}) {
        SCOPED_TRACE(byUser ? "the user's close" : "close()");
        Lines log;
        auto container = std::make_shared<ui::View>();
        auto first = std::make_shared<HostingView>(lifecycleContent(log, "a"));
        auto second = std::make_shared<HostingView>(lifecycleContent(log, "b"));
        container->addSubview(first);
        container->addSubview(second);
        auto window = ui::Window::make(Rect(0, 0, 200, 100));
        window->setContentView(container);
        window->makeKeyAndOrderFront();
        EXPECT_EQ(drain(log), (Lines{"a outer appear", "a inner appear", "b outer appear", "b inner appear"}));

        auto close = [&] {
            if (byUser) {
                window->surface()->close();
            } else {
                window->close();
            }
        };
        close();
        EXPECT_TRUE(window->isClosed());
        const Lines closed = drain(log);
        EXPECT_EQ(closed,
                  (Lines{"a outer disappear", "a inner disappear", "b outer disappear", "b inner disappear"}));
        close();
        EXPECT_EQ(drain(log), Lines{}) << "a second close: nothing more";

        window->orderFront();
        EXPECT_FALSE(window->isClosed());
        EXPECT_EQ(drain(log), (Lines{"a outer appear", "a inner appear", "b outer appear", "b inner appear"}));
        window->orderFront();
        EXPECT_EQ(drain(log), Lines{}) << "shown while open: nothing more";

        // Removing the content gives the same disappearances, in the same order, as the close.
        window->setContentView(nullptr);
        EXPECT_EQ(drain(log), closed);
    }
}

TEST(DeclarativeHosting, ContentMadeOrLeftWhileItsWindowIsClosedWaitsOrStaysGone) {
    Lines log;
    auto window = ui::Window::make(Rect(0, 0, 200, 100));
    window->makeKeyAndOrderFront();
    window->close();
    auto hosting = std::make_shared<HostingView>(lifecycleContent(log, "a"));
    window->setContentView(hosting);
    EXPECT_EQ(drain(log), Lines{}) << "a closed window shows nothing";
    window->makeKeyAndOrderFront();
    EXPECT_EQ(drain(log), (Lines{"a outer appear", "a inner appear"}));

    // A hosting view removed from its window disappears; the window's close then finds nothing.
    auto container = std::make_shared<ui::View>();
    auto inner = std::make_shared<HostingView>(lifecycleContent(log, "b"));
    container->addSubview(inner);
    window->setContentView(container);
    EXPECT_EQ(drain(log), (Lines{"a outer disappear", "a inner disappear", "b outer appear", "b inner appear"}));
    inner->removeFromSuperview();
    EXPECT_EQ(drain(log), (Lines{"b outer disappear", "b inner disappear"}));
    window->close();
    window->orderFront();
    EXPECT_EQ(drain(log), Lines{}) << "no longer in the window";
}

// Rows whose handlers log; the row "late" shows once the row "trigger" has appeared (its appear
// handler writes the state, so its event is queued while the others of its pass run).
struct LoggedRows : View<LoggedRows> {
    std::vector<std::string> names;
    Lines* log = nullptr;
    State<bool> triggered{false};
    AnyView body() const {
        auto shown = names;
        if (triggered.get()) {
            shown.push_back("late");
        }
        auto* lines = log;
        auto flag = triggered;
        return AnyView(VStack(HorizontalAlignment::center, 0,
                              {ForEach(
                                  shown, [](const std::string& name) { return name; },
                                  [lines, flag](const std::string& name) {
                                      return box(10, 10)
                                          .onAppear([lines, flag, name] {
                                              lines->push_back(name + " appear");
                                              if (name == "trigger") {
                                                  flag.set(true);
                                              }
                                          })
                                          .onDisappear([lines, name] { lines->push_back(name + " disappear"); });
                                  })}));
    }
};

// The events of each pass of an update run once, in the order they were queued, whatever the
// passes before queued; an event queued while the others run comes in a later pass of the same
// update.
TEST(DeclarativeHosting, EachPassRunsTheEventsQueuedSinceOnceInTheirOrder) {
    Lines log;
    auto window = ui::Window::make(Rect(0, 0, 200, 300));
    auto hosting = std::make_shared<HostingView>(AnyView(LoggedRows{{}, {"a", "b", "c"}, &log}));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();
    EXPECT_EQ(drain(log), (Lines{"a appear", "b appear", "c appear"}));
    struct Step {
        std::vector<std::string> names;
        Lines expected;
    };
    const Step steps[] = {
        {{"d"}, {"a disappear", "b disappear", "c disappear", "d appear"}},
        {{"a", "b", "c", "d", "e", "f"}, {"a appear", "b appear", "c appear", "e appear", "f appear"}},
        {{"f"}, {"a disappear", "b disappear", "c disappear", "d disappear", "e disappear"}},
        {{"f", "trigger"}, {"trigger appear", "late appear"}},
        {{}, {"f disappear", "trigger disappear"}}, // "late" stays: its state is the rows' own
    };
    for (const auto& step : steps) {
        hosting->setRootView(AnyView(LoggedRows{{}, step.names, &log}));
        hosting->updateNow();
        EXPECT_EQ(drain(log), step.expected) << step.names.size() << " rows";
    }
}

TEST(DeclarativeHosting, AWindowClosedAndReleasedAtOnceStillRunsItsContentsDisappearHandlers) {
    Lines log;
    {
        auto window = ui::Window::make(Rect(0, 0, 200, 100));
        window->setContentView(std::make_shared<HostingView>(lifecycleContent(log, "a")));
        window->makeKeyAndOrderFront();
        EXPECT_EQ(drain(log), (Lines{"a outer appear", "a inner appear"}));
        window->close();
    } // the window and its hosting view go before any update ran
    EXPECT_EQ(drain(log), (Lines{"a outer disappear", "a inner disappear"}));

    // Released while shown, without a close: the same, once.
    {
        auto window = ui::Window::make(Rect(0, 0, 200, 100));
        window->setContentView(std::make_shared<HostingView>(lifecycleContent(log, "b")));
        window->makeKeyAndOrderFront();
        EXPECT_EQ(drain(log), (Lines{"b outer appear", "b inner appear"}));
    }
    EXPECT_EQ(drain(log), (Lines{"b outer disappear", "b inner disappear"}));
}

// The bodies and the layout of one update pass (or of a root built or given anew) run as one
// stretch of the main thread's work (platform::core::MainTurn), whose number every body of it
// reads; the events delivered after them (an appearance) are outside it, and the next is a
// stretch of its own.
struct StretchReader : View<StretchReader> {
    std::shared_ptr<std::vector<std::uint64_t>> read;
    std::shared_ptr<std::vector<std::uint64_t>> appeared;
    int tag = 0;
    StretchReader(std::shared_ptr<std::vector<std::uint64_t>> r, std::shared_ptr<std::vector<std::uint64_t>> a,
                  int t)
        : read(std::move(r)), appeared(std::move(a)), tag(t) {}
    AnyView body() const {
        read->push_back(core::MainTurn::current());
        auto seen = appeared;
        return AnyView(Color::clear()).frame(10 + tag, 10).onAppear([seen] {
            seen->push_back(core::MainTurn::current());
        });
    }
};

TEST(DeclarativeHosting, TheBodiesOfARootBuiltOrUpdatedAreOneStretchAndItsEventsAreOutsideIt) {
    auto read = std::make_shared<std::vector<std::uint64_t>>();
    auto appeared = std::make_shared<std::vector<std::uint64_t>>();
    auto root = [&](int tag) {
        return AnyView(HStack(VerticalAlignment::center, 0,
                              {AnyView(StretchReader(read, appeared, tag)),
                               AnyView(StretchReader(read, appeared, tag + 1))}));
    };
    EXPECT_EQ(core::MainTurn::current(), 0u);
    auto hosting = host(root(0), {200, 100});
    // In a window, so that its views appear.
    auto window = ui::Window::make({0, 0, 200, 100}, ui::StyleMask::borderless);
    window->setContentView(hosting);
    hosting->updateNow();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_NE((*read)[0], 0u);
    EXPECT_EQ((*read)[0], (*read)[1]) << "one stretch for the update's bodies";
    ASSERT_EQ(appeared->size(), 2u);
    EXPECT_EQ((*appeared)[0], 0u) << "the events are delivered outside it";
    EXPECT_EQ((*appeared)[1], 0u);
    EXPECT_EQ(core::MainTurn::current(), 0u);

    hosting->setRootView(root(5));
    hosting->updateNow();
    ASSERT_EQ(read->size(), 4u);
    EXPECT_EQ((*read)[2], (*read)[3]);
    EXPECT_NE((*read)[2], (*read)[0]) << "the next update is a stretch of its own";
    EXPECT_EQ(core::MainTurn::current(), 0u);
    window->setContentView(nullptr);
    window->close();
}

} // namespace
} // namespace platform::declarative::test
