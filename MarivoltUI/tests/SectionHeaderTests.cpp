// The section header: equality and hashing by what the row shows, the row's picture, and its
// button taking one press per click anywhere in the label's rectangle.

#include "MarivoltUI/Grids/SectionHeaderView.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using Model = SectionHeaderView::Model;
using Action = SectionHeaderView::Model::Action;

namespace {

std::uint64_t fed(const std::vector<std::uint8_t>& bytes) {
    SectionHeaderHasher hasher;
    for (auto byte : bytes)
        hasher.combine(byte);
    return hasher.finalize();
}

std::vector<std::uint8_t> text(std::string_view s) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(std::uint64_t(s.size()) >> (8 * i)));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

} // namespace

TEST(SectionHeaderModel, EqualityAndHashingFollowTheTitleAndTheActionsIdentifier) {
    int a = 0, b = 0;
    const Action showAll("all", "Show All", "chevron.right", [&] { ++a; });
    const Action renamed("all", "See Everything", std::nullopt, [&] { ++b; });
    const Action other("more", "Show All", "chevron.right", [&] { ++a; });
    struct Case {
        std::string name;
        Model left, right;
        bool equal;
    };
    const Case cases[] = {
        {"same id, other title, symbol and callback", {"Popular", showAll}, {"Popular", renamed}, true},
        {"ids differ", {"Popular", showAll}, {"Popular", other}, false},
        {"titles differ", {"Popular", showAll}, {"Recent", showAll}, false},
        {"both without an action", {"Popular", std::nullopt}, {"Popular", std::nullopt}, true},
        {"one with an action, one without", {"Popular", showAll}, {"Popular", std::nullopt}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left == c.right, c.equal) << c.name;
        if (c.equal)
            EXPECT_EQ(c.left.hashValue(), c.right.hashValue()) << c.name;
        else
            EXPECT_NE(c.left.hashValue(), c.right.hashValue()) << c.name;
    }
    EXPECT_TRUE(showAll == renamed);
    EXPECT_EQ(std::hash<Action>{}(showAll), std::hash<Action>{}(renamed));

    // The bytes fed: the title, then 1 and the id, or 0.
    auto with = text("Popular");
    with.push_back(1);
    const auto id = text("all");
    with.insert(with.end(), id.begin(), id.end());
    auto without = text("Popular");
    without.push_back(0);
    EXPECT_EQ(Model("Popular", showAll).hashValue(), fed(with));
    EXPECT_EQ(Model("Popular", std::nullopt).hashValue(), fed(without));
    // Lengths go first, so moving bytes between title and id changes the hash.
    EXPECT_NE(Model("ab", Action("c", "", std::nullopt, {})).hashValue(),
              Model("a", Action("bc", "", std::nullopt, {})).hashValue());
}

TEST(SectionHeaderView, TheRowAsAPicture) {
    // A 300-point row: bold 17-point title at the bottom-leading corner, "Show All" and the
    // chevron 8 apart at the bottom-trailing one, 36 points high.
    const Model model("Popular **now**", Action("all", "Show All", "chevron.right", [] {}));
    const auto image = marivolt::test::render(AnyView(SectionHeaderView(model)).frame(300, 40), {300, 40});
    marivolt::test::expectMatchesGolden(image, "section-header-action");
    const auto empty =
        marivolt::test::render(AnyView(SectionHeaderView(std::nullopt)).frame(300, 40), {300, 40});
    for (int y = 0; y < empty.height(); y += 3)
        for (int x = 0; x < empty.width(); x += 3)
            ASSERT_EQ(empty.pixel(x, y).a, 0) << "an absent model draws nothing";
}

namespace {

const platform::ui::View* findLabelled(const platform::ui::View& view, const std::string& label) {
    if (const auto* element = platform::ui::accessibilityElement(view); element && element->label == label)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = findLabelled(*child, label))
            return found;
    return nullptr;
}

} // namespace

TEST(SectionHeaderView, OnePressPerClickAnywhereInTheLabel) {
    auto presses = std::make_shared<int>(0);
    const Model model("Popular", Action("all", "Show All", "chevron.right", [presses] { ++*presses; }));
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 400, 60));
    auto hosting =
        std::make_shared<declarative::HostingView>(AnyView(SectionHeaderView(model)).frame(400, 60));
    hosting->setFrame(platform::graphics::Rect(0, 0, 400, 60));
    window->setContentView(hosting);
    hosting->updateNow();
    const auto* button = findLabelled(*hosting, "Show All");
    ASSERT_NE(button, nullptr);
    const auto frame = button->convertRectToWindow(platform::graphics::Rect({}, button->frame().size));
    // The row's bottom edge is the view's: (60 - 36) / 2 below the top plus 36.
    EXPECT_NEAR(frame.maxY(), 48, 1.5);
    EXPECT_NEAR(frame.maxX(), 400, 0.5);
    auto click = [&](double x, double y) {
        for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
            platform::ui::Event e;
            e.type = type;
            e.locationInWindow = {x, y};
            e.clickCount = 1;
            window->sendEvent(e);
        }
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    };
    const double y = frame.midY();
    // Its left end, the middle of the text, the gap before the 14-point symbol, the symbol, its
    // right end.
    const double xs[] = {frame.minX() + 1, frame.minX() + 20, frame.maxX() - 14 - 4, frame.maxX() - 7,
                         frame.maxX() - 1};
    int expected = 0;
    for (double x : xs) {
        click(x, y);
        EXPECT_EQ(*presses, ++expected) << "at x " << x;
    }
    click(frame.minX() - 30, y); // the spacer before it
    click(20, y);                // the title
    EXPECT_EQ(*presses, expected);
    window->close();
}
