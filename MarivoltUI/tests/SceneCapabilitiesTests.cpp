// Scene capabilities: interaction names to a set, the set operations and hashing, the display
// table with its symbols and summary (English and German), and the badge as pictures and as an
// accessibility element with its tooltip.

#include "MarivoltUI/Chrome/SceneCapabilitySymbols.hpp"
#include "MarivoltUI/Chrome/SceneCapabilityTable.hpp"
#include "MarivoltUI/Resources/ResourceBundle.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>

#include <unordered_set>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;
using Names = std::vector<std::string>;

namespace {

// The expected summaries join their phrases with this separator, a middle dot with a space on
// either side; a summary of one phrase contains none.
const std::string kDot = " \u00B7 ";

// Pins the table to one named language, so the expected strings don't depend on the language the
// tests run under. The lookup captures the language by copy and so holds no reference to the
// argument.
std::vector<SceneCapabilityEntry> tableIn(const std::string& language) {
    return sceneCapabilityTable(
        [language](const std::string& key) { return uiLocalizedString(key, language); });
}

// Each case goes from names to raw value, then from the set to symbols and summary through the
// English table. The names are matched exactly: "Sound", "CURSOR" and "live info" add nothing, and
// neither does an empty name.
TEST(SceneCapabilities, NamesGiveTheSetItsSymbolsAndItsSummary) {
    struct Case {
        Names names;
        std::int64_t rawValue;
        Names symbols;
        std::string summary;
    };
    // The bits are interactive 1, sound 2, daylight 4 and live info 8. "cursor" and "click" both
    // give 1, so together they still make 1; "sound", "time" and "liveInfo" give 2 + 4 + 8 = 14.
    const Case cases[] = {
        {{"cursor", "click"}, 1, {"cursorarrow"}, "Interactive"},
        {{"sound", "time", "liveInfo", "Sound"},
         14,
         {"waveform", "sun.horizon", "clock"},
         "Reacts to sound" + kDot + "Follows the time of day" + kDot + "Shows the time or date"},
        {{}, 0, {}, ""},
        {{"hover", "CURSOR", "live info", ""}, 0, {}, ""},
        // Order and repetition change nothing; the table's order is the display order.
        {{"liveInfo", "click", "liveInfo", "cursor"},
         9,
         {"cursorarrow", "clock"},
         "Interactive" + kDot + "Shows the time or date"},
        {{"time", "sound", "click", "liveInfo"},
         15,
         {"cursorarrow", "waveform", "sun.horizon", "clock"},
         "Interactive" + kDot + "Reacts to sound" + kDot + "Follows the time of day" + kDot +
             "Shows the time or date"},
    };
    const auto english = tableIn("en");
    for (const auto& c : cases) {
        const auto set = SceneCapabilities::fromInteractions(c.names);
        EXPECT_EQ(set.rawValue, c.rawValue) << ::testing::PrintToString(c.names);
        EXPECT_EQ(symbols(set, english), c.symbols) << c.rawValue;
        EXPECT_EQ(summary(set, english), c.summary) << c.rawValue;
        // Emptiness goes by the raw value, not by whether there is anything to show; the set of
        // bit 16 below is the case where the two part.
        EXPECT_EQ(set.isEmpty(), c.rawValue == 0);
    }
    // Bits without an entry stay in the set and show nowhere.
    const SceneCapabilities unnamed(16);
    EXPECT_FALSE(unnamed.isEmpty());
    EXPECT_TRUE(symbols(unnamed, english).empty());
    EXPECT_EQ(summary(unnamed, english), "");
    // 16 | 2 is 18: the bit without an entry is passed over and doesn't hide the sound bit beside
    // it.
    EXPECT_EQ(symbols(SceneCapabilities(16 | 2), english), Names{"waveform"});
}

// With interactive 1, sound 2, daylight 4 and live info 8, each expectation can be checked as
// plain bit arithmetic on the raw values.
TEST(SceneCapabilities, SetOperationsAndHashingGoByTheRawValue) {
    using S = SceneCapabilities;
    const S both{S::interactive, S::liveInfo};
    EXPECT_EQ(both.rawValue, 9);
    // 9 | 2 = 11. The expected set stands in parentheses because the preprocessor would otherwise
    // split the macro's arguments at the commas inside the braces.
    EXPECT_EQ(both.unionWith(S::sound), (S{S::interactive, S::sound, S::liveInfo}));
    // 9 & 12 = 8, the one bit both sets share.
    EXPECT_EQ(both.intersection(S{S::liveInfo, S::daylight}), S::liveInfo);
    EXPECT_EQ(both.subtracting(S::interactive), S::liveInfo);
    // 9 ^ 10 = 3: live info is in both sets and drops out, while interactive and sound are each in
    // one.
    EXPECT_EQ(both.symmetricDifference(S{S::liveInfo, S::sound}), (S{S::interactive, S::sound}));
    EXPECT_TRUE(both.contains(S::interactive));
    // The empty set is contained in every set, since it has no bit that could be absent.
    EXPECT_TRUE(both.contains(S{}));
    EXPECT_FALSE(both.contains(S{S::interactive, S::sound})); // only when every bit is there
    EXPECT_TRUE(both.isDisjoint(S{S::sound, S::daylight}));

    S set;
    // The result tells whether the insertion added a bit: true at first, false for the repeat, and
    // true again below, where only sound is new.
    EXPECT_TRUE(set.insert(S::daylight));
    EXPECT_FALSE(set.insert(S::daylight));
    EXPECT_TRUE(set.insert(S{S::daylight, S::sound}));         // partly new
    // The set is 4 | 2 = 6 here and 2 | 8 = 10 is removed: the result is 6 & 10 = 2, and daylight,
    // 4, stays behind.
    EXPECT_EQ(set.remove(S{S::sound, S::liveInfo}), S::sound); // what of it was there
    EXPECT_EQ(set, S::daylight);

    // Three of the four elements have the raw value 9, built in different ways, and collapse into
    // one; the empty set is the second.
    std::unordered_set<S> seen{S(9), both, S::interactive | S::liveInfo, S{}};
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::hash<S>{}(both), std::hash<S>{}(S(9)));
}

