// Constraint sets, view fades and transitions, window fades, embedding, sheets of a view's
// window and the error alert of a failing task, on the manual clock with real views and windows.
#include "PelwarnCore/Extensions/AutoLayout.hpp"
#include "PelwarnCore/Extensions/ViewFades.hpp"
#include "PelwarnCore/Extensions/WindowOperations.hpp"
#include "PelwarnCore/tests/ui/LogCapture.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Dialogs.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::core::MainExecutor;
using platform::graphics::Rect;
using platform::ui::TimingFunction;
using platform::ui::View;
using platform::ui::ViewController;
using platform::ui::Window;

// Fixture for the timed tests: fades run on a manual clock that is the default clock while a test
// lives. `clock` is declared before `scoped`, so it outlives the scope object that refers to it.
class Operations : public ::testing::Test {
protected:
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    // Draining the executor after the advance matters: work that a due timer posts to the main
    // executor has then run before the next expectation, and no real time is waited.
    void step(std::chrono::milliseconds ms) {
        clock.advance(ms);
        MainExecutor::shared().runUntilIdle();
    }
    // Runs before the fixture's members are destroyed, so leftover work still finds the manual
    // clock in place.
    void TearDown() override { MainExecutor::shared().runUntilIdle(); }
};

// A fill is four constraints, held by the superview, and a size pin is two, held by the view
// itself; the counts below follow from that.
TEST(ConstraintSets, FillPinAndDuplicateGroups) {
    auto container = std::make_shared<View>(Rect{0, 0, 300, 200});
    auto filled = std::make_shared<View>(Rect{10, 10, 5, 5});
    auto pinned = std::make_shared<View>(Rect{3, 4, 40, 20});
    container->addSubview(filled);
    container->addSubview(pinned);
    activateConstraints(*filled, ConstraintsSet::fillSuperview);
    activateConstraints(*pinned, ConstraintsSet::pinToSize);
    container->layoutSubtreeIfNeeded();
    EXPECT_EQ(filled->frame(), (Rect{0, 0, 300, 200}));
    EXPECT_FALSE(filled->translatesAutoresizingMaskIntoConstraints());
    // Resizing the container tells the two sets apart: the fill goes from 300 by 200 to 600 by
    // 500, the pin stays 40 by 20.
    container->setFrameSize({600, 500});
    container->layoutSubtreeIfNeeded();
    EXPECT_EQ(pinned->frame(), (Rect{3, 4, 40, 20})) << "pinned to its size while the superview grows";
    EXPECT_EQ(filled->frame(), (Rect{0, 0, 600, 500}));

    activateConstraints(*filled, ConstraintsSet::fillSuperview); // a second, duplicate group
    // Two fills make 4 + 4 = 8; activation does not merge a group with an equal one that is
    // already there.
    EXPECT_EQ(container->constraints().size(), 8u);
    EXPECT_EQ(relatedConstraints(*filled).size(), 8u);
    EXPECT_EQ(firstItemConstraints(*pinned).size(), 2u);
    deactivateConstraints(*filled, ConstraintsSet::fillSuperview);
    EXPECT_EQ(container->constraints().size(), 4u) << "one installed group recognised and deactivated";
    deactivateConstraints(*pinned, ConstraintsSet::pinToSize);
    EXPECT_TRUE(pinned->constraints().empty());

    auto alone = makeView(Rect{0, 0, 10, 10}, true, false);
    EXPECT_FALSE(alone->translatesAutoresizingMaskIntoConstraints());
    EXPECT_FALSE(alone->wantsLayer());
    activate(pinToSizeConstraints(*alone));
    // With no superview there are no constraints elsewhere that could name the view, so its own
    // two are the whole result.
    EXPECT_EQ(relatedConstraints(*alone), alone->constraints());
    EXPECT_EQ(hierarchyConstraints(*alone).size(), 2u);
}

// Each statement runs in a child process that is expected to die with this message. The second one
// shows that activateConstraints reaches the same check.
TEST(ConstraintSetsDeathTest, CentreAndFillNeedASuperview) {
    auto alone = std::make_shared<View>();
    EXPECT_DEATH(fillSuperviewConstraints(*alone), "Must have a super view to construct constraints");
    EXPECT_DEATH(activateConstraints(*alone, ConstraintsSet::centerInSuperview),
                 "Must have a super view to construct constraints");
}

