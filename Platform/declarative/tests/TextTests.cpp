// Text: measured in Inter as Qt's font metrics measure it, cut to line limits with an ellipsis,
// runs with their own style, and localised through the installed lookup with its arguments.

#include "TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/declarative/QtFont.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/LeafPictures.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/RendererCounters.hpp"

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

TEST(DeclarativeText, AMinimumScaleFactorShrinksToFitBeforeTheLinesAreCut) {
    const Text title("Technology and Science");
    const auto font = Font::system(13, FontWeight::semibold);
    const double ideal = measureText(title, styleOf(font, 1), std::nullopt).width;
    const std::string dots = "\u2026";
    struct Case {
        const char* name;
        double width;        // as a share of the ideal width
        double factor;
        std::optional<int> limit;
        double scale;        // expected; 0: the width's share itself
        bool cut;
    };
    const Case cases[] = {
        {"fits: full size", 1.0, 0.78, 1, 1, false},
        {"a little too narrow: shrinks by as much", 0.9, 0.78, 1, 0, false},
        {"just above the factor", 0.8, 0.78, 1, 0, false},
        {"below the factor: the factor, then cut", 0.6, 0.78, 1, 0.78, true},
        {"no factor: cut at full size", 0.9, 1, 1, 1, true},
        {"factor 0.5 reaches further", 0.6, 0.5, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = styleOf(font, c.limit);
        style.minimumScaleFactor = c.factor;
        const double width = std::floor(ideal * c.width);
        const double scale = textScale(title, style, width);
        const double expected = c.scale > 0 ? c.scale : width / ideal;
        // The ideal width is measured in whole points: the scale is good to one point in it.
        EXPECT_NEAR(scale, expected, expected / ideal + 1e-3);
        const auto size = measureText(title, style, width);
        EXPECT_LE(size.width, width);
        // Shrunk, it is as tall as its scaled line.
        const double lineHeight = measureText(title, styleOf(font, 1), std::nullopt).height;
        EXPECT_NEAR(size.height, std::ceil(lineHeight * scale - 1e-9), 1.0);
        // The lines shown at that scale are those of width / scale.
        const auto lines = textLines(title, styleOf(font, 1), width / scale);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].find(dots) != std::string::npos, c.cut) << lines[0];
    }
    // Two lines: the text shrinks until its words fit in two lines of the width.
    const Text sentence("Marivolt will curate your favorite styles in the Discover tab");
    auto twoLines = styleOf(Font::system(15), 2);
    const double wide = measureText(sentence, twoLines, std::nullopt).width;
    twoLines.minimumScaleFactor = 0.5;
    const double width = std::floor(wide * 0.45);
    const double scale = textScale(sentence, twoLines, width);
    EXPECT_LT(scale, 1);
    EXPECT_GT(scale, 0.5);
    auto plain = styleOf(Font::system(15), 2);
    for (const auto& line : textLines(sentence, plain, width / scale)) {
        EXPECT_EQ(line.find(dots), std::string::npos) << line;
    }
    // A little larger would not fit.
    bool cutAbove = false;
    for (const auto& line : textLines(sentence, plain, width / std::min(1.0, scale + 0.01))) {
        cutAbove = cutAbove || line.find(dots) != std::string::npos;
    }
    EXPECT_TRUE(cutAbove);
    // Unbounded, and with no factor, nothing shrinks.
    EXPECT_EQ(textScale(sentence, twoLines, std::nullopt), 1);
}