TEST(SceneCapabilities, TheOrderedTableIsMadeOnceInDisplayOrder) {
    const auto& ordered = orderedSceneCapabilities();
    // Comparing addresses shows that both calls return the same table; equal contents alone would
    // not.
    EXPECT_EQ(&ordered, &orderedSceneCapabilities());
    // A fatal check, because the loop below indexes four entries and must not run past the end.
    ASSERT_EQ(ordered.size(), 4u);
    const SceneCapabilities order[] = {SceneCapabilities::interactive, SceneCapabilities::sound,
                                       SceneCapabilities::daylight, SceneCapabilities::liveInfo};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ordered[i].capability, order[i]);
        // Titles are left out of the comparison, as they vary with the language and the symbols do
        // not.
        EXPECT_EQ(ordered[i].symbol, tableIn("en")[i].symbol);
    }
}

TEST(SceneCapabilities, AGermanTableChangesTheSummaryButNotTheSymbols) {
    const auto german = tableIn("de");
    const SceneCapabilities set{SceneCapabilities::interactive, SceneCapabilities::liveInfo};
    EXPECT_EQ(summary(set, german), "Interaktiv" + kDot + "Zeigt Uhrzeit oder Datum");
    EXPECT_EQ(symbols(set, german), symbols(set, tableIn("en")));
    EXPECT_EQ(summary(SceneCapabilities::sound | SceneCapabilities::daylight, german),
              "Reagiert auf Ton" + kDot + "Folgt der Tageszeit");
}

// The badge over a mid-grey card of 120 x 40 points.
AnyView card(SceneCapabilities set) {
    // The colour comes first and so lies beneath the badge. It must equal the colour of the plain
    // picture in the test below, which is compared pixel by pixel.
    return AnyView(declarative::ZStack(
        declarative::Alignment::center(),
        {AnyView(declarative::Color::sRGB(0.35, 0.4, 0.45)), AnyView(SceneCapabilitySymbols(set))}));
}

