// Line breaks inside a text: "\n", "\r\n", "\r" and U+2028 break a line, U+2029 a paragraph; the
// line limit, the alignment and the line spacing count every line. Checked as the lines and the
// size a text reports and as the ink each line leaves in a drawn picture; two pictures against
// golden PNGs. Also how few layouts a truncated text costs.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/declarative/TextLayout.hpp"

#include <algorithm>

namespace platform::declarative::test {
namespace {

const Font kFont = Font::system(13);

TextStyle styled(std::optional<int> limit = std::nullopt, TextAlignment alignment = TextAlignment::leading,
                 double spacing = 0) {
    TextStyle style;
    style.font = kFont;
    style.lineLimit = limit;
    style.alignment = alignment;
    style.lineSpacing = spacing;
    return style;
}

double oneLineWidth(const std::string& s) {
    return measureText(Text(s), styled(), std::nullopt).width;
}

/// Where ink lies in a band of rows (points), as [left, right] in points; none when empty.
std::optional<std::pair<double, double>> inkIn(const graphics::Image& image, double top, double bottom) {
    int left = image.width(), right = -1;
    for (int y = int(top * kScale); y < int(bottom * kScale) && y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y).a > 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return std::pair{left / kScale, (right + 1) / kScale};
}

TEST(DeclarativeTextLineBreaks, BreakLinesAndParagraphsCountingEveryLine) {
    const std::string ls = "\u2028", ps = "\u2029", dots = "\u2026";
    struct Case {
        const char* name;
        Text text;
        std::vector<std::string> lines; // as shown, the ellipsis included
        std::optional<int> limit = std::nullopt;
        TextAlignment alignment = TextAlignment::leading;
        double spacing = 0;
    };
    const std::string wide = "a wide first line", narrow = "short";
    const Case cases[] = {
        {"newline", Text(wide + "\n" + narrow), {wide, narrow}},
        {"carriage return and newline", Text(wide + "\r\n" + narrow), {wide, narrow}},
        {"across two runs", Text(wide + "\r") + Text("\n" + narrow), {wide, narrow}},
        {"line separator", Text(wide + ls + narrow), {wide, narrow}},
        {"paragraph separator", Text(wide + ps + narrow), {wide, narrow}},
        {"trailing newline", Text(wide + "\n"), {wide, ""}},
        {"empty line between", Text(wide + "\n\n" + narrow), {wide, "", narrow}},
        {"limit of 2 over three lines",
         Text(wide + "\n" + narrow + "\nthird line"),
         {wide, narrow + dots},
         2},
        {"limit over a trailing newline", Text(wide + "\n"), {wide}, 1},
        {"centred", Text(wide + "\n" + narrow), {wide, narrow}, std::nullopt, TextAlignment::center},
        {"trailing",
         Text(narrow + ps + wide + "\n" + narrow),
         {narrow, wide, narrow},
         std::nullopt,
         TextAlignment::trailing},
        {"line spacing",
         Text(wide + "\n" + narrow + ls + "third"),
         {wide, narrow, "third"},
         std::nullopt,
         TextAlignment::leading,
         6},
    };
    const double lineHeight = measureText(Text("A"), styled(), std::nullopt).height;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = styled(c.limit, c.alignment, c.spacing);
        EXPECT_EQ(textLines(c.text, style, std::nullopt), c.lines);
        // The size fits every line: the widest one, each line's height and the spacing between.
        double widest = 0;
        for (const auto& line : c.lines) {
            widest = std::max(widest, line.empty() ? 0.0 : oneLineWidth(line));
        }
        const double n = double(c.lines.size());
        auto size = measureText(c.text, style, std::nullopt);
        EXPECT_EQ(size, (Size{widest, n * lineHeight + (n - 1) * c.spacing}));

        // Drawn: each line's ink in its own band, placed by the alignment in the text's frame.
        AnyView view = AnyView(c.text)
                           .font(kFont)
                           .lineLimit(c.limit)
                           .multilineTextAlignment(c.alignment)
                           .lineSpacing(c.spacing)
                           .environment<ForegroundColorKey>(Color::black());
        auto hosting = host(view, {200, 100});
        ASSERT_EQ(hosting->subviews().size(), 1u);
        auto frame = hosting->subviews()[0]->frame();
        EXPECT_EQ(frame.size, size);
        auto image = ui::Renderer::renderToImage(*hosting, kScale);
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            SCOPED_TRACE(i);
            double top = frame.origin.y + double(i) * (lineHeight + c.spacing);
            auto ink = inkIn(image, top, top + lineHeight);
            ASSERT_EQ(ink.has_value(), !c.lines[i].empty());
            if (!ink) {
                continue;
            }
            // The glyphs' side bearings keep ink within a point or so of the line's advance.
            double width = oneLineWidth(c.lines[i]);
            double left = frame.origin.x;
            if (c.alignment == TextAlignment::center) {
                left += (frame.size.width - width) / 2;
            } else if (c.alignment == TextAlignment::trailing) {
                left += frame.size.width - width;
            }
            EXPECT_NEAR(ink->first, left, 1.5);
            EXPECT_NEAR(ink->second, left + width, 1.5);
        }
        // Nothing is drawn below the last line.
        EXPECT_FALSE(inkIn(image, frame.maxY(), 100).has_value());
    }
}