TEST(DeclarativeText, AShrunkTextIsDrawnSmallerInItsFrame) {
    // The modifier reaches the text in a hosting view: its frame and its ink both shrink.
    auto drawn = [](AnyView content) {
        auto hosting = host(content.frame(FlexibleFrame{.maxWidth = 80, .alignment = Alignment::leading()}),
                            {200, 40});
        auto image = ui::Renderer::renderToImage(*hosting, 1);
        int right = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y).a > 60) {
                    right = std::max(right, x);
                }
            }
        }
        const auto frame = hosting->subviews().at(0)->frame();
        return std::pair{frame.size, right - int(frame.origin.x)}; // the ink's end in the text's frame
    };
    auto text = [] {
        return AnyView(Text("Technology!")).font(Font::system(15, FontWeight::semibold)).lineLimit(1)
            .foregroundColor(Color::black());
    };
    const double ideal = measureText(Text("Technology!"), styleOf(Font::system(15, FontWeight::semibold), 1),
                                     std::nullopt).width;
    ASSERT_GT(ideal, 80) << "the sample must be too wide for the frame";
    ASSERT_LT(ideal * 0.78, 80);
    auto [cutSize, cutRight] = drawn(text());
    auto [shrunkSize, shrunkRight] = drawn(minimumScaleFactor(text(), 0.78));
    EXPECT_LE(shrunkSize.width, 80);
    EXPECT_LT(shrunkSize.height, cutSize.height);
    // Both reach the frame's end: the cut one with its ellipsis, the shrunk one whole.
    EXPECT_GT(cutRight, 70);
    EXPECT_GT(shrunkRight, 70);
    EXPECT_LE(shrunkRight, 81);
}

// Captions as a grid shows them: a column of titles, one of them twice, in frames of their own
// width. Drawn again by new views (a search bringing the same cards back), each title's raster is
// the picture the first drawing left, byte for byte what drawing it gives; a title in another
// colour, cut short by a narrower frame or drawn at another scale is drawn anew and matches its
// own drawing, and the twice-shown title is drawn once.
TEST(DeclarativeText, ACaptionDrawnBeforeIsTakenFromItsPictureWithTheSameBytes) {
    struct Caption {
        std::string text;
        Color colour;
        double width;
    };
    auto column = [](const std::vector<Caption>& captions) {
        std::vector<AnyView> rows;
        for (const auto& c : captions) {
            rows.push_back(AnyView(Text(c.text))
                               .font(Font::system(12, FontWeight::medium))
                               .lineLimit(1)
                               .foregroundColor(c.colour)
                               .frame(c.width, 16));
        }
        return AnyView(VStack(HorizontalAlignment::leading, 2, std::move(rows)));
    };
    auto draw = [&](const std::vector<Caption>& captions, double scale) {
        auto hosting = host(column(captions), {200, 160});
        return ui::Renderer::renderToImage(*hosting, scale);
    };
    auto drawnFresh = [&](const std::vector<Caption>& captions, double scale) {
        ui::detail::dropKeptLeafPictures();
        return draw(captions, scale);
    };
    const Color ink = Color::black(), other = Color(graphics::Color::sRGB(0.2, 0.3, 0.8));
    const std::vector<Caption> first{{"Aurora over the fjord", ink, 140},
                                     {"Night city, rain", ink, 140},
                                     {"Aurora over the fjord", ink, 140},
                                     {"Tidal flats", ink, 140}};
    // Drawn once: the title shown twice takes the first one's picture.
    auto& counters = ui::detail::rendererCounters();
    counters = {};
    const auto made = drawnFresh(first, 2);
    EXPECT_EQ(counters.leafPicturesTaken, 1u);
    // New views, the same captions: every one taken, the same bytes.
    counters = {};
    const auto again = draw(first, 2);
    EXPECT_EQ(counters.leafPicturesTaken, first.size());
    EXPECT_TRUE(again == made);
    // Another colour, another frame width, another scale: drawn, and as drawn without kept pictures.
    struct Change {
        const char* name;
        std::vector<Caption> captions;
        double scale;
        std::size_t taken; // of the four, those left as they were
    };
    const std::vector<Change> changes{
        {"one in another colour",
         {{"Aurora over the fjord", ink, 140}, {"Night city, rain", other, 140}, {"Aurora over the fjord", ink, 140},
          {"Tidal flats", ink, 140}},
         2, 3},
        {"one cut short by a narrower frame",
         {{"Aurora over the fjord", ink, 140}, {"Night city, rain", ink, 50}, {"Aurora over the fjord", ink, 140},
          {"Tidal flats", ink, 140}},
         2, 3},
        {"at one pixel a point", first, 1, 1},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.name);
        draw(first, 2); // the pictures of the first drawing kept
        counters = {};
        const auto taken = draw(change.captions, change.scale);
        EXPECT_EQ(counters.leafPicturesTaken, change.taken);
        EXPECT_TRUE(taken == drawnFresh(change.captions, change.scale));
    }
    ui::detail::dropKeptLeafPictures();
}