TEST(SceneCapabilitySymbolsBadge, PicturesInLightAndDark) {
    const platform::graphics::Size size{120, 40};
    // Rendered once for both schemes: the colour is given as fixed sRGB components, so light and
    // dark share this reference.
    const auto plain = render(AnyView(declarative::Color::sRGB(0.35, 0.4, 0.45)), size);
    const auto full = SceneCapabilities{SceneCapabilities::interactive, SceneCapabilities::sound,
                                        SceneCapabilities::daylight, SceneCapabilities::liveInfo};
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string suffix = scheme == ColorScheme::dark ? "-dark" : "-light";
        // Nothing drawn for the empty set, nor for bits that name nothing: the card as it was.
        for (auto set : {SceneCapabilities{}, SceneCapabilities(16)}) {
            const auto image = render(card(set), size, scheme);
            ASSERT_EQ(image.width(), plain.width());
            int differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    differing += image.pixel(x, y) == plain.pixel(x, y) ? 0 : 1;
            EXPECT_EQ(differing, 0) << set.rawValue << suffix;
        }
        const auto image = render(card(full), size, scheme);
        expectMatchesGolden(image, "capabilities-full" + suffix);
        expectMatchesGolden(render(card(SceneCapabilities(16)), size, scheme), "capabilities-16" + suffix);
        expectMatchesGolden(render(card(SceneCapabilities{}), size, scheme), "capabilities-empty" + suffix);

        // Four white symbols 5 points apart, 8 points in from the top-trailing corner; the
        // leading part of the card stays as it was.
        int whiteRight = 0, whiteLeft = 0, whiteLow = 0;
        // The picture has two pixels to a point, 240 x 80 in all, so the limits below are in
        // pixels: x < 80 is the leading 40 points, and y >= 2 * 28 is everything from 28 points
        // down.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const auto p = image.pixel(x, y);
                // All three channels must be nearly full, so the card and the darker blended
                // pixels at a symbol's edge don't count as white.
                if (p.r > 235 && p.g > 235 && p.b > 235)
                    (x < 80 ? whiteLeft : (y >= 2 * 28 ? whiteLow : whiteRight)) += 1;
            }
        }
        EXPECT_GT(whiteRight, 80) << suffix;
        EXPECT_EQ(whiteLeft, 0) << suffix;
        EXPECT_EQ(whiteLow, 0) << suffix;
        // Columns 226 to 239 are the last 7 points, one short of the margin, which leaves a point
        // for soft edges. Row 28 is 14 points down, level with the symbols.
        for (int x = 2 * (120 - 7); x < 240; ++x) // the 8-point margin on the trailing edge
            EXPECT_LT(image.pixel(x, 28).r, 235) << x;
        for (int y = 0; y < 2 * 7; ++y) // and on the top edge
            EXPECT_LT(image.pixel(220, y).r, 235) << y;
    }
}

// Returns null for a missing root as well as for no child or several, so the caller's one null
// check covers them all.
QAccessibleInterface* onlyChild(QAccessibleInterface* root) {
    return root && root->childCount() == 1 ? root->child(0) : nullptr;
}

TEST(SceneCapabilitySymbolsBadge, OneElementLabelledAndExplainedByTheSummary) {
    struct Case {
        SceneCapabilities set;
        std::string text;
    };
    // The expected text comes from the summary without an explicit table, so the case isn't tied
    // to the wording of one language. Bit 16 expects an element with empty text, unlike the empty
    // set at the end, which has no element.
    const Case cases[] = {
        {SceneCapabilities{SceneCapabilities::interactive, SceneCapabilities::liveInfo},
         summary(SceneCapabilities{SceneCapabilities::interactive, SceneCapabilities::liveInfo})},
        {SceneCapabilities(16), ""},
    };
    for (const auto& c : cases) {
        auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 100));
        auto hosting = std::make_shared<declarative::HostingView>(AnyView(SceneCapabilitySymbols(c.set)));
        window->setContentView(hosting);
        hosting->setFrame(platform::graphics::Rect(0, 0, 200, 100));
        // The view has its frame and is updated before accessibility is exposed, so that the
        // element and its rectangle are read from a badge already laid out.
        hosting->updateNow();
        platform::ui::exposeAccessibility(*window);
        auto* badge = onlyChild(platform::ui::accessibleInterface(*window));
        ASSERT_NE(badge, nullptr) << c.set.rawValue;
        EXPECT_EQ(badge->text(QAccessible::Name).toStdString(), c.text);
        EXPECT_EQ(badge->text(QAccessible::Help).toStdString(), c.text);
        EXPECT_EQ(badge->childCount(), 0) << "the symbols are not elements of their own";
        // The inset rectangle: 8 points round the row of symbols (nothing in it for bits that
        // name nothing).
        const auto rect = badge->rect();
        if (c.text.empty()) {
            // With no symbols only the inset is left: 8 + 8 = 16 points each way.
            EXPECT_EQ(rect.width(), 16);
            EXPECT_EQ(rect.height(), 16);
        } else {
            // Lower bounds rather than exact sizes: beyond the 16 points of inset, two symbols
            // must take more than 20 points across and more than 8 down.
            EXPECT_GT(rect.width(), 16 + 2 * 10);
            EXPECT_GT(rect.height(), 16 + 8);
        }
        window->close();
    }
    // The empty set: no element at all.
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 100));
    // A default-constructed badge holds the empty set.
    auto hosting = std::make_shared<declarative::HostingView>(AnyView(SceneCapabilitySymbols{}));
    window->setContentView(hosting);
    hosting->setFrame(platform::graphics::Rect(0, 0, 200, 100));
    hosting->updateNow();
    platform::ui::exposeAccessibility(*window);
    EXPECT_EQ(platform::ui::accessibleInterface(*window)->childCount(), 0);
    window->close();
}

} // namespace
