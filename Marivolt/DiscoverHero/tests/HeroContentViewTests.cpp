// The text over a hero page: its layout (the 44-point button of an empty title, two-line titles,
// the eyebrow pill, the details only in the modern layout, the focus ring 6 points outside the
// title block), its accessibility texts, and the open action.

#include "HeroMediaFakes.hpp"
#include "Pictures.hpp"

#include "Marivolt/DiscoverHero/DiscoverHeroContentView.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"
#include "Platform/declarative/Focus.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Renderer.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using platform::graphics::Rect;
using platform::graphics::Size;

// Starts from a complete fake item and replaces the two texts, so the other fields are the same in
// all tests here.
DiscoverHeroItem item(std::string title, std::string details = "") {
    auto made = test::heroItem(1);
    made.title = std::move(title);
    made.details = std::move(details);
    return made;
}

// Puts the content in the bottom left corner of a dark backdrop. The corner makes the expected
// frames simple to compute, and the backdrop's red of 0.2, about byte 51, gives the focus ring
// test a dark pixel to compare with.
declarative::AnyView onDark(declarative::AnyView content) {
    return declarative::AnyView(declarative::ZStack(
        declarative::Alignment::bottomLeading(),
        {declarative::AnyView(declarative::Color::sRGB(0.2, 0.22, 0.26)), std::move(content)}));
}

// The first view under `view` whose element's label begins with `prefix`, and its frame in the
// window.
const ui::View* labelled(const ui::View& view, const std::string& prefix) {
    // `rfind` from position 0 can match at the start only, which makes it a prefix test. The
    // search is depth first with the parent before its children, and it returns null when nothing
    // matches. The pointer refers into the view tree and is good for as long as that tree is.
    if (const auto* element = ui::accessibilityElement(view); element && element->label.rfind(prefix, 0) == 0)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = labelled(*child, prefix))
            return found;
    return nullptr;
}
// Converts two opposite corners and sorts them, since a flipped axis would swap top and bottom.
// Corners at y = 170 and y = 120 give an origin of 120 and a height of 50 in either order.
Rect inWindow(const ui::View& view) {
    const auto b = view.bounds();
    const auto a = view.convertPointToWindow(b.origin);
    const auto z = view.convertPointToWindow({b.origin.x + b.size.width, b.origin.y + b.size.height});
    return Rect(std::min(a.x, z.x), std::min(a.y, z.y), std::abs(z.x - a.x), std::abs(z.y - a.y));
}

// The value joins eyebrow and details with a full stop and a space. An absent eyebrow and an empty
// one count the same, so no stray separator is left, and the classic layout drops the details even
// when the item has them.
TEST(DiscoverHeroContentView, AccessibilityValue) {
    struct Case {
        const char* name;
        std::optional<std::string> eyebrow;
        bool modern;
        std::string details;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"eyebrow and details", "Featured", true, "Calm water", "Featured. Calm water"},
        {"classic: no details", "Featured", false, "Calm water", "Featured"},
        {"no eyebrow", std::nullopt, true, "Calm water", "Calm water"},
        {"empty eyebrow", "", true, "Calm water", "Calm water"},
        {"nothing", std::nullopt, false, "Calm water", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DiscoverHeroContentView::accessibilityValue(item("T", c.details), c.eyebrow, c.modern), c.expected);
    }
}

