// The player tab label's width: the ideal-or-smaller layout over children of known ideal sizes
// (the proposal, the maximum and the ideal width, the height measured at the measuring width, no
// child and a second child), and the label cutting its row at the trailing edge, 6 points of
// padding outside the cut.
#include "PlaybackFixtures.hpp"

#include "Marivolt/PlaybackControls/PlayerTabLabel.hpp"
#include "Platform/ui/Renderer.hpp"

namespace marivolt::testing {
namespace {

using namespace platform::declarative;

// A block `width` wide that takes the height proposed to it (10 when none is).
AnyView block(double width, Color colour = Color::clear()) {
    return AnyView(colour).frame(width, std::nullopt);
}

class PlayerTabLabelTest : public PlaybackTest {};

TEST_F(PlayerTabLabelTest, TheLayoutTakesTheSmallestOfProposalMaximumAndIdeal) {
    struct Case {
        const char* name;
        double maxWidth;
        std::vector<double> children;
        ProposedSize proposal;
        Size expected;
    };
    const std::vector<Case> cases = {
        {"ideal fits", 300, {240}, {500.0, 30.0}, {240, 30}},
        {"maximum cuts", 300, {400}, {500.0, 30.0}, {300, 30}},
        {"narrow proposal", 300, {240}, {120.0, 30.0}, {120, 30}},
        {"no proposed width", 180, {240}, {std::nullopt, 30.0}, {180, 30}},
        {"no child", 300, {}, {500.0, 30.0}, {0, 0}},
        {"second child ignored", 300, {100, 400}, {500.0, 30.0}, {100, 30}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<AnyView> children;
        for (double w : k.children)
            children.push_back(block(w));
        HostingView host(AnyView(layout(IdealOrSmallerWidth{.maxWidth = k.maxWidth}, std::move(children))));
        const auto size = host.sizeThatFits(k.proposal);
        EXPECT_DOUBLE_EQ(size.width, k.expected.width);
        EXPECT_DOUBLE_EQ(size.height, k.expected.height);
    }
}

TEST_F(PlayerTabLabelTest, TheHeightIsMeasuredAtTheMeasuringWidth) {
    // A text that wraps below its width: at 10000 points it takes one line, however narrow the
    // proposal, so the reported height is one line's.
    const std::string words = "a long title that would wrap in a narrow label";
    HostingView single(AnyView(Text::verbatim(words)));
    const double oneLine = single.sizeThatFits({10000.0, std::nullopt}).height;
    HostingView host(AnyView(layout(IdealOrSmallerWidth{.maxWidth = 60}, {AnyView(Text::verbatim(words))})));
    const auto size = host.sizeThatFits({60.0, std::nullopt});
    EXPECT_DOUBLE_EQ(size.width, 60);
    EXPECT_DOUBLE_EQ(size.height, oneLine);
    EXPECT_LT(oneLine, single.sizeThatFits({60.0, std::nullopt}).height);
}

TEST_F(PlayerTabLabelTest, TheLabelCutsItsRowAndPadsSixPointsOutsideTheCut) {
    // A red accessory makes the row wider than the maximum: drawn up to the cut, not past it.
    PlayerTabLabel label(std::nullopt, "Title", "Subtitle", "lock.fill", 200,
                         block(400, Color::sRGB(1, 0, 0)));
    HostingView host{AnyView(label)};
    const auto size = host.sizeThatFits({1000.0, 40.0});
    EXPECT_DOUBLE_EQ(size.width, 206);
    host.setFrame(platform::graphics::Rect(0, 0, size.width, 40));
    host.updateNow();
    const auto image = platform::ui::Renderer::renderToImage(host, 1, platform::graphics::Color::white());
    EXPECT_GT(image.pixel(198, 20).r, 200);
    EXPECT_LT(image.pixel(198, 20).g, 60) << "the accessory is drawn up to the cut";
    EXPECT_GT(image.pixel(203, 20).g, 200) << "nothing is drawn in the padding past the cut";
}

} // namespace
} // namespace marivolt::testing
