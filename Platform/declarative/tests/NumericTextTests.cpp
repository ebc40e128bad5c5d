// The numeric-text content transition: a number's changed characters roll (the old one moves
// out and fades while the new one moves in), those that stayed stand still, and anything that is
// not a number, or a change without an animation, swaps at once.

#include "TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/QtFont.hpp"

#include <QFontMetricsF>

#include <chrono>
#include <cmath>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;

const Font counterFont = Font::system(36, FontWeight::bold).monospacedDigit();
constexpr Size counterSize{160, 60};

AnyView counterText(const std::string& s) {
    return AnyView(Text(s))
        .font(counterFont)
        .foregroundColor(Color::black())
        .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::leading()});
}

struct Counter : View<Counter> {
    std::shared_ptr<std::function<void(std::string)>> setValue;
    std::string initial;
    ContentTransition transition;
    State<std::string> shown{std::string(), "shown"};
    AnyView body() const {
        *setValue = [s = shown.binding()](std::string v) { s.set(std::move(v)); };
        return contentTransition(counterText(shown->empty() ? initial : *shown), transition);
    }
};

graphics::Image still(const std::string& s) {
    return ui::Renderer::renderToImage(*host(counterText(s), counterSize), kScale);
}

int alphaAt(const graphics::Image& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() ? image.pixel(x, y).a : 0;
}

int differingPixels(const graphics::Image& a, const graphics::Image& b, int tolerance = 0) {
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(p.a - q.a) > tolerance || std::abs(p.r - q.r) > tolerance) {
                ++n;
            }
        }
    }
    return n;
}

// Inside a glyph of `image` moved down by `dy` pixels: solid there and a pixel above and below.
bool solidAt(const graphics::Image& image, int x, int y, int dy) {
    return alphaAt(image, x, y - dy - 1) == 255 && alphaAt(image, x, y - dy) == 255 &&
           alphaAt(image, x, y - dy + 1) == 255;
}
bool clearAt(const graphics::Image& image, int x, int y, int dy) {
    return alphaAt(image, x, y - dy - 1) == 0 && alphaAt(image, x, y - dy) == 0 && alphaAt(image, x, y - dy + 1) == 0;
}

struct Rolling {
    std::shared_ptr<HostingView> hosting;
    std::shared_ptr<std::function<void(std::string)>> set = std::make_shared<std::function<void(std::string)>>();
    Rolling(const std::string& from, ContentTransition transition) {
        hosting = host(AnyView(Counter{{}, set, from, transition}), counterSize);
    }
    graphics::Image picture() const { return ui::Renderer::renderToImage(*hosting, kScale); }
};

TEST(DeclarativeNumericText, ChangedDigitsRollWhileTheOthersStandStill) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    // The distance a rolling character travels at half-way: half of its half-line roll, in pixels.
    const double lineHeight = QFontMetricsF(qtFont(counterFont)).height();
    const int halfWay = int(std::lround(0.5 * 0.5 * lineHeight * kScale));
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool countsDown;
        int stillColumns; // at least this many pixel columns of characters that stay
    };
    const Case cases[] = {
        {"the last digit climbs", "1,234", "1,239", false, 40},
        {"counting down moves the other way", "1,239", "1,234", true, 40},
        {"a longer number with a separator", "199", "1,234", false, 0},
        {"a shorter one", "1,000", "999", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = still(c.from), after = still(c.to);
        Rolling rolling(c.from, ContentTransition::numericText(c.countsDown));
        ASSERT_EQ(differingPixels(rolling.picture(), before), 0);
        withAnimation(Animation::linear(0.2), [&] { (*rolling.set)(c.to); });
        rolling.hosting->updateNow();
        EXPECT_EQ(differingPixels(rolling.picture(), before), 0) << "the roll starts from the old number";

        clock.advance(100ms);
        stepAnimations();
        const auto mid = rolling.picture();
        // Columns the old and new numbers draw alike are characters that stay: drawn whole, still.
        int still = 0;
        std::vector<bool> stays(std::size_t(mid.width()), false);
        for (int x = 0; x < mid.width(); ++x) {
            bool same = true, ink = false;
            for (int y = 0; y < mid.height() && same; ++y) {
                same = before.pixel(x, y).a == after.pixel(x, y).a;
                ink = ink || after.pixel(x, y).a > 0;
            }
            // When the number grows or shrinks by a place, every character rolls (the units
            // line up, so even a leading "1" drawn where it was before moves).
            if (same && ink && c.stillColumns > 0) {
                ++still;
                stays[std::size_t(x)] = true;
                for (int y = 0; y < mid.height(); ++y) {
                    ASSERT_EQ(mid.pixel(x, y).a, after.pixel(x, y).a) << x << "," << y;
                }
            }
        }
        EXPECT_GE(still, c.stillColumns);
        // The new characters half-way in from below (above when counting down) at half opacity,
        // the old ones half-way out the other way, equally faded.
        const int dir = c.countsDown ? -1 : 1;
        // The text rolls inside its own frame (it is cut at the line's top and bottom edges).
        const double textTop = (counterSize.height - std::ceil(lineHeight)) / 2;
        const int firstRow = int(std::ceil(textTop * kScale)) + 1;
        const int lastRow = int(std::floor((textTop + std::ceil(lineHeight)) * kScale)) - 2;
        int incoming = 0, outgoing = 0;
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = 0; x < mid.width(); ++x) {
                if (stays[std::size_t(x)]) {
                    continue;
                }
                if (solidAt(after, x, y, dir * halfWay) && clearAt(before, x, y, -dir * halfWay)) {
                    ++incoming;
                    EXPECT_NEAR(mid.pixel(x, y).a, 128, 24) << "new at " << x << "," << y;
                }
                if (solidAt(before, x, y, -dir * halfWay) && clearAt(after, x, y, dir * halfWay)) {
                    ++outgoing;
                    EXPECT_NEAR(mid.pixel(x, y).a, 128, 24) << "old at " << x << "," << y;
                }
            }
        }
        EXPECT_GT(incoming, 50);
        EXPECT_GT(outgoing, 50);
        if (c.stillColumns == 0) {
            int strongest = 0;
            for (int y = 0; y < mid.height(); ++y) {
                for (int x = 0; x < mid.width(); ++x) {
                    strongest = std::max(strongest, int(mid.pixel(x, y).a));
                }
            }
            EXPECT_LT(strongest, 200) << "nothing stands at full strength half-way";
        }

        clock.advance(150ms);
        stepAnimations();
        EXPECT_EQ(runningAnimationCount(), 0u);
        EXPECT_EQ(differingPixels(rolling.picture(), after), 0) << "the new number alone at the end";
    }
}

