// The main window's feedback screen: the board it hands the accent colours of the scheme in
// force, and the named colours it reads from the application's table.

#include "Marivolt/Feedback/FeedbackView.hpp"
#include "Marivolt/Feedback/NamedColors.hpp"

#include "PelwarnProduct/Aurora/AuroraView.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace marivolt {
namespace {

namespace dc = platform::declarative;
namespace ui = platform::ui;
using dc::ColorScheme;

// The table in the source tree, so expected colours do not depend on which bundle the test runs
// from.
const std::filesystem::path kTable = std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Resources/Colors.json";

TEST(NamedColors, TheTableGivesLightAndDarkValuesAndUnknownNamesAreClear) {
    for (const char* name : {"Marivolt Pink", "Marivolt Salmon", "Marivolt Yellow", "Marivolt Teal", "Marivolt Blue"}) {
        const auto color = namedColor(name, kTable);
        // Only an entry whose two values both parse becomes a dynamic colour, so this also catches
        // a malformed hex text in the table.
        EXPECT_TRUE(color.isDynamic()) << name;
        EXPECT_EQ(color.resolve(ColorScheme::light).alpha, 1) << name;
        EXPECT_EQ(color.resolve(ColorScheme::dark).alpha, 1) << name;
        // The main bundle's table (beside the test) is the same one.
        EXPECT_EQ(namedColor(name), color) << name;
    }
    // An unknown name in a good table and a known name in an absent file take different paths
    // through lookUp, and both end in clear.
    EXPECT_EQ(namedColor("Marivolt Purple", kTable), dc::Color::clear());
    EXPECT_EQ(namedColor("Marivolt Pink", "/nonexistent/Colors.json"), dc::Color::clear());

    struct Case {
        const char* text;
        std::optional<platform::graphics::Color> expected;
    };
    // The eight-digit case gives alpha 8 * 16 + 0 = 128 out of 255, and its small letters check
    // that branch of hexDigit. "#FF00" fails on its length, while "#GG0000" has a valid length and
    // fails on its first digit.
    const Case cases[] = {
        {"#FF0000", platform::graphics::Color::sRGB(1, 0, 0)},
        {"#00ff0080", platform::graphics::Color::sRGB(0, 1, 0, 128 / 255.0)},
        {"FF0000", std::nullopt},
        {"#FF00", std::nullopt},
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexColor(c.text), c.expected) << c.text;
}

class FeedbackScreenTest : public ::testing::Test {
protected:
    // The manager receives plain pointers to defaults and clock. Those members are already built
    // when this body runs, and as manager is declared last, the fixture lets go of it before they
    // are destroyed.
    FeedbackScreenTest() {
        manager = std::make_shared<pelwarn::FeedbackManager>(pelwarn::FeedbackManager::Environment{
            &defaults, &clock, nullptr, [] { return std::optional<std::string>("device-1"); }});
    }
    // Work still queued on the main executor runs here, while the members it may refer to are
    // alive; after this body they are destroyed.
    ~FeedbackScreenTest() override { platform::core::MainExecutor::shared().runUntilIdle(); }
    pelwarn::FeedbackView::Services services() { return {manager, &clock, {}}; }

