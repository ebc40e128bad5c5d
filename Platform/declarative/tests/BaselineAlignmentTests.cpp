// Rows aligned on their texts' first or last baselines: texts of different sizes share one
// baseline, a multi-line text gives its first or last line's, a view without text lines up its
// top or bottom edge, and a nested stack (or a padded text) gives its own.

#include "TestSupport.hpp"

#include "Platform/declarative/QtFont.hpp"

#include <QFontMetricsF>
#include <QTextLayout>

namespace platform::declarative::test {
namespace {

double ascent(const Font& font) {
    return QFontMetricsF(qtFont(font)).ascent();
}
double lineHeight(const Font& font) {
    return QFontMetricsF(qtFont(font)).height();
}

// The second line's baseline as Qt lays the two lines out.
double secondBaseline(const Font& font, const QString& s) {
    QTextLayout layout(QString(s).replace('\n', QChar::LineSeparator), qtFont(font));
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return layout.lineAt(1).y() + layout.lineAt(1).ascent();
}

AnyView text(const char* s, const Font& font) {
    return AnyView(Text(s)).font(font);
}

const Font big = Font::system(34, FontWeight::bold);
const Font small = Font::system(15, FontWeight::medium);
const Font mid = Font::system(22);

TEST(DeclarativeBaselines, RowsLineUpTheirTextsBaselines) {
    struct Case {
        const char* name;
        VerticalAlignment alignment;
        std::vector<AnyView> children;
        // Each child's baseline (or edge) below its own top; all should sit at one height.
        std::vector<double> lines;
        double rowHeight;
    };
    const double twoLines = secondBaseline(small, "one\ntwo");
    const Case cases[] = {
        {"last baselines of two sizes", VerticalAlignment::lastTextBaseline,
         {text("Discover", big), text("Find a new favorite.", small)},
         {ascent(big), ascent(small)},
         lineHeight(big)},
        {"first baselines of two sizes", VerticalAlignment::firstTextBaseline,
         {text("Discover", big), text("Find", small)},
         {ascent(big), ascent(small)},
         lineHeight(big)},
        {"a two-line text's last line", VerticalAlignment::lastTextBaseline,
         {text("one\ntwo", small), text("beside", mid)},
         {twoLines, ascent(mid)},
         std::max(twoLines, ascent(mid)) + std::max(lineHeight(small) - ascent(small), lineHeight(mid) - ascent(mid))},
        {"a two-line text's first line", VerticalAlignment::firstTextBaseline,
         {text("one\ntwo", small), text("beside", mid)},
         {ascent(small), ascent(mid)},
         ascent(mid) + std::max(2 * lineHeight(small) - ascent(small), lineHeight(mid) - ascent(mid))},
        {"an image's bottom edge on the last baseline", VerticalAlignment::lastTextBaseline,
         {box(20, 20), text("label", mid)},
         {20, ascent(mid)},
         std::max(20.0, ascent(mid)) + lineHeight(mid) - ascent(mid)},
        {"an image's top edge on the first baseline", VerticalAlignment::firstTextBaseline,
         {box(20, 50), text("label", mid)},
         {0, ascent(mid)},
         ascent(mid) + 50},
        {"a padded text's baseline moves with it", VerticalAlignment::lastTextBaseline,
         {AnyView(text("pad", mid)).padding(edgeTop, 10), text("x", big)},
         {ascent(mid), ascent(big)}, // the text itself is drawn 10 lower
         lineHeight(big)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto hosting = host(AnyView(HStack(c.alignment, 6, c.children)).fixedSize(), {600, 300});
        auto drawn = frames(*hosting);
        ASSERT_EQ(drawn.size(), c.lines.size());
        const double line = drawn[0].origin.y + c.lines[0];
        for (std::size_t i = 1; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].origin.y + c.lines[i], line, 0.5) << "child " << i;
        }
        double top = drawn[0].origin.y, bottom = drawn[0].maxY();
        for (const auto& f : drawn) {
            top = std::min(top, f.origin.y);
            bottom = std::max(bottom, f.maxY());
        }
        EXPECT_NEAR(bottom - top, std::ceil(c.rowHeight), 1.0) << "the row spans its children";
    }
}

TEST(DeclarativeBaselines, NestedStacksGiveTheirOwnBaselines) {
    // The title block of a page: a column of a title and its subtitle, a spacer and a round
    // button; the button's bottom sits on the subtitle's baseline, the title above it.
    auto column = AnyView(VStack(HorizontalAlignment::leading, 4, {text("Discover", big), text("Find a new favorite.", small)}));
    auto hosting = host(AnyView(HStack(VerticalAlignment::lastTextBaseline, std::nullopt,
                                       {column, AnyView(Spacer()), box(34, 34)})),
                        {400, 200});
    auto drawn = frames(*hosting);
    ASSERT_EQ(drawn.size(), 3u);
    const double subtitleBaseline = drawn[1].origin.y + ascent(small);
    EXPECT_NEAR(drawn[2].maxY(), subtitleBaseline, 0.5);
    EXPECT_LT(drawn[0].maxY(), drawn[1].origin.y);
    EXPECT_NEAR(drawn[2].maxX(), 400, 0.5);

    // On first baselines the column gives its title's, and a row inside a row gives the
    // highest of its children's.
    auto inner = AnyView(HStack(VerticalAlignment::lastTextBaseline, 4, {text("12", big), text("pts", small)}));
    hosting = host(AnyView(HStack(VerticalAlignment::firstTextBaseline, 8, {column, inner, box(10, 10)})).fixedSize(),
                   {600, 200});
    drawn = frames(*hosting);
    ASSERT_EQ(drawn.size(), 5u);
    const double titleBaseline = drawn[0].origin.y + ascent(big);
    EXPECT_NEAR(drawn[2].origin.y + ascent(big), titleBaseline, 0.5); // "12"
    EXPECT_NEAR(drawn[3].origin.y + ascent(small), titleBaseline, 0.5); // "pts", on the same line inside
    EXPECT_NEAR(drawn[4].origin.y, titleBaseline, 0.5);                 // the box's top
}

TEST(DeclarativeBaselines, TitleRowPicture) {
    auto button = AnyView(Color::gray().frame(34, 34)).clipShape(Circle());
    auto column = AnyView(VStack(HorizontalAlignment::leading, 4,
                                 {text("Discover", big).foregroundColor(Color::black()),
                                  text("Find a new favorite.", small).foregroundColor(Color::gray())}));
    auto row = AnyView(HStack(VerticalAlignment::lastTextBaseline, std::nullopt, {column, AnyView(Spacer()), button}))
                   .padding(8)
                   .background(Color::white());
    expectMatchesGolden(render(row, {360, 80}), "last-baseline-row");
}

} // namespace
} // namespace platform::declarative::test
