// Text: measured in Inter as Qt's font metrics measure it, cut to line limits with an ellipsis,
// runs with their own style, and localised through the installed lookup with its arguments.

#include "TestSupport.hpp"

#include "Platform/declarative/QtFont.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Renderer.hpp"

#include <QFontMetricsF>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace platform::declarative::test {
namespace {

TextStyle styleOf(Font font, std::optional<int> lineLimit = std::nullopt,
                  TruncationMode mode = TruncationMode::tail) {
    TextStyle style;
    style.font = font;
    style.lineLimit = lineLimit;
    style.truncation = mode;
    return style;
}

TEST(DeclarativeText, SizesInInterMatchTheFontMetrics) {
    ASSERT_EQ(systemFontFamily(FontDesign::standard), "Inter") << "fonts-inter is not installed";
    const std::string sample = "Aurora over the fjord, 1 234 wallpapers";
    for (double size : {11.0, 13.0, 17.0, 26.0}) {
        for (int weight : {FontWeight::light, FontWeight::regular, FontWeight::semibold, FontWeight::black}) {
            QFont font = qtFont(Font::system(size, weight));
            EXPECT_EQ(font.family(), "Inter");
            QFontMetricsF metrics(font);
            auto measured = measureText(Text(sample), styleOf(Font::system(size, weight)), std::nullopt);
            EXPECT_EQ(measured.width, std::ceil(metrics.horizontalAdvance(QString::fromStdString(sample))))
                << size << " " << weight;
            EXPECT_EQ(measured.height, std::ceil(metrics.height())) << size << " " << weight;
        }
    }
    // Heavier is wider, and the monospaced design gives every character one advance.
    auto width = [&](const Font& f) { return measureText(Text(sample), styleOf(f), std::nullopt).width; };
    EXPECT_LT(width(Font::system(13, FontWeight::ultraLight)), width(Font::system(13, FontWeight::black)));
    QFontMetricsF mono(qtFont(Font::system(13).monospaced()));
    EXPECT_EQ(mono.horizontalAdvance("iiii"), mono.horizontalAdvance("WWWW"));
}

TEST(DeclarativeText, MonospacedDigitsTakeTheWidestDigitsAdvanceAndLeaveOtherCharacters) {
    for (int weight : {FontWeight::regular, FontWeight::bold}) {
        SCOPED_TRACE(weight);
        Font font = Font::system(40, weight);
        QFontMetricsF metrics(qtFont(font));
        double cell = 0;
        for (char d = '0'; d <= '9'; ++d) {
            cell = std::max(cell, metrics.horizontalAdvance(QChar(d)));
        }
        auto width = [&](const Text& text, Font f) {
            return measureText(text, styleOf(f), std::nullopt).width;
        };
        // Proportional digits differ widely at this size; monospaced ones are one cell each.
        ASSERT_GT(width(Text("8888888888"), font) - width(Text("1111111111"), font), 20);
        for (const char* digits : {"1111111111", "8888888888", "0123456789", "7410852963"}) {
            EXPECT_EQ(width(Text(digits), font.monospacedDigit()), std::ceil(10 * cell)) << digits;
            EXPECT_EQ(width(Text(digits).monospacedDigit(), font), std::ceil(10 * cell)) << digits;
        }
        // Between other characters: times and speeds line up whatever their digits.
        for (auto [a, b] : {std::pair{"1:11", "8:08"}, std::pair{"1.1×", "9.5×"},
                            std::pair{"Take 1 of 11", "Take 8 of 40"}}) {
            EXPECT_EQ(width(Text(a), font.monospacedDigit()), width(Text(b), font.monospacedDigit()))
                << a << " " << b;
        }
        // Without digits nothing changes, nor does the ellipsis of a cut.
        for (const char* plain : {"Aurora × fjord", "wallpapers…"}) {
            EXPECT_EQ(width(Text(plain), font.monospacedDigit()), width(Text(plain), font)) << plain;
        }
        double ellipsis = metrics.horizontalAdvance(QChar(0x2026));
        auto cut = textLines(Text("12345678901234567890").monospacedDigit(), styleOf(font, 1),
                             5 * cell + ellipsis + 0.5);
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0], "12345…");
    }
    // The view modifier sets it for every text inside, laid out in frames of equal width.
    auto hosting =
        host(monospacedDigit(VStack({Text("111"), Text("888")})).font(Font::system(30)), {200, 100});
    auto f = frames(*hosting);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].size.width, f[1].size.width);
}