TEST(DeclarativeNumericText, TextsThatAreNotNumbersAndUnanimatedChangesSwapAtOnce) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        std::optional<Transaction> transaction;
    };
    Transaction animated(Animation::linear(0.2));
    Transaction disabled = animated;
    disabled.disablesAnimations = true;
    const Case cases[] = {
        {"from a word", "Loading", "1,234", animated},
        {"a counted text", "12 items", "13 items", animated},
        {"without an animation", "1,234", "1,239", std::nullopt},
        {"animations disabled", "1,234", "1,239", disabled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = still(c.to);
        Rolling rolling(c.from, ContentTransition::numericText());
        if (c.transaction) {
            withTransaction(*c.transaction, [&] { (*rolling.set)(c.to); });
        } else {
            (*rolling.set)(c.to);
        }
        rolling.hosting->updateNow();
        // Half-way through the change's animation (the frame may still be moving) nothing of
        // the old text is drawn any more, and the new one is drawn whole.
        const auto before = still(c.from);
        clock.advance(100ms);
        stepAnimations();
        const auto mid = rolling.picture();
        int oldOnly = 0;
        for (int y = 1; y + 1 < mid.height(); ++y) {
            for (int x = 0; x < mid.width(); ++x) {
                if (solidAt(before, x, y, 0) && clearAt(after, x, y, 0)) {
                    ++oldOnly;
                    EXPECT_EQ(mid.pixel(x, y).a, 0) << x << "," << y;
                }
            }
        }
        EXPECT_GT(oldOnly, 20);
        clock.advance(200ms);
        stepAnimations();
        EXPECT_EQ(differingPixels(rolling.picture(), after), 0);
    }
}

// Under reduced motion the changed digits cross-fade where they stand.
TEST(DeclarativeNumericText, ReducedMotionFadesInPlace) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    const auto before = still("1,234"), after = still("1,239");
    auto set = std::make_shared<std::function<void(std::string)>>();
    auto hosting = host(AnyView(Counter{{}, set, "1,234", ContentTransition::numericText()}).environment<ReduceMotionKey>(true),
                        counterSize);
    withAnimation(Animation::linear(0.2), [&] { (*set)("1,239"); });
    hosting->updateNow();
    clock.advance(100ms);
    stepAnimations();
    const auto mid = ui::Renderer::renderToImage(*hosting, kScale);
    int oldOnly = 0, newOnly = 0;
    for (int y = 1; y + 1 < mid.height(); ++y) {
        for (int x = 0; x < mid.width(); ++x) {
            if (solidAt(before, x, y, 0) && clearAt(after, x, y, 0)) {
                ++oldOnly;
                EXPECT_NEAR(mid.pixel(x, y).a, 128, 24) << x << "," << y;
            }
            if (solidAt(after, x, y, 0) && clearAt(before, x, y, 0)) {
                ++newOnly;
                EXPECT_NEAR(mid.pixel(x, y).a, 128, 24) << x << "," << y;
            }
        }
    }
    EXPECT_GT(oldOnly, 20);
    EXPECT_GT(newOnly, 20);
    clock.advance(200ms);
    stepAnimations();
    EXPECT_EQ(differingPixels(ui::Renderer::renderToImage(*hosting, kScale), after), 0);
}

TEST(DeclarativeNumericText, HalfWayPicture) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    Rolling rolling("1,199", ContentTransition::numericText());
    withAnimation(Animation::linear(0.2), [&] { (*rolling.set)("1,200"); });
    rolling.hosting->updateNow();
    clock.advance(80ms);
    stepAnimations();
    expectMatchesGolden(rolling.picture(), "numeric-text-rolling");
    clock.advance(200ms);
    stepAnimations();
}

} // namespace
} // namespace platform::declarative::test
