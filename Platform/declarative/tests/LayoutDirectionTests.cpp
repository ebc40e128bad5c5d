// The layout direction: which locales run right to left, and the value a subtree sets.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/declarative/LayoutDirection.hpp"

namespace platform::declarative::test {
namespace {

TEST(DeclarativeLayoutDirection, RightToLeftExactlyForRightToLeftScripts) {
    const std::pair<const char*, LayoutDirection> cases[] = {
        {"ar", LayoutDirection::rightToLeft},
        {"he-IL", LayoutDirection::rightToLeft},
        {"fa_IR.UTF-8", LayoutDirection::rightToLeft},
        {"ur_PK@latin", LayoutDirection::rightToLeft},
        {"en_US.UTF-8", LayoutDirection::leftToRight},
        {"de-CH", LayoutDirection::leftToRight},
        {"ja", LayoutDirection::leftToRight},
        {"C", LayoutDirection::leftToRight},
        {"", LayoutDirection::leftToRight},
        {"xx-nonsense", LayoutDirection::leftToRight},
        // The script decides, not the language: Azerbaijani in Arabic script runs right to left.
        {"az-Arab", LayoutDirection::rightToLeft},
        {"az-Latn", LayoutDirection::leftToRight},
    };
    // The tags mix hyphens, underscores and encoding suffixes, which must not change the answer.
    // "C", the empty string and an unknown language all fall back to left to right.
    for (const auto& [locale, expected] : cases) {
        EXPECT_EQ(layoutDirectionForLocale(locale), expected) << locale;
    }
}

// Records the direction its body reads from the environment. Probes given the same list append to
// it in the order their bodies run.
struct DirectionProbe : View<DirectionProbe> {
    std::shared_ptr<std::vector<LayoutDirection>> seen;
    Environment<LayoutDirectionKey> direction;
    AnyView body() const {
        seen->push_back(direction.get());
        return AnyView(Color::red());
    }
};

TEST(DeclarativeLayoutDirection, ASubtreeSeesTheDirectionSetAboveIt) {
    auto seen = std::make_shared<std::vector<LayoutDirection>>();
    auto view = host(AnyView(VStack({AnyView(DirectionProbe{{}, seen, {}}),
                                     AnyView(DirectionProbe{{}, seen, {}})
                                         .environment<LayoutDirectionKey>(LayoutDirection::rightToLeft)})),
                     {40, 40});
    // Hosting must run each probe's body exactly once, in stack order, or the indices below would
    // not match the probes.
    ASSERT_EQ(seen->size(), 2u);
    // Compared with the process's own direction and not a fixed one, so the test also holds under
    // a right-to-left locale. It shows too that the value set on the second probe does not reach
    // its sibling.
    EXPECT_EQ((*seen)[0], processLayoutDirection());
    EXPECT_EQ((*seen)[1], LayoutDirection::rightToLeft);
}

} // namespace
} // namespace platform::declarative::test