TEST(DeclarativeText, LineLimitsCutWithAnEllipsisWhereTheModeSays) {
    const Text text("The quick brown fox jumps over the lazy dog near the river bank");
    const double width = 120;
    auto font = Font::system(13);
    struct Case {
        std::optional<int> limit;
        TruncationMode mode;
        std::size_t lines;
        const char* check; // "tail", "head", "middle" or "whole"
    };
    const Case cases[] = {
        {1, TruncationMode::tail, 1, "tail"},
        {1, TruncationMode::head, 1, "head"},
        {1, TruncationMode::middle, 1, "middle"},
        {2, TruncationMode::tail, 2, "tail"},
        {std::nullopt, TruncationMode::tail, 0, "whole"},
    };
    const std::string dots = "\u2026";
    for (const auto& c : cases) {
        auto style = styleOf(font, c.limit, c.mode);
        auto lines = textLines(text, style, width);
        auto size = measureText(text, style, width);
        EXPECT_LE(size.width, width);
        std::string joined;
        for (const auto& l : lines) {
            joined += l;
        }
        std::string what = c.check;
        if (what == "whole") {
            EXPECT_GT(lines.size(), 2u);
            EXPECT_EQ(joined.find(dots), std::string::npos);
            continue;
        }
        ASSERT_EQ(lines.size(), c.lines) << what;
        const auto& last = lines.back();
        if (what == "tail") {
            EXPECT_EQ(last.substr(last.size() - dots.size()), dots) << last;
            EXPECT_EQ(joined.rfind("The quick", 0), 0u);
        } else if (what == "head") {
            EXPECT_EQ(last.rfind(dots, 0), 0u) << last;
            EXPECT_NE(last.find("bank"), std::string::npos);
        } else {
            auto at = last.find(dots);
            ASSERT_NE(at, std::string::npos) << last;
            EXPECT_GT(at, 0u);
            EXPECT_LT(at + dots.size(), last.size());
        }
        QFontMetricsF metrics(qtFont(font));
        EXPECT_EQ(size.height, std::ceil(metrics.height() * double(c.lines))) << what;
    }
    // A text that fits keeps its words whole.
    EXPECT_EQ(textLines(Text("Short"), styleOf(font, 1), width), (std::vector<std::string>{"Short"}));
}

TEST(DeclarativeText, EmphasisedRunsKeepTheirOwnStyle) {
    auto style = styleOf(Font::system(15));
    Text plain("Search wallpapers");
    Text emphasised = Text("Search ") + Text("wall").bold() + Text("papers");
    Text allBold = Text("Search wallpapers").bold();
    EXPECT_EQ(emphasised.string(), "Search wallpapers");
    double a = measureText(plain, style, std::nullopt).width;
    double b = measureText(emphasised, style, std::nullopt).width;
    double c = measureText(allBold, style, std::nullopt).width;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // Drawn: the emphasised run in its own colour, the rest in the environment's.
    auto red = graphics::Color::sRGB(1, 0, 0);
    auto hosting = host(AnyView((Text("aaaa ") + Text("bbbb").foregroundColor(Color(red)))
                                    .environment<ForegroundColorKey>(Color::black())),
                        {120, 30});
    auto image = ui::Renderer::renderToImage(*hosting, 2);
    int redPixels = 0, blackPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            auto p = image.pixel(x, y);
            if (p.a > 200 && p.r > 200 && p.g < 60) {
                ++redPixels;
            } else if (p.a > 200 && p.r < 60 && p.g < 60 && p.b < 60) {
                ++blackPixels;
            }
        }
    }
    EXPECT_GT(redPixels, 20);
    EXPECT_GT(blackPixels, 20);
}

TEST(DeclarativeLocalization, FormatsArgumentsWithoutTheCLocale) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {"%@, %lld wallpapers", {std::string("Forests"), std::int64_t(12)}, "Forests, 12 wallpapers"},
        {"%2$@ – %1$@", {std::string("one"), std::string("two")}, "two – one"},
        {"%d%% done", {std::int64_t(40)}, "40% done"},
        {"%.1f fps", {1.5}, "1.5 fps"},
        {"%.2f", {std::int64_t(3)}, "3.00"},
        {"%@ and %@", {std::string("only")}, "only and %@"},
        {"plain", {}, "plain"},
        {"%lld", {std::int64_t(-9000000000)}, "-9000000000"},
        {"%k stays", {std::int64_t(1)}, "%k stays"},
    };
    // A German C locale prints "1,5" through printf; the formatter never asks it. Where the
    // system has no German locale one is compiled into the test's folder.
    foundation::TemporaryDirectory locales{"locales"};
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    if (!german && std::filesystem::exists("/usr/bin/localedef")) {
        std::string command = "/usr/bin/localedef -i de_DE -f UTF-8 '" +
                              (locales.path() / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            ::setenv("LOCPATH", locales.path().c_str(), 1);
            german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        }
    }
    if (german) {
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 1.5);
        EXPECT_STREQ(printed, "1,5"); // the locale is in force
    }
    for (const auto& c : cases) {
        EXPECT_EQ(formatLocalized(c.format, c.arguments), c.expected) << c.format;
    }
    std::setlocale(LC_ALL, saved.c_str());
    ::unsetenv("LOCPATH");
    if (!german) {
        GTEST_SKIP() << "no German locale could be made; the formatter ran under " << saved;
    }
}

} // namespace
} // namespace platform::declarative::test
