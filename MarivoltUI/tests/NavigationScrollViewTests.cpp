// The navigation scroll view in a real offscreen window on the manual clock: the title revealed
// past its threshold (read from the window's title), the bounds keyboard scrolling keeps to, the
// scroll lock snapping back, reveal requests (pending while locked, animated or a jump), and the
// page title's look in light and dark.

#include "MarivoltUI/Chrome/NavigationScrollView.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"

#include <string>
#include <vector>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
namespace KeyCode = platform::ui::KeyCode;
using declarative::AnyView;
using declarative::Color;

namespace {

// What the view told its callback, and the reveal action its content was handed.
struct Seen {
    std::vector<double> offsets;
    NavigationScrollRevealAction reveal;
    // Gives 0 when nothing has been reported yet, so an expected 0 also holds where the callback
    // never ran. Tests that must prove a fresh report clear `offsets` first.
    double last() const { return offsets.empty() ? 0.0 : offsets.back(); }
};

// Reads the reveal action from its environment into `seen`.
struct RevealProbe : declarative::View<RevealProbe> {
    std::shared_ptr<Seen> seen;
    declarative::Environment<NavigationScrollRevealKey> reveal;
    AnyView body() const {
        // Each evaluation of the body overwrites the kept action, so a test calls the one from the
        // latest evaluation. The window fixture updates in its constructor, which is why
        // `seen->reveal` can be used as soon as the window exists.
        seen->reveal = *reveal;
        // The probe takes one point of height above the rows, so row n spans 1 + 20n to 21 + 20n;
        // the expected offsets below count on it.
        return AnyView(Color::clear()).frame(10, 1);
    }
};

// Rows 20 points high identified "row-0" ... , under a probe.
AnyView rows(const std::shared_ptr<Seen>& seen, int count) {
    std::vector<int> indices;
    for (int i = 0; i < count; ++i)
        indices.push_back(i);
    // The identifiers are the strings that the reveal action is later called with, such as
    // "row-30".
    auto each = declarative::ForEach(
        indices, [](int i) { return "row-" + std::to_string(i); },
        [](int i) { return AnyView(i % 2 ? Color::gray() : Color::white()).frame(200, 20); });
    // With no spacing the content is 1 + 20 * count points high: 1001 for the default 50 rows, 41
    // for two.
    return declarative::VStack(declarative::HorizontalAlignment::center, 0,
                               {AnyView(RevealProbe{{}, seen, {}}), AnyView(each)});
}

// The tests fill this with designated initializers, which must follow the order of declaration;
// moving a field breaks calls such as `{.rowCount = ..., .keyboard = true}`.
struct Options {
    int rowCount = 50; // 20 points each, after a 1-point probe
    bool locked = false;
    bool keyboard = false;
    bool ignoresTopSafeArea = false;
};

AnyView navigation(const std::shared_ptr<Seen>& seen, Options options) {
    // `seen` keeps the reveal action, whose handler keeps this callback: the callback holds it
    // weakly, or the two would keep each other past the test.
    std::weak_ptr<Seen> weak = seen;
    // 46 is the offset the title has to pass. The content closure may hold `seen` strongly, unlike
    // the callback below.
    return NavigationScrollView([seen, options] { return rows(seen, options.rowCount); }, "Catalog", 46,
                                options.ignoresTopSafeArea, false, options.locked, options.keyboard,
                                [weak](double offset) {
                                    // A report that comes after the test's `Seen` has gone is
                                    // dropped.
                                    if (auto kept = weak.lock())
                                        kept->offsets.push_back(offset);
                                });
}

declarative::EnvironmentValues withTopInset(double inset, bool reduceMotion = false) {
    declarative::EnvironmentValues environment;
    environment.set<declarative::SafeAreaInsetsKey>(declarative::EdgeInsets{inset, 0, 0, 0});
    environment.set<declarative::ReduceMotionKey>(reduceMotion);
    return environment;
}

} // namespace

TEST(NavigationScrollView, TheTitleShowsOnlyPastTheThresholdInBothDirections) {
    auto seen = std::make_shared<Seen>();
    ShownWindow shown(navigation(seen, {}));
    // The fixture titles the window "untitled" before it installs the root, so an empty title can
    // only come from a write.
    EXPECT_EQ(shown.window->title(), "") << "the view writes the hidden title into the window";
    // The fixture sends 46 points as a wheel delta of -46 / 40 = -1.15 lines, at 40 points a line.
    shown.scrollBy(46);
    EXPECT_DOUBLE_EQ(seen->last(), 46);
    EXPECT_EQ(shown.window->title(), "") << "an offset equal to the threshold hides the title";
    shown.scrollBy(0.5);
    EXPECT_DOUBLE_EQ(seen->last(), 46.5);
    EXPECT_EQ(shown.window->title(), "Catalog");
    shown.scrollBy(-0.5);
    EXPECT_EQ(shown.window->title(), "");
}

