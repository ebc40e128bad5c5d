// The divider-less split view lays its panes edge to edge and draws nothing between them, where
// the plain split view keeps its 1-point divider.

#include "MarivoltUI/Chrome/DividerlessSplitView.hpp"

#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace ui = platform::ui;
using platform::graphics::Color;
using platform::graphics::Rect;

namespace {

// A 201 x 40 split view of a red pane (at least 60 wide) and a blue one, over white.
template <class Split> std::shared_ptr<Split> twoPanes() {
    auto split = std::make_shared<Split>();
    split->setFrame(Rect(0, 0, 201, 40));
    split->layer()->setBackgroundColor(Color::white());
    for (auto colour : {Color::sRGB(1, 0, 0), Color::sRGB(0, 0, 1)}) {
        auto pane = std::make_shared<ui::View>();
        pane->layer()->setBackgroundColor(colour);
        split->addSubview(pane);
        auto item = ui::SplitViewItem::make(nullptr);
        item->minimumThickness = 60;
        split->items.push_back(item);
    }
    split->layout();
    return split;
}

TEST(DividerlessSplitView, PanesMeetEdgeToEdgeWithoutDividerPixels) {
    auto plain = twoPanes<ui::SplitView>();
    auto dividerless = twoPanes<DividerlessSplitView>();
    EXPECT_EQ(plain->dividerThickness(), 1);
    EXPECT_EQ(dividerless->dividerThickness(), 0);
    const ui::SplitView& asBase = *dividerless; // the layout asks through the base
    EXPECT_EQ(asBase.dividerThickness(), 0);

    // 201 points: 100 + 1 + 100 with the divider, 100.5 + 100.5 without.
    EXPECT_EQ(plain->subviews()[0]->frame(), Rect(0, 0, 100, 40));
    EXPECT_EQ(plain->subviews()[1]->frame(), Rect(101, 0, 100, 40));
    EXPECT_EQ(dividerless->subviews()[0]->frame(), Rect(0, 0, 100.5, 40));
    EXPECT_EQ(dividerless->subviews()[1]->frame(), Rect(100.5, 0, 100.5, 40));

    // Every pixel of the dividerless view is red or blue; the plain one has its divider's two
    // pixel columns (at 2 pixels per point) in neither colour.
    auto columnsOfNeither = [](ui::View& view) {
        auto image = ui::Renderer::renderToImage(view, 2);
        int columns = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool neither = false;
            for (int y = 0; y < image.height(); ++y) {
                const auto p = image.pixel(x, y);
                const bool red = p.r == 255 && p.g == 0 && p.b == 0,
                           blue = p.r == 0 && p.g == 0 && p.b == 255;
                neither = neither || !(red || blue);
            }
            columns += neither ? 1 : 0;
        }
        return columns;
    };
    EXPECT_EQ(columnsOfNeither(*dividerless), 0);
    EXPECT_EQ(columnsOfNeither(*plain), 2);

    // A collapsed pane leaves the other the whole width, with no divider either way.
    dividerless->items[0]->canCollapse = true;
    dividerless->items[0]->isCollapsed = true;
    dividerless->adjustSubviews();
    EXPECT_TRUE(dividerless->subviews()[0]->isHidden());
    EXPECT_EQ(dividerless->subviews()[1]->frame(), Rect(0, 0, 201, 40));
}

} // namespace
