// Layers clipping to the same outline at the same size and scale share its coverage: a grid of
// cards fills its rounded outline once, not once a card. A tree drawn with the outlines shared
// shows, byte for byte, what the same tree drawn with every layer making its own shows: cards of
// one outline beside cards of another radius, another size and another place (whole pixels and
// fractions), at one, one and a half and two pixels per point, when first made and when their
// content changes (the kept outline applied through its runs).

#include "Platform/ui/GradientLayer.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Path.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"
#include "Platform/ui/View.hpp"

#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace platform::ui {
namespace {

using test::sameImages;

using graphics::Color;
using graphics::Rect;

// The first pixel where two pictures differ, as a failure; true when they are the same.
struct Card {
    Rect frame;
    double radius;
};

// Cards of `cards`' frames and radii over a plain root, each a view clipped to its rounded
// outline holding a translucent gradient over an opaque colour (so every level of coverage
// meets the picture), and the faces to change their content.
std::shared_ptr<View> grid(const std::vector<Card>& cards, std::vector<std::shared_ptr<View>>& faces) {
    auto root = std::make_shared<View>(Rect(0, 0, 520, 260));
    root->layer()->setBackgroundColor(Color::sRGB(0.15, 0.2, 0.3));
    for (const Card& c : cards) {
        auto face = std::make_shared<View>(c.frame);
        Path outline;
        outline.addRoundedRect(Rect(0, 0, c.frame.width(), c.frame.height()), CornerRadii::all(c.radius));
        face->layer()->setClipPath(outline);
        face->layer()->setBackgroundColor(Color::sRGB(0.85, 0.35, 0.2));
        auto gradient = GradientLayer::make();
        gradient->setFrame(Rect(0, 0, c.frame.width(), c.frame.height()));
        gradient->setColors({Color::sRGB(0.1, 0.2, 0.9, 0.9), Color::sRGB(0.9, 0.9, 0.1, 0.3)});
        face->layer()->addSublayer(gradient);
        root->addSubview(face);
        faces.push_back(face);
    }
    return root;
}

TEST(SharedClipOutline, CardsTakingAnotherCardsOutlineShowWhatEachMakingItsOwnShows) {
    // Three cards of one outline (a card's fractional size) at whole and fractional places, one of
    // the same size with another radius, one of the same radius a pixel wider, and two more of the
    // first outline after them (taking it again once the others came between).
    const std::vector<Card> cards{
        {Rect(10, 10, 140.6, 87.875), 12},  {Rect(160, 10, 140.6, 87.875), 12},   {Rect(310.5, 10.25, 140.6, 87.875), 12},
        {Rect(10, 120, 140.6, 87.875), 20}, {Rect(160, 120, 141.6, 87.875), 12},  {Rect(310, 120, 140.6, 87.875), 12},
        {Rect(10.75, 215, 140.6, 40), 12},  {Rect(160, 215, 140.6, 40), 12},
    };
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        std::vector<std::shared_ptr<View>> ownFaces, sharedFaces;
        const auto own = grid(cards, ownFaces);
        const auto shared = grid(cards, sharedFaces);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "made" : "after the faces changed");
            if (round == 1) {
                for (auto* faces : {&ownFaces, &sharedFaces}) {
                    for (auto& face : *faces) {
                        face->layer()->setBackgroundColor(Color::sRGB(0.3, 0.7, 0.4));
                    }
                }
            }
            detail::setSharesClipOutlines(false);
            const auto expected = Renderer::renderToImage(*own, scale);
            detail::setSharesClipOutlines(true);
            const auto before = detail::rendererCounters().clipOutlinesShared;
            const auto image = Renderer::renderToImage(*shared, scale);
            if (round == 0) {
                // Of the eight cards' four outlines, each is made once and taken by the later
                // cards of it: three of the first, one of the short one.
                EXPECT_EQ(detail::rendererCounters().clipOutlinesShared - before, 4u);
            }
            EXPECT_TRUE(sameImages(expected, image));
        }
        detail::setSharesClipOutlines(std::nullopt);
    }
}

} // namespace
} // namespace platform::ui