struct Relabel : View<Relabel> {
    std::shared_ptr<std::function<void(bool)>> setCleared;
    ContentTransition transition;
    State<bool> cleared{false, "cleared"};
    AnyView body() const {
        *setCleared = [c = cleared.binding()](bool v) { c.set(v); };
        return contentTransition(AnyView(Text(*cleared ? "Clear" : "Select all")), transition)
            .font(Font::system(24, FontWeight::bold))
            .foregroundColor(Color::black())
            .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::leading()});
    }
};

TEST(DeclarativeText, TheOpacityContentTransitionCrossFadesTheOldTextIntoTheNew) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    using namespace std::chrono_literals;
    auto picture = [](const char* s) {
        return ui::Renderer::renderToImage(
            *host(AnyView(Text(s))
                      .font(Font::system(24, FontWeight::bold))
                      .foregroundColor(Color::black())
                      .frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity,
                                           .alignment = Alignment::leading()}),
                  {160, 40}),
            2);
    };
    const auto before = picture("Select all"), after = picture("Clear");
    // A pixel only the old text covers and one only the new one covers.
    auto only = [](const graphics::Image& a, const graphics::Image& b) {
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y).a == 255 && b.pixel(x, y).a == 0) {
                    return std::pair{x, y};
                }
            }
        }
        return std::pair{-1, -1};
    };
    const auto [ox, oy] = only(before, after);
    const auto [nx, ny] = only(after, before);
    ASSERT_GE(ox, 0);
    ASSERT_GE(nx, 0);
    struct Case {
        const char* name;
        ContentTransition transition;
        bool animated;
        bool crossFades;
    };
    const Case cases[] = {
        {"opacity, animated", ContentTransition::opacity(), true, true},
        {"opacity, without an animation", ContentTransition::opacity(), false, false},
        {"identity, animated", ContentTransition::identity(), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto set = std::make_shared<std::function<void(bool)>>();
        auto hosting = host(AnyView(Relabel{{}, set, c.transition}), {160, 40});
        if (c.animated) {
            withAnimation(Animation::easeInOut(0.18), [&] { (*set)(true); });
        } else {
            (*set)(true);
        }
        hosting->updateNow();
        auto alpha = [&](int x, int y) { return ui::Renderer::renderToImage(*hosting, 2).pixel(x, y).a; };
        if (!c.crossFades) {
            EXPECT_EQ(alpha(ox, oy), 0);
            EXPECT_EQ(alpha(nx, ny), 255);
            continue;
        }
        EXPECT_EQ(alpha(ox, oy), 255); // the fade starts from the old text alone
        EXPECT_EQ(alpha(nx, ny), 0);
        // Half-way through the 0.18 s ease both show, neither whole, and their shares add up.
        clock.advance(90ms);
        stepAnimations();
        const auto mid = ui::Renderer::renderToImage(*hosting, 2);
        EXPECT_NEAR(mid.pixel(ox, oy).a, 128, 12);
        EXPECT_NEAR(mid.pixel(nx, ny).a, 128, 12);
        clock.advance(45ms);
        stepAnimations();
        const auto later = ui::Renderer::renderToImage(*hosting, 2);
        EXPECT_LT(later.pixel(ox, oy).a, mid.pixel(ox, oy).a);
        EXPECT_GT(later.pixel(nx, ny).a, mid.pixel(nx, ny).a);
        clock.advance(100ms);
        stepAnimations();
        EXPECT_EQ(runningAnimationCount(), 0u);
        EXPECT_EQ(alpha(ox, oy), 0);
        EXPECT_EQ(alpha(nx, ny), 255);
    }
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
