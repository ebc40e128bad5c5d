/*
 * Checks how screens become player arrangements: which screens are kept, how displays of one model
 * are named by position, and what makes two arrangements equal. Screens are built by hand with
 * positions and names, so no real display is needed. The equality checks matter because mirrored
 * players carry an identifier that must not count, while the screen objects, their order and their
 * item states must.
 */
#include "Marivolt/PlayerManager/PlayerArrangement.hpp"
#include "Marivolt/tests/PlayerManagerFixtures.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using marivolt::testing::displayID;
using marivolt::testing::makeScreen;
using marivolt::testing::wallpaper;

TEST(PlayerArrangement, UniqueScreensKeepsTheFirstOfARepeatedDisplayAndDropsScreensWithoutOne) {
    EXPECT_TRUE(uniqueScreens({}).empty());
    auto first = makeScreen(1);
    auto repeat = makeScreen(1, "Other");
    // A default screen has no display, so it cannot be told apart by one and is left out.
    auto anonymous = std::make_shared<DisplayScreen>();
    auto second = makeScreen(2);
    const auto kept = uniqueScreens({first, anonymous, repeat, second});
    ASSERT_EQ(kept.size(), 2u);
    // The repeat has the same display but another name, so this shows that the first one wins and
    // that the input order is kept.
    EXPECT_EQ(kept[0], first);
    EXPECT_EQ(kept[1], second);
}

TEST(PlayerArrangement, DisplayNamesTellDisplaysOfOneModelApartByPosition) {
    struct Case {
        const char* what;
        std::vector<ScreenRef> screens;
        std::map<int, std::string> expected;
    };
    // Larger y is higher up. For three of a model the order is x first, then y downwards: (0,100)
    // is 1, (0,0) is 2 and (200,0) is 3. Only the pair side by side gets words instead of numbers.
    const std::vector<Case> cases = {
        {"side by side, listed right first",
         {makeScreen(1, "Studio", 100, 0), makeScreen(2, "Studio", 0, 0)},
         {{1, "Studio (right)"}, {2, "Studio (left)"}}},
        {"stacked: the upper one first",
         {makeScreen(1, "Studio", 0, 0), makeScreen(2, "Studio", 0, 100)},
         {{1, "Studio 2"}, {2, "Studio 1"}}},
        {"three of a model, left to right then top down",
         {makeScreen(1, "Studio", 200, 0), makeScreen(2, "Studio", 0, 0), makeScreen(3, "Studio", 0, 100)},
         {{1, "Studio 3"}, {2, "Studio 2"}, {3, "Studio 1"}}},
        {"a unique model keeps its name",
         {makeScreen(1, "Studio", 0, 0), makeScreen(2, "Side", 100, 0)},
         {{1, "Studio"}, {2, "Side"}}},
    };
    for (const auto& c : cases) {
        const auto names = displayNames(c.screens);
        // The lookups below would miss a surplus name, so the count is checked as well.
        EXPECT_EQ(names.size(), c.expected.size()) << c.what;
        for (const auto& [n, name] : c.expected)
            EXPECT_EQ(names.at(displayID(n)), name) << c.what;
    }
}

TEST(PlayerArrangement, MirroredPlayerItemsCarryTheScreensDisplaysAndTheSharedState) {
    const auto a = makeScreen(1), b = makeScreen(2);
    const PlayerItemState state{wallpaper("w")};
    const auto mirrored = PlayerArrangement::mirrored(MirroredPlayerItem(state, {a, b}));
    const auto items = mirrored.playerItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, displayID(1));
    EXPECT_EQ(items[1].id, displayID(2));
    EXPECT_EQ(items[1].state, state);
    EXPECT_TRUE(PlayerArrangement::mirrored(MirroredPlayerItem(state, {})).playerItems().empty());

    // A new mirrored player over the same screens and item is equal, whatever its identifier.
    const auto again = PlayerArrangement::mirrored(MirroredPlayerItem(state, {a, b}));
    // The identifiers are shown to differ first; otherwise the equality after it would not prove
    // that they are ignored.
    EXPECT_NE(mirrored.mirroredItem()->id, again.mirroredItem()->id);
    EXPECT_EQ(mirrored, again);
    // The same screen description in another object is another screen.
    EXPECT_NE(mirrored, PlayerArrangement::mirrored(MirroredPlayerItem(state, {a, makeScreen(2)})));
}

TEST(PlayerArrangement, IndividualArrangementsCompareInOrder) {
    const auto a = makeScreen(1), b = makeScreen(2);
    const auto ab = PlayerArrangement::individual({PlayerItem(a, {}), PlayerItem(b, {})});
    const auto ba = PlayerArrangement::individual({PlayerItem(b, {}), PlayerItem(a, {})});
    EXPECT_NE(ab, ba);
    EXPECT_EQ(ab, PlayerArrangement::individual({PlayerItem(a, {}), PlayerItem(b, {})}));
    // The screens and their order match here, so the item state alone makes the difference.
    EXPECT_NE(ab, PlayerArrangement::individual({PlayerItem(a, {wallpaper("w")}), PlayerItem(b, {})}));
}
