// Classic views inside declarative content, declarative content inside a window.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/ui/DisplayLink.hpp"
#include "Platform/ui/Window.hpp"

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