TEST(DeclarativeTextLineBreaks, ALimitedTextWrapsThenCutsItsLastLineAtTheTail) {
    // Wrapped lines and hard breaks count alike; the last line takes the rest of its own line
    // of text and is cut there, however much follows.
    auto style = styled(3);
    auto lines = textLines(Text("Aurora over the fjord at night\nseen from the ferry\nand more"), style, 120);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + " " + lines[1], "Aurora over the fjord at night");
    EXPECT_EQ(lines[2], "seen from the fer\u2026");
    EXPECT_LE(measureText(Text(lines[2]), styled(), std::nullopt).width, 120);
    // Head truncation applies only to a text shown as one line; before more lines it is a tail cut.
    style = styled(1);
    style.truncation = TruncationMode::head;
    EXPECT_EQ(textLines(Text("one\ntwo"), style, std::nullopt), (std::vector<std::string>{"one\u2026"}));
    EXPECT_EQ(textLines(Text("a long title that is cut"), style, 80).at(0).rfind("\u2026", 0), 0u);
}

TEST(DeclarativeTextLineBreaks, Pictures) {
    auto draw = [](Text text, TextAlignment alignment, std::optional<int> limit, double spacing) {
        return AnyView(text)
            .font(Font::system(13))
            .lineLimit(limit)
            .multilineTextAlignment(alignment)
            .lineSpacing(spacing)
            .environment<ForegroundColorKey>(Color::black())
            .padding(6)
            .background(Color::white());
    };
    expectMatchesGolden(render(draw(Text("Collections\nof the north\u2028") + Text("Aurora").bold(),
                                    TextAlignment::center, std::nullopt, 4),
                               {120, 70}),
                        "text-line-breaks-centred");
    expectMatchesGolden(
        render(draw(Text("First line\r\nsecond line\nthird line"), TextAlignment::trailing, 2, 0), {120, 50}),
        "text-line-limit-trailing");
}

TEST(DeclarativeTextLineBreaks, AMountedTruncatedTitleIsLaidOutTwiceAtMost) {
    // A card's caption: the title cut to one line, beside a spacer that makes the stack ask for
    // its sizes under several proposals, then drawn.
    auto title = [] {
        return AnyView(VStack(HorizontalAlignment::leading, 4,
                              {HStack({Text("A very long wallpaper title that never fits").lineLimit(1),
                                       Spacer()})}))
            .font(Font::system(14, 500))
            .frame(140, 40);
    };
    auto before = textLayoutsMade();
    auto hosting = host(title(), {140, 40});
    auto image = ui::Renderer::renderToImage(*hosting, kScale);
    EXPECT_LE(textLayoutsMade() - before, 2u);
    ASSERT_TRUE(inkIn(image, 0, 40).has_value());

    // Drawing again and laying out again with nothing changed makes none.
    before = textLayoutsMade();
    hosting->setFrame(Rect(0, 0, 141, 40));
    hosting->updateNow();
    ui::Renderer::renderToImage(*hosting, kScale);
    EXPECT_EQ(textLayoutsMade() - before, 0u);
}

