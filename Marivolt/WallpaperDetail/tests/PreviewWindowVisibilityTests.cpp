// Whether a preview's window can be seen. On a private Xvfb (no window manager) with a second X
// client covering the window: covering it fully and partly, miniaturizing, hiding the view or an
// ancestor, hiding the application, the closing mark, no call for an unchanged answer and
// nothing left behind by a released tracker. Offscreen: the observations of an attach with and
// without a window, and moving between windows.
#include "WallpaperDetailFixtures.hpp"

#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/ui/tests/XvfbSupport.hpp"

namespace marivolt::detailtest {
namespace {

namespace ui = platform::ui;

TEST(PreviewWindowVisibilityXvfb, FollowsTheWindowTheApplicationAndTheViewOnARealServer) {
    if (!ui::test::PrivateXvfb::available()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ui::test::PrivateXvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";
    auto run =
        server.run({std::string(MARIVOLT_TEST_HELPER_DIR) + "/preview_visibility"}, std::chrono::seconds(60));
    ASSERT_TRUE(run.succeeded()) << run.output;
    auto facts = ui::test::parseFacts(run.output);
    // step, visible after it, calls during it
    const struct {
        const char* step;
        const char* visible;
        const char* calls;
    } steps[] = {
        {"detached", "0", "0"},        {"shown", "1", "1"},          {"covered", "0", "1"},
        {"uncovered", "1", "1"},       {"partly", "1", "0"},         {"two-covers", "0", "1"},
        {"two-uncovered", "1", "1"},   {"translucent", "1", "0"},    {"miniaturized", "0", "1"},
        {"restored", "1", "1"},        {"view-hidden", "0", "1"},    {"view-shown", "1", "1"},
        {"ancestor-hidden", "0", "1"}, {"ancestor-shown", "1", "1"}, {"app-hidden", "0", "1"},
        {"app-unhidden", "1", "1"},    {"unchanged", "1", "0"},      {"closed", "0", "1"},
        {"reopened", "0", "0"},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(facts[std::string(s.step) + ".visible"], s.visible) << s.step << "\n" << run.output;
        EXPECT_EQ(facts[std::string(s.step) + ".calls"], s.calls) << s.step << "\n" << run.output;
    }
    EXPECT_EQ(facts["detached.observations"], "2") << "the application's hide and unhide only";
    EXPECT_EQ(facts["attached.observations"], "6");
    EXPECT_EQ(facts["released.left"], "0") << "no observation outlives the tracker";
    EXPECT_EQ(facts["released.calls"], "0");
}

TEST(PreviewWindowVisibility, AttachingFollowsTheViewsWindowAndDropsTheOldOne) {
    ensureApplication();
    std::vector<bool> calls;
    auto tracker = PreviewWindowVisibility::make([&](bool visible) { calls.push_back(visible); });
    auto first = shownWindow();
    auto second = shownWindow();
    auto view = std::make_shared<ui::View>(platform::graphics::Rect(0, 0, 50, 50));
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    const auto before = center.observerCount();

    first->contentView()->addSubview(view);
    tracker->attach(view);
    EXPECT_EQ(tracker->observationCount(), 6u);
    EXPECT_EQ(center.observerCount(), before + 6);
    EXPECT_EQ(calls, std::vector<bool>{true});

    // Moved to the other window: the first one's miniaturizing concerns it no more.
    view->removeFromSuperview();
    second->contentView()->addSubview(view);
    tracker->attach(view);
    EXPECT_EQ(center.observerCount(), before + 6);
    first->miniaturize();
    drain();
    EXPECT_EQ(calls, std::vector<bool>{true});
    second->miniaturize();
    drain();
    EXPECT_EQ(calls, (std::vector<bool>{true, false}));
    second->deminiaturize();
    drain();

    // Out of every window: the application's two observations, and false.
    view->removeFromSuperview();
    tracker->attach(view);
    EXPECT_EQ(tracker->observationCount(), 2u);
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
    tracker.reset();
    EXPECT_EQ(center.observerCount(), before);
}

} // namespace
} // namespace marivolt::detailtest