TEST_F(Operations, SetVisibleSettlesTheHiddenFlag) {
    auto view = std::make_shared<View>(Rect{0, 0, 10, 10});
    int calls = 0;
    view->setAlphaValue(0);
    setVisible(*view, true, 0.2, [&] { ++calls; });
    step(500ms);
    EXPECT_EQ(calls, 0) << "showing a view that is not hidden does nothing, even at alpha 0";
    EXPECT_EQ(view->alphaValue(), 0);

    view->setAlphaValue(1);
    bool hiddenAtCompletion = false;
    // The completion samples the state itself, since checking after the step could not show
    // whether the view was hidden before or after the callback ran.
    setVisible(*view, false, 0.2, [&] {
        ++calls;
        hiddenAtCompletion = view->isHidden() && view->alphaValue() == 0;
    });
    step(100ms);
    EXPECT_FALSE(view->isHidden()) << "drawable during the fade";
    step(200ms);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(hiddenAtCompletion);

    // A hidden view still at alpha 1 is shown at once and ends shown.
    auto other = std::make_shared<View>();
    other->setHidden(true);
    setVisible(*other, true, 0.2);
    // Checked before the clock moves: the flag is cleared in the call, not by a timer.
    EXPECT_FALSE(other->isHidden());
    step(300ms);
    EXPECT_FALSE(other->isHidden());
    EXPECT_EQ(other->alphaValue(), 1);
}

// The two halves run one after the other, 0.3 s to slide the outgoing view away and 0.3 s to fade
// the incoming one in. The steps sample them at 200, 310 and 620 ms.
TEST_F(Operations, TransitionTakesTwiceTheDuration) {
    auto container = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto outgoing = std::make_shared<View>(Rect{0, 0, 200, 100});
    auto incoming = std::make_shared<View>(Rect{0, 0, 1, 1});
    container->addSubview(outgoing);
    transition(*container, outgoing, incoming, LayoutConstraint::pinToEdges, true, 0.3);
    step(200ms);
    EXPECT_EQ(outgoing->superview(), container.get());
    // 200 + 110 = 310 ms, so the second half is just 10 ms old and the opacity read below is still
    // near zero.
    step(110ms);
    EXPECT_EQ(outgoing->superview(), nullptr) << "gone after 0.3 s";
    EXPECT_EQ(outgoing->frame().origin.x, -200) << "slid left by its width";
    ASSERT_EQ(incoming->superview(), container.get());
    EXPECT_LT(incoming->layer()->presentation().opacity, 0.1);
    EXPECT_EQ(container->constraints().size(), 4u) << "pinned with four edge constraints";
    step(310ms);
    EXPECT_DOUBLE_EQ(incoming->layer()->presentation().opacity, 1) << "opaque at about 0.6 s";
    // The incoming view began at 1 by 1; the edge constraints give it the container's size once
    // layout has run.
    container->layoutSubtreeIfNeeded();
    EXPECT_EQ(incoming->frame(), (Rect{0, 0, 200, 100}));

    // Fading out a view without a superview completes normally.
    int done = 0;
    // The test's one reference to the view ends with this statement, yet the completion must still
    // arrive.
    fadeOutAndRemove(*std::make_shared<View>(), [&] { ++done; });
    step(250ms);
    EXPECT_EQ(done, 1);
}

TEST_F(Operations, WindowFades) {
    auto window = Window::make(Rect{100, 100, 200, 150});
    window->orderFront();
    fadeIn(*window, 0.4, TimingFunction::easeInEaseOut());
    EXPECT_FALSE(window->presentedAlphaValue() < 1) << "visible and opaque: nothing";

    int completions = 0;
    fadeOut(*window, 0.4, TimingFunction::easeInEaseOut(), [&] { ++completions; });
    step(200ms);
    EXPECT_LT(window->presentedAlphaValue(), 1);
    // At 200 ms the fade-out is halfway. The new fade has to cancel it, or its end at 400 ms would
    // hide the window and count a completion.
    fadeIn(*window, 0.4, TimingFunction::easeInEaseOut()); // interrupts the fade-out
    // Reaches 700 ms, past the ends of both fades at 400 and 600 ms, so a stray completion would
    // have shown up.
    step(500ms);
    EXPECT_TRUE(window->isVisible()) << "the interrupted fade-out leaves the window on screen";
    EXPECT_EQ(completions, 0) << "and never calls its completion";
    EXPECT_EQ(window->presentedAlphaValue(), 1);

    fadeOut(*window, 0.4, TimingFunction::easeInEaseOut(), [&] { ++completions; });
    step(450ms);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(window->isVisible());
    fadeOut(*window, 0.4, TimingFunction::easeInEaseOut(), [&] { ++completions; });
    step(450ms);
    EXPECT_EQ(completions, 1) << "a hidden window: no completion";

    // The window is hidden here; fadeIn has to order it in by itself, and visibility is checked
    // before the clock moves.
    window->setAlphaValue(0);
    fadeIn(*window, 0.4, TimingFunction::easeInEaseOut());
    EXPECT_TRUE(window->isVisible());
    step(450ms);
    EXPECT_EQ(window->presentedAlphaValue(), 1);
    window->close();
}