TEST(DiscoverHeroContentView, LooksOfTheTitleBlock) {
    struct Case {
        const char* golden;
        DiscoverHeroItem item;
        std::optional<std::string> eyebrow;
        bool modern;
    };
    const std::vector<Case> cases = {
        {"content-modern", item("Harbour Lights", "Boats rocking under the evening lamps."), "Featured", true},
        {"content-classic", item("Harbour Lights", "Not shown in the classic layout."), "Featured", false},
        {"content-long-title",
         item("A Title Long Enough To Need Three Lines In This Narrow Hero Page", ""), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // At one pixel per point, to keep the pictures small.
        const auto hosted = test::host(
            onDark(declarative::AnyView(DiscoverHeroContentView(c.item, c.eyebrow, c.modern, [] {}, 12, 12))),
            Size{340, 190});
        test::expectMatchesGolden(ui::Renderer::renderToImage(*hosted, 1), c.golden);
    }
}

// Hosts the content in a 400 x 200 window, in the modern layout with 30 points of padding at the
// left and bottom. Call `show` before using `shown`. View pointers found in the window belong to
// it, so they must not be kept across another `show`.
class ShownContent : public ::testing::Test {
protected:
    void show(DiscoverHeroItem shownItem, std::function<void()> onOpen, std::optional<std::string> eyebrow = "Featured") {
        shown = std::make_unique<test::ShownWindow>(
            onDark(declarative::AnyView(
                DiscoverHeroContentView(std::move(shownItem), std::move(eyebrow), true, std::move(onOpen), 30, 30))),
            Size{400, 200});
    }
    std::unique_ptr<test::ShownWindow> shown;
};

// With no title, eyebrow or details there is no text to give the button its height, so the minimum
// alone has to hold it open.
TEST_F(ShownContent, AnEmptyTitleKeepsTheButtonAtItsMinimumHeight) {
    show(item(""), [] {}, std::nullopt);
    // Searching by prefix finds the button whatever title follows, including none.
    const auto* button = labelled(*shown->hosting, "Show details for");
    ASSERT_TRUE(button);
    const auto frame = inWindow(*button);
    EXPECT_GE(frame.size.height, DiscoverHeroContentView::kMinimumInfoHeight);
    // Window y grows downwards here: the window is 200 high, so a block resting on 30 points of
    // padding ends at 170.
    EXPECT_NEAR(frame.origin.y + frame.size.height, 200 - 30, 0.5); // on the bottom padding
    EXPECT_NEAR(frame.origin.x, 30, 0.5);
}

TEST_F(ShownContent, TheButtonNamesTheItemAndOpensIt) {
    int opened = 0;
    show(item("Harbour Lights", "Boats."), [&] { ++opened; });
    const auto* button = labelled(*shown->hosting, "Show details for");
    ASSERT_TRUE(button);
    const auto* element = ui::accessibilityElement(*button);
    EXPECT_EQ(element->label, "Show details for Harbour Lights");
    EXPECT_EQ(element->help, "Show details for Harbour Lights");
    EXPECT_EQ(element->value, "Featured. Boats.");
    const auto frame = inWindow(*button);
    // A click is a press and a release at the same place. The point lies 20 points in from the
    // left and 10 above the bottom edge, inside the block because its height is at least the
    // minimum.
    for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {frame.origin.x + 20, frame.origin.y + frame.size.height - 10};
        shown->window->sendEvent(e);
    }
    shown->update();
    // Exactly one: opening on both press and release would count two.
    EXPECT_EQ(opened, 1);
}

TEST_F(ShownContent, WithoutAnOpenActionThereIsNoButton) {
    // `{}` is an empty `std::function`, unlike the callable `[] {}` of the other tests, and that
    // emptiness is what removes the button.
    show(item("Harbour Lights"), {});
    EXPECT_EQ(labelled(*shown->hosting, "Show details for"), nullptr);
    // The Tab key is sent first, then the search is repeated, so a button that appeared only on
    // keyboard focus would be caught too.
    EXPECT_FALSE(shown->key(ui::KeyCode::tab) && labelled(*shown->hosting, "Show details for"));
}

TEST_F(ShownContent, TabbingOntoTheTitleBlockShowsTheRingOutsideIt) {
    show(item("Harbour Lights"), [] {}, std::nullopt);
    const auto* button = labelled(*shown->hosting, "Show details for");
    ASSERT_TRUE(button);
    const auto frame = inWindow(*button);
    // Taken before Tab, so that the comparisons below can tell the ring from what was already
    // there.
    const auto before = ui::Renderer::renderToImage(*shown->hosting, 1);
    shown->key(ui::KeyCode::tab);
    shown->advance(std::chrono::milliseconds(100));
    const auto after = ui::Renderer::renderToImage(*shown->hosting, 1);
    // The ring's 2-point line lies 6 points outside the button (drawn inside its own edge):
    // 4 to 6 points left of the block, none inside it.
    const int y = static_cast<int>(frame.origin.y + frame.size.height / 2);
    // With the block at x = 30 the ring's line covers 24 to 26, and 25 is its middle. Three pixels
    // further out, at 22, the picture must not have changed.
    const int ringX = static_cast<int>(frame.origin.x) - 5;
    EXPECT_GT(after.pixel(ringX, y).r, 200);
    EXPECT_EQ(after.pixel(ringX - 3, y), before.pixel(ringX - 3, y));
    // Inside the block, 2 points from its left edge. In a block at least 44 points high, 14 below
    // the middle is still above the bottom edge, so a ring that filled the title block would show
    // up here.
    EXPECT_EQ(after.pixel(static_cast<int>(frame.origin.x) + 2, y + 14),
              before.pixel(static_cast<int>(frame.origin.x) + 2, y + 14));
    // The same pixel was dark before, which proves that its brightness comes from the focus.
    EXPECT_LT(before.pixel(ringX, y).r, 100);
    // The lower left 200 x 100 of the window, which holds the block and its ring. At scale 1 the
    // points of the crop are also pixels.
    test::expectMatchesGolden(after.cropped(Rect(0, 100, 200, 100)), "content-focused");
}

} // namespace
} // namespace marivolt
