// A card's whole view tree, of the shape the card screens use: a clear base that takes the
// offered size, an aspect-filled picture and a bottom caption behind it, corner content in
// unlimited frames, a badge moved by an offset, all clipped to a continuous rounded face.

#include "Platform/declarative/tests/TestSupport.hpp"

namespace platform::declarative::test {
namespace {

struct Card : View<Card> {
    std::string title;
    Size badgeOffset;
    AnyView body() const {
        auto picture = std::make_shared<graphics::Image>(200, 100, graphics::PixelFormat::RGBA8);
        auto face = RoundedRectangle(14, RoundedCornerStyle::continuous);
        auto corner = [](Alignment a) {
            return FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = a};
        };
        return ZStack(
                   {Color::clear().background(
                        ZStack({Image(picture).resizable().aspectRatio(ContentMode::fill),
                                Color::black()
                                    .opacity(0.3)
                                    .frame(std::nullopt, 80)
                                    .frame(FlexibleFrame{.maxHeight = infinity,
                                                         .alignment = Alignment::bottom()})})),
                    Text(title, Font::system(14, 500)).padding(12).frame(corner(Alignment::bottomLeading())),
                    box(24, 24).padding(8).frame(corner(Alignment::topTrailing())),
                    box(30, 16).padding(10).frame(corner(Alignment::topLeading())).offset(badgeOffset)})
            .clipShape(face)
            .contentShape(face);
    }
};

TEST(DeclarativeCardTree, PlacesEveryLayerOfTheFace) {
    auto view = host(AnyView(Card{{}, "Aurora", {3, -2}}).frame(200, 125), {200, 125});
    ASSERT_EQ(view->subviews().size(), 1u); // the hit-test group, holding the clip group
    auto& clip = *view->subviews()[0]->subviews().at(0);
    EXPECT_EQ(clip.frame(), Rect(0, 0, 200, 125));
    ASSERT_TRUE(clip.layer()->clipPath().has_value());
    auto f = frames(clip);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], Rect(-25, 0, 250, 125)); // aspect fill overflows both sides evenly
    EXPECT_EQ(f[1], Rect(0, 45, 200, 80));   // the caption covers the bottom 80 points
    EXPECT_EQ(f[2], Rect(0, 0, 200, 125));   // the clear base takes the offered size
    EXPECT_EQ(f[3].origin.x, 12);            // the title sits bottom-leading, padded 12
    EXPECT_EQ(f[3].maxY(), 113);
    EXPECT_EQ(f[4], Rect(168, 8, 24, 24)); // the action top-trailing, padded 8
    EXPECT_EQ(f[5], Rect(13, 8, 30, 16));  // the badge top-leading, padded 10, offset (3, -2)

    // Only the badge moves when the offset changes.
    view->setRootView(AnyView(Card{{}, "Aurora", {0, 0}}).frame(200, 125));
    view->updateNow();
    auto g = frames(clip);
    EXPECT_EQ(g[5], Rect(10, 10, 30, 16));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g[std::size_t(i)], f[std::size_t(i)]);
    }
}

} // namespace
} // namespace platform::declarative::test
