// Symbols inside a text: a private-use code point of the symbol font that the table knows is
// drawn as its symbol in the run's colour at the font's size, its advance the symbol's side, and
// the text keeps the code point (its lines and accessibility read it). One it does not know
// stays a character of the text.

#include "Platform/declarative/InlineSymbols.hpp"
#include "Platform/declarative/tests/TestSupport.hpp"

namespace platform::declarative::test {
namespace {

const std::string scissors = "\xF4\x80\x89\x88"; // U+100248

// The covered pixels of `image` in the columns [from, to): the coverage of those whose
// strongest channel is `channel` (0 red, 1 green, 2 blue) by a clear margin, and how many are
// covered in another colour.
struct Coverage {
    double inColour = 0;
    int offColour = 0;
};
Coverage coverageIn(const graphics::Image& image, int from, int to, int channel) {
    Coverage out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) {
            auto p = image.pixel(x, y);
            if (p.a < 40) {
                continue;
            }
            const int values[3] = {p.r, p.g, p.b};
            bool strongest = true;
            for (int c = 0; c < 3; ++c) {
                strongest = strongest && (c == channel || values[channel] > values[c] + p.a / 4);
            }
            if (strongest) {
                out.inColour += p.a / 255.0;
            } else {
                ++out.offColour;
            }
        }
    }
    return out;
}

double alphaSum(const graphics::Image& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.pixel(x, y).a / 255.0;
        }
    }
    return sum;
}

TEST(DeclarativeInlineSymbols, EveryCodePointOfTheTableNamesASymbolTheTableDraws) {
    ASSERT_FALSE(symbols::inlineCodePoints().empty());
    for (const auto& [codePoint, name] : symbols::inlineCodePoints()) {
        SCOPED_TRACE(name);
        EXPECT_GE(codePoint, 0xF0000u) << "a private-use code point of the supplementary planes";
        EXPECT_TRUE(symbols::file(name));
        EXPECT_EQ(symbols::inlineSymbolName(codePoint), name);
    }
    EXPECT_EQ(symbols::inlineSymbolName(U'\U00100249'), std::nullopt);
    EXPECT_EQ(symbols::inlineSymbolName(U'A'), std::nullopt);
}

TEST(DeclarativeInlineSymbols, TheCodePointDrawsAsItsSymbolInTheRunsColourAndSize) {
    TextStyle style;
    style.font = Font::system(20);
    // The symbol's advance is its side, the font's size.
    const double plain = measureText(Text("AB"), style, std::nullopt).width;
    const double with = measureText(Text("A" + scissors + "B"), style, std::nullopt).width;
    EXPECT_NEAR(with - plain, symbolSide(20, ImageScale::medium), 1.0);
    // Its lines and its accessibility keep the code point.
    EXPECT_EQ(textLines(Text("A" + scissors + "B"), style, std::nullopt),
              std::vector<std::string>{"A" + scissors + "B"});

    struct Case {
        const char* name;
        bool ownColour; // the run's colour rather than the foreground in force
        int channel;
    };
    for (const auto& c : {Case{"foreground colour", false, 0}, Case{"the run's colour", true, 2}}) {
        SCOPED_TRACE(c.name);
        Text text = Text("A") + (c.ownColour ? Text(scissors).foregroundColor(Color(graphics::Color::sRGB(0, 0, 1))) : Text(scissors)) +
                    Text("B");
        auto image = render(AnyView(text)
                                .font(Font::system(20))
                                .foregroundColor(Color(graphics::Color::sRGB(1, 0, 0)))
                                .frame(FlexibleFrame{.maxWidth = infinity,
                                                     .maxHeight = infinity,
                                                     .alignment = Alignment::topLeading()}),
                            {120, 30});
        // The symbol's slot: after "A", as wide as the symbol.
        const double a = measureText(Text("A"), style, std::nullopt).width;
        const int from = int(std::ceil(a * kScale)) + 1, to = int((a + 20) * kScale) - 1;
        auto slot = coverageIn(image, from, to, c.channel);
        auto alone = symbols::render("scissors", int(20 * kScale), graphics::Color::black());
        ASSERT_TRUE(alone);
        // The slot holds the symbol (its coverage, within the antialiasing of its edges), in the
        // colour asked for and nothing else: no box of a missing glyph.
        EXPECT_NEAR(slot.inColour, alphaSum(*alone), alphaSum(*alone) * 0.15);
        EXPECT_LT(slot.offColour, 8);
    }
}

TEST(DeclarativeInlineSymbols, ACodePointTheTableLacksStaysACharacter) {
    TextStyle style;
    style.font = Font::system(20);
    const std::string unknown = "\xF4\x80\x89\x89"; // U+100249
    auto lines = textLines(Text("A" + unknown + "B"), style, std::nullopt);
    EXPECT_EQ(lines, std::vector<std::string>{"A" + unknown + "B"});
}

TEST(DeclarativeInlineSymbols, ASymbolInAWrappedTextDrawsOnItsLine) {
    // The hint of the editor's settings: the scissors on the second of its lines.
    const std::string hint = "Lowering the quality will reduce the file size. If your video is very long, consider using "
                             "the Trim " + scissors + " tool to shorten it.";
    auto image = render(AnyView(Text(hint))
                            .font(Font::system(11))
                            .foregroundColor(Color(graphics::Color::sRGB(0, 0.6, 0)))
                            .frame(FlexibleFrame{.maxWidth = infinity,
                                                 .maxHeight = infinity,
                                                 .alignment = Alignment::topLeading()}),
                        {300, 60});
    auto all = coverageIn(image, 0, image.width(), 1);
    auto withoutSymbol = coverageIn(render(AnyView(Text(hint.substr(0, hint.find(scissors)) + "  " +
                                                        hint.substr(hint.find(scissors) + scissors.size())))
                                               .font(Font::system(11))
                                               .foregroundColor(Color(graphics::Color::sRGB(0, 0.6, 0)))
                                               .frame(FlexibleFrame{.maxWidth = infinity,
                                                                    .maxHeight = infinity,
                                                                    .alignment = Alignment::topLeading()}),
                                           {300, 60}),
                                    0, image.width(), 1);
    auto alone = symbols::render("scissors", int(11 * kScale), graphics::Color::black());
    ASSERT_TRUE(alone);
    EXPECT_NEAR(all.inColour - withoutSymbol.inColour, alphaSum(*alone), alphaSum(*alone) * 0.35);
}

} // namespace
} // namespace platform::declarative::test