// The second embed of the same child must change nothing: one child, one subview and one group of
// four constraints, not eight.
TEST(WindowOperations, EmbedOnceAndRemove) {
    auto parent = ViewController::make();
    auto child = ViewController::make();
    embed(*parent, child);
    embed(*parent, child);
    EXPECT_EQ(parent->children().size(), 1u);
    EXPECT_EQ(parent->view()->subviews().size(), 1u);
    EXPECT_EQ(parent->view()->constraints().size(), 4u);
    removeFromParentIfNeeded(*child);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_TRUE(parent->view()->subviews().empty());
    removeFromParentIfNeeded(*child); // no parent: nothing
}

struct Content : View, SheetView {};

TEST(WindowOperations, SheetsOfAViewsWindow) {
    auto nowhere = std::make_shared<View>();
    auto content = std::make_shared<Content>();
    presentSheet(*nowhere, content, std::nullopt, {300, 200});
    EXPECT_FALSE(content->dismissHandler) << "a view in no window presents nothing";

    auto window = Window::make(Rect{50, 50, 500, 400});
    window->makeKeyAndOrderFront();
    presentSheet(*window->contentView(), content, std::nullopt, {300, 200});
    auto sheet = window->attachedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "");
    EXPECT_EQ(sheet->frame().size, (platform::graphics::Size{300, 200}));
    ASSERT_TRUE(content->dismissHandler);
    // The test gives up its own strong reference before dismissing, while `content` and its
    // handler stay alive. A handler that owned the sheet would therefore keep it from expiring.
    std::weak_ptr<Window> weakSheet = sheet;
    sheet.reset();
    content->dismissHandler();
    EXPECT_EQ(window->attachedSheet(), nullptr);
    platform::core::MainExecutor::shared().runUntilIdle(); // an ended sheet's window goes on the next turn
    EXPECT_TRUE(weakSheet.expired()) << "the handler held the sheet only weakly";
    content->dismissHandler(); // the sheet is gone: nothing

    // Declarative content finds the function in its environment.
    presentSheet(*window->contentView(), platform::declarative::AnyView(platform::declarative::EmptyView{}),
                 std::string("Title"), {200, 100});
    ASSERT_NE(window->attachedSheet(), nullptr);
    EXPECT_EQ(window->attachedSheet()->title(), "Title");
    auto* hosting =
        dynamic_cast<platform::declarative::HostingView*>(window->attachedSheet()->contentView().get());
    ASSERT_NE(hosting, nullptr);
    window->close();
}

// Takes the place of real dialogs: it keeps each alert request and answers at once, so nothing
// waits for a user.
struct RecordingPresenter : platform::ui::DialogPresenter {
    std::vector<platform::ui::AlertRequest> alerts;
    void runAlert(const platform::ui::AlertRequest& request, Window*,
                  std::function<void(long)> completion) override {
        alerts.push_back(request);
        completion(1000);
    }
    void runOpenPanel(const platform::ui::OpenPanelRequest&, Window*,
                      std::function<void(std::vector<std::filesystem::path>)>) override {}
};

struct DiskFull : LocalizedError {
    DiskFull() : LocalizedError("The disk is full.") {}
    std::optional<std::string> recoverySuggestion() const override { return "Free some space."; }
};

TEST(WithErrorAlert, LogsOnceAndShowsTheAlertOnlyOnFailure) {
    auto presenter = std::make_shared<RecordingPresenter>();
    platform::ui::setDialogPresenter(presenter);
    test::LogCapture log;
    withErrorAlert([]() -> platform::core::Task<void> { co_return; });
    MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(presenter->alerts.empty());
    EXPECT_TRUE(log.lines().empty()) << "a succeeding operation logs nothing";

    withErrorAlert([]() -> platform::core::Task<void> {
        throw DiskFull();
        // Not reached, but it makes the lambda a coroutine. Without it the throw would leave the
        // call itself instead of ending up in the returned task.
        co_return;
    });
    MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(presenter->alerts.size(), 1u);
    EXPECT_EQ(presenter->alerts[0].messageText, "The disk is full.");
    EXPECT_EQ(presenter->alerts[0].informativeText, "Free some space.");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].type, platform::foundation::LogType::error);
    EXPECT_NE(log.lines()[0].find("Task+Extensions:18"), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("withErrorAlert(_:)"), std::string::npos);
    // The presenter is set for the whole process, so it is cleared before later tests run.
    platform::ui::setDialogPresenter(nullptr);
}

} // namespace
} // namespace pelwarn
