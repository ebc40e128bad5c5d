// A mounted grid of 500 cards: one card's state change re-evaluates that card alone and
// touches only its own drawn views.

#include "Platform/declarative/tests/CardGrid.hpp"
#include "Platform/declarative/tests/TestSupport.hpp"

namespace platform::declarative::test {
namespace {

TEST(DeclarativeCardGrid, OneCardsStateChangeReEvaluatesThatCardOnly) {
    auto registry = std::make_shared<cards::Registry>();
    auto view = host(cards::grid(500, registry), {1000, 800});
    ASSERT_EQ(registry->evaluations, 500);
    ASSERT_EQ(view->subviews().size(), 1000u); // each card: its clip group and its border
    std::vector<Rect> before = frames(*view);
    auto& target = *view->subviews()[2 * 250];
    auto childrenBefore = target.subviews().size();
    auto made = view->graph().statistics().nodesMade;

    registry->hovered[250].set(true);
    view->updateNow();
    EXPECT_EQ(registry->evaluations, 501);
    EXPECT_EQ(frames(*view), before);
    EXPECT_EQ(target.subviews().size(), childrenBefore + 1); // the hover layer joined this card
    EXPECT_LE(view->graph().statistics().nodesMade - made, 3u);

    registry->hovered[250].set(false);
    view->updateNow();
    EXPECT_EQ(target.subviews().size(), childrenBefore);
    EXPECT_EQ(registry->evaluations, 502);

    // Re-mounting the same description changes nothing.
    view->setRootView(cards::grid(500, registry));
    view->updateNow();
    EXPECT_EQ(registry->evaluations, 502);
    EXPECT_EQ(frames(*view), before);
}

} // namespace
} // namespace platform::declarative::test