TEST(DeclarativeTextLineBreaks, TextsAliveWithTheSameRunsShareOneLayoutButNotAnotherColour) {
    const auto red = graphics::Color::sRGB(1, 0, 0);
    std::vector<AnyView> rows(12, AnyView(Text("Nature · 4K · loop")));
    rows.push_back(AnyView(Text("Nature · 4K · loop").foregroundColor(Color(red))));
    auto before = textLayoutsMade();
    auto hosting = host(AnyView(VStack(HorizontalAlignment::leading, 0, rows))
                            .font(kFont)
                            .environment<ForegroundColorKey>(Color::black()),
                        {160, 240});
    EXPECT_EQ(textLayoutsMade() - before, 2u);
    // Each drawn as its own runs say: only the last row is red.
    auto image = ui::Renderer::renderToImage(*hosting, kScale);
    auto f = frames(*hosting);
    ASSERT_EQ(f.size(), rows.size());
    auto redIn = [&](const Rect& r) {
        int n = 0;
        for (int y = int(r.origin.y * kScale); y < int(r.maxY() * kScale); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                auto p = image.pixel(x, y);
                n += p.a > 200 && p.r > 200 && p.g < 60;
            }
        }
        return n;
    };
    EXPECT_EQ(redIn(f[0]), 0);
    EXPECT_EQ(redIn(f[11]), 0);
    EXPECT_GT(redIn(f[12]), 20);
}

// A title whose card left and came back (a grid's card searched out and in again) finds its
// shaped layout kept: none is made for it, and it is drawn with the same ink as the first time.
// A text not shown before is laid out as ever, and the kept layouts are at most a fixed number.
TEST(DeclarativeTextLineBreaks, ATextComingBackFindsItsLayoutKeptAndDrawsTheSame) {
    auto card = [](const std::string& title) {
        return AnyView(HStack({Text(title).lineLimit(1), Spacer()})).font(Font::system(12, 500)).frame(120, 20);
    };
    const std::string title = "A title that comes back after its card went away";
    auto before = textLayoutsMade();
    graphics::Image first;
    {
        auto hosting = host(card(title), {120, 20});
        first = ui::Renderer::renderToImage(*hosting, kScale);
    }
    ASSERT_GE(textLayoutsMade() - before, 1u);
    before = textLayoutsMade();
    auto hosting = host(card(title), {120, 20});
    const auto again = ui::Renderer::renderToImage(*hosting, kScale);
    EXPECT_EQ(textLayoutsMade() - before, 0u) << "the title shaped again";
    ASSERT_EQ(first.width(), again.width());
    ASSERT_EQ(first.height(), again.height());
    int differing = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            differing += first.pixel(x, y) == again.pixel(x, y) ? 0 : 1;
    EXPECT_EQ(differing, 0);

    before = textLayoutsMade();
    auto other = host(card("Another title, never shown"), {120, 20});
    ui::Renderer::renderToImage(*other, kScale);
    EXPECT_GE(textLayoutsMade() - before, 1u);
    // Many more texts than are kept: the oldest go.
    for (std::size_t i = 0; i < detail::TextLayout::recentLayoutsKept + 8; ++i)
        host(card("Title " + std::to_string(i)), {120, 20});
    EXPECT_EQ(detail::TextLayout::recentLayoutsHeld(), detail::TextLayout::recentLayoutsKept);
    before = textLayoutsMade();
    host(card("Title 0"), {120, 20});
    EXPECT_GE(textLayoutsMade() - before, 1u) << "the oldest of the texts was kept past the limit";
}

} // namespace
} // namespace platform::declarative::test