TEST(NavigationScrollView, KeysMoveWithinTheBoundsAndReportThePressHandled) {
    struct Case {
        const char* name;
        int rowCount;
        double viewport;
        double topInset;
        std::vector<std::uint16_t> before; // keys pressed first
        std::uint16_t key;
        double expected;
    };
    // Offsets run from minus the top inset to the content height less the viewport: 0 to 1001 -
    // 200 = 801 for 50 rows without an inset. Two rows (41 points) fit in 200, so both ends are 0.
    // A page is 85% of the viewport but at least 40 points: 0.85 * 200 = 170, while 0.85 * 30 =
    // 25.5 becomes 40. Two pages down and one up go 170, 340, 170.
    const std::vector<Case> cases{
        {"end of a short content stays at the minimum", 2, 200, 0, {}, KeyCode::end, 0},
        {"page down of a short content stays at the minimum", 2, 200, 0, {}, KeyCode::pageDown, 0},
        {"home under a 52-point inset",
         50,
         200,
         52,
         {KeyCode::downArrow, KeyCode::downArrow},
         KeyCode::home,
         -52},
        {"page down in a 30-point viewport moves 40, not 25.5", 50, 30, 0, {}, KeyCode::pageDown, 40},
        {"page down in a 200-point viewport moves 170", 50, 200, 0, {}, KeyCode::pageDown, 170},
        {"page up from there", 50, 200, 0, {KeyCode::pageDown, KeyCode::pageDown}, KeyCode::pageUp, 170},
        {"the down arrow at the maximum", 50, 200, 0, {KeyCode::end}, KeyCode::downArrow, 1001 - 200},
        {"the up arrow at the minimum", 50, 200, 0, {}, KeyCode::upArrow, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto seen = std::make_shared<Seen>();
        ShownWindow shown(navigation(seen, {.rowCount = c.rowCount, .keyboard = true}), {300, c.viewport},
                          withTopInset(c.topInset));
        // Must come before the other presses: without focus the scrolling keys are not taken.
        EXPECT_TRUE(shown.key(KeyCode::tab)) << "Tab focuses the page's focus target";
        for (auto key : c.before)
            shown.key(key);
        // Holds at the bounds too, where the key is taken although the offset cannot move.
        EXPECT_TRUE(shown.key(c.key)) << "the press is handled";
        // The fixture's `key` updates without advancing the clock, so keyboard scrolling has to
        // land at once, not over an animation.
        EXPECT_DOUBLE_EQ(seen->last(), c.expected);
        if (c.topInset > 0) {
            EXPECT_EQ(shown.window->title(), "") << "the title stays hidden at the top";
        }
    }
}

TEST(NavigationScrollView, KeysNeedFocusAndOthersPassOn) {
    auto seen = std::make_shared<Seen>();
    ShownWindow shown(navigation(seen, {.keyboard = true}));
    EXPECT_FALSE(shown.key(KeyCode::downArrow)) << "not focused: left to other handlers";
    EXPECT_TRUE(shown.key(KeyCode::tab));
    EXPECT_FALSE(shown.key(KeyCode::a)) << "a key that does not scroll";
    EXPECT_TRUE(shown.key(KeyCode::downArrow, true)) << "a repeat scrolls too";
    // One arrow step is 40 points, so the two presses refused above moved nothing.
    EXPECT_DOUBLE_EQ(seen->last(), 40);
}

TEST(NavigationScrollView, WithoutKeyboardScrollingThereIsNoFocusTargetAndRevealDoesNothing) {
    auto seen = std::make_shared<Seen>();
    ShownWindow shown(navigation(seen, {}));
    EXPECT_FALSE(declarative::focus::hasFocusable(shown.hosting->graph()));
    ASSERT_TRUE(seen->reveal.handler) << "the content is handed the action";
    seen->reveal("row-40");
    // Far longer than the 0.18 s a reveal takes, so a scroll that had started would show.
    shown.advance(500ms);
    EXPECT_DOUBLE_EQ(seen->last(), 0) << "nothing scrolled";
}

TEST(NavigationScrollView, TheLockHoldsTheOffsetWithoutAnimationAndKeysAreSwallowed) {
    auto seen = std::make_shared<Seen>();
    ShownWindow shown(navigation(seen, {.keyboard = true}));
    shown.scrollBy(300);
    ASSERT_DOUBLE_EQ(seen->last(), 300);
    // The new root replaces the old one in the same hosting view, and the offset of 300 carries
    // over into the lock.
    shown.hosting->setRootView(navigation(seen, {.locked = true, .keyboard = true}));
    shown.update();
    // Without this, the 300 reported before the lock would satisfy the next check even if the
    // locked view reported nothing.
    seen->offsets.clear();
    shown.scrollBy(80);
    EXPECT_DOUBLE_EQ(seen->last(), 300) << "the callback reports the held offset";
    EXPECT_EQ(shown.window->title(), "Catalog");
    // The offset goes to 300.4 and back to 300. Had the first notch been snapped back, the second
    // would end at 299.6.
    shown.scrollBy(0.4); // within half a point: left alone
    shown.scrollBy(-0.4);
    EXPECT_DOUBLE_EQ(seen->last(), 300);
    EXPECT_TRUE(shown.key(KeyCode::tab));
    EXPECT_TRUE(shown.key(KeyCode::downArrow)) << "consumed while locked";
    EXPECT_DOUBLE_EQ(seen->last(), 300);
    // Released: keyboard scrolling goes on from the offset the lock began at.
    shown.hosting->setRootView(navigation(seen, {.keyboard = true}));
    shown.update();
    // 300 + 40 = 340; the arrow swallowed during the lock is not made up for, or this would reach
    // 380.
    shown.key(KeyCode::downArrow);
    EXPECT_DOUBLE_EQ(seen->last(), 340);
}

TEST(NavigationScrollView, ARevealWhileLockedWaitsAndRunsEaseOutCentredOnRelease) {
    for (bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduce motion" : "animated");
        auto seen = std::make_shared<Seen>();
        ShownWindow shown(navigation(seen, {.locked = true, .keyboard = true}), {300, 200},
                          withTopInset(0, reduceMotion));
        seen->reveal("row-10");
        // Row 10 spans 201 to 221 and would centre at 111, so ending at 511 shows which request
        // won.
        seen->reveal("row-30"); // only the latest request is kept
        shown.advance(300ms);
        EXPECT_DOUBLE_EQ(seen->last(), 0) << "nothing scrolls while locked";
        // Drops the reports made under the lock, so the checks below see only the release.
        seen->offsets.clear();
        shown.hosting->setRootView(navigation(seen, {.keyboard = true}));
        shown.update();
        // Row 30 spans 601 ... 621: centred in 200 points, the offset is 511.
        if (reduceMotion) {
            EXPECT_DOUBLE_EQ(seen->last(), 511) << "a jump";
        } else {
            EXPECT_LT(seen->last(), 511);
            // Three clock steps of 16 ms. The bound below counts only two of them: 511 * 32 / 180
            // is about 91 points.
            shown.advance(48ms);
            ASSERT_GE(seen->offsets.size(), 2u);
            // Ease-out runs ahead of a linear move over the time that has passed.
            EXPECT_GT(seen->last(), 511 * 32.0 / 180);
            shown.advance(64ms);
            EXPECT_LT(seen->last(), 511) << "still moving after 0.11 s";
            // 48 + 64 + 96 = 208 ms have now passed, beyond the 180 ms of the animation.
            shown.advance(96ms);
            EXPECT_DOUBLE_EQ(seen->last(), 511) << "at rest after 0.18 s";
        }
    }
}

TEST(NavigationScrollView, TheTitleViewLooksTheSameInLightAndDark) {
    for (auto scheme : {declarative::ColorScheme::light, declarative::ColorScheme::dark}) {
        const bool dark = scheme == declarative::ColorScheme::dark;
        // The background changes with the scheme, so each scheme has a golden picture of its own.
        auto picture = render(AnyView(NavigationTitleView(std::string("Catalog")))
                                  .background(AnyView(dark ? Color::black() : Color::white())),
                              {160, 46}, scheme);
        expectMatchesGolden(picture, dark ? "navigation-title-dark" : "navigation-title-light");
    }
}

TEST(NavigationScrollView, TheFocusTargetIsNamedForAssistiveTechnology) {
    auto seen = std::make_shared<Seen>();
    ShownWindow shown(navigation(seen, {.keyboard = true}));
    // A named `std::function` captured by reference lets the lambda call itself. The search goes
    // depth first and returns the first match, or null when no element carries the identifier.
    std::function<const platform::ui::AccessibilityElement*(const platform::ui::View&)> find =
        [&](const platform::ui::View& view) -> const platform::ui::AccessibilityElement* {
        if (const auto* element = platform::ui::accessibilityElement(view);
            element && element->identifier == NavigationScrollView::focusTargetIdentifier)
            return element;
        for (const auto* child : platform::ui::accessibleChildren(view)) {
            if (const auto* found = find(*child))
                return found;
        }
        return nullptr;
    };
    const auto* target = find(*shown.hosting);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->label, "Page scrolling");
    EXPECT_EQ(target->hint, "Use arrow keys or Page Up and Page Down to scroll");
}