    // The declaration order matters: defaults takes its path from folder, and scoped refers to
    // clock, so each must come after what it uses.
    platform::foundation::TemporaryDirectory folder{"feedback-screen"};
    platform::foundation::UserDefaults defaults{"feedback-screen", folder.path() / "defaults.plist"};
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<pelwarn::FeedbackManager> manager;
};

TEST_F(FeedbackScreenTest, EachSchemeHandsTheBoardItsColoursInOrderTheVibrantBackgroundAndTheBarsInset) {
    const FeedbackView screen(services());
    struct Case {
        ColorScheme scheme;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {ColorScheme::dark, {"Marivolt Pink", "Marivolt Salmon", "Marivolt Yellow", "Marivolt Teal"}},
        {ColorScheme::light, {"Marivolt Blue", "Marivolt Teal"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FeedbackView::accentColorNames(c.scheme), c.names);
        const auto board = screen.board(c.scheme);
        ASSERT_EQ(board.colors.size(), c.names.size());
        // The board's colours come from the main bundle's table and the expected ones from the
        // source tree, so this comparison needs both tables to agree as well as the order to be
        // right.
        for (std::size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ(board.colors[i], namedColor(c.names[i], kTable)) << c.names[i];
        EXPECT_EQ(board.bottomInset, 54.0);
        EXPECT_EQ(board.feedbackBackground, pelwarn::FeedbackBackground::vibrant);
        EXPECT_EQ(board.title, pelwarn::FeedbackView::defaultTitle());
    }
}

// Searches depth first, testing the view itself before its subviews, and returns the first aurora
// met or null. The result shares ownership with the view tree, so it stays valid even if the tree
// drops that view.
std::shared_ptr<pelwarn::NSAuroraView> findAurora(ui::View& view) {
    if (auto* aurora = dynamic_cast<pelwarn::NSAuroraView*>(&view))
        return std::static_pointer_cast<pelwarn::NSAuroraView>(aurora->shared_from_this());
    for (const auto& sub : view.subviews())
        if (auto found = findAurora(*sub))
            return found;
    return nullptr;
}

TEST_F(FeedbackScreenTest, ASchemeChangeWhileShownGivesTheBoardsBackgroundTheOtherColours) {
    auto hosting = std::make_shared<dc::HostingView>(dc::AnyView(FeedbackView(services())));
    dc::EnvironmentValues environment;
    // The scheme is set before the first update, so the first colours checked do not depend on a
    // default scheme.
    environment.set<dc::ColorSchemeKey>(ColorScheme::light);
    hosting->setEnvironment(environment);
    auto window = ui::Window::make({0, 0, 800, 600}, ui::StyleMask::borderless);
    window->setContentView(hosting);
    window->orderFront();
    hosting->setFrame({0, 0, 800, 600});
    hosting->updateNow();

    // The aurora holds plain colours rather than dynamic ones, so each expected name is resolved
    // for the scheme under test before comparing.
    auto resolvedNames = [](const std::vector<std::string>& names, ColorScheme scheme) {
        std::vector<platform::graphics::Color> out;
        for (const auto& name : names)
            out.push_back(namedColor(name, kTable).resolve(scheme));
        return out;
    };
    auto aurora = findAurora(*hosting);
    ASSERT_TRUE(aurora) << "the vibrant background shows its aurora";
    EXPECT_EQ(aurora->spots(), resolvedNames({"Marivolt Blue", "Marivolt Teal"}, ColorScheme::light));

    environment.set<dc::ColorSchemeKey>(ColorScheme::dark);
    hosting->setEnvironment(environment);
    hosting->updateNow();
    // The search is repeated because the update may have put another view in place of the first;
    // the old pointer could then still show the light colours.
    aurora = findAurora(*hosting);
    ASSERT_TRUE(aurora);
    // Going from two spots to four shows that the whole list is replaced, not just recoloured.
    EXPECT_EQ(aurora->spots(), resolvedNames({"Marivolt Pink", "Marivolt Salmon", "Marivolt Yellow", "Marivolt Teal"},
                                             ColorScheme::dark));
    window->close();
}

// The member that reads a drawn text node's value (protected: taken through a subclass).
struct TextValue : dc::PrimitiveNode<dc::Text> {
    // The pointer's type names the class that declares the member, not TextValue, so it can be
    // applied to any text node found in the graph, although none of them is a TextValue.
    static constexpr auto read = &TextValue::value;
};

// Matches the whole label exactly, on the root itself or on any view below it, and stops at the
// first match.
bool labelled(const ui::View& root, const std::string& text) {
    if (auto* element = ui::accessibilityElement(root); element && element->label == text)
        return true;
    for (const auto& child : root.subviews())
        if (labelled(*child, text))
            return true;
    return false;
}

// In the main window the content runs under the window's own title bar: the board's filter, its
// community link and Submit stand in that bar, and its headline starts below it.
TEST_F(FeedbackScreenTest, TheBoardsItemsStandInTheTitleBarAndItsHeadlineBelowIt) {
    auto hosting = std::make_shared<dc::HostingView>(dc::AnyView(FeedbackView(services())));
    // The full-size content style lets the hosting view reach up under the title bar, which is the
    // layout the screen's top inset is meant for.
    auto window = ui::Window::make({0, 0, 980, 612}, ui::StyleMask::titled | ui::StyleMask::closable |
                                                         ui::StyleMask::resizable |
                                                         ui::StyleMask::fullSizeContentView);
    window->setContentView(hosting);
    window->orderFront();
    hosting->updateNow();
    ASSERT_TRUE(window->titlebarView());
    // Each label is looked for in both trees, since finding it in the bar alone would not rule out
    // a second copy drawn on the board.
    for (const char* item : {"Active", "Completed", "Discord", "Submit"}) {
        EXPECT_TRUE(labelled(*window->titlebarView(), item)) << item << " in the title bar";
        EXPECT_FALSE(labelled(*hosting, item)) << item << " not on the board";
    }
    std::optional<platform::graphics::Rect> headline;
    const auto title = pelwarn::FeedbackView::defaultTitle();
    // A std::function is used because the lambda passes itself on to the children. The walk visits
    // the whole graph, but the check on headline keeps the first matching text, so a later text
    // with the same words cannot replace its frame.
    std::function<void(dc::Node&)> look = [&](dc::Node& node) {
        if (auto* text = dynamic_cast<dc::PrimitiveNode<dc::Text>*>(&node);
            text && !headline && (text->*TextValue::read)().string() == title)
            headline = node.globalFrame();
        node.forEachChild(look);
    };
    ASSERT_TRUE(hosting->graph().root());
    look(*hosting->graph().root());
    ASSERT_TRUE(headline) << "the board's headline";
    // The two limits leave a band of 20 points: the headline starts at least 40 points below the
    // bar and less than 60. A board that ignored the top inset, or applied it twice, would be
    // expected to miss the band.
    EXPECT_GE(headline->origin.y, ui::Window::unifiedTitlebarHeight + 40) << "below the bar and the 40 points";
    EXPECT_LT(headline->origin.y, ui::Window::unifiedTitlebarHeight + 60);
    window->close();
}

} // namespace
} // namespace marivolt
