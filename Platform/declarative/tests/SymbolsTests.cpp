// System symbols: every name of the table has its icon file in the built resources beside its
// theme's licence, and the contact sheet of all of them draws each one at 16 points in the
// foreground colour; an unknown name draws nothing at its size and warns once. Weights move the
// outline, image scales size the symbol, and the replace transition cross-fades two symbols.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Renderer.hpp"

#include <functional>

namespace platform::declarative::test {
namespace {

// Checks the symbol table on disk and then in pixels. Symbols are drawn through a hosting view, or
// directly by symbols::render, and judged by the alpha and colour of the resulting pixels rather
// than against stored pictures. Counts such as symbols::renderCount and runningAnimationCount
// belong to no single view, so they are read at set points between draws. The cross-fade test puts
// a manual clock in place of the default one before it builds a view, then alternates advancing
// time, stepping the animations and drawing.
TEST(DeclarativeSymbols, EveryNameHasItsFileBesideItsThemesLicence) {
    auto names = symbols::names();
    ASSERT_GT(names.size(), 40u);
    for (const auto& name : names) {
        auto file = symbols::file(name);
        ASSERT_TRUE(file) << name;
        EXPECT_TRUE(std::filesystem::exists(*file)) << name << ": " << *file;
        auto relative = std::filesystem::relative(*file, symbols::folder());
        auto theme = *relative.begin();
        if (theme != "own") {
            EXPECT_TRUE(std::filesystem::exists(symbols::folder() / theme / "copyright")) << name;
        }
    }
    for (const char* name :
         {"chevron.backward", "play.fill", "heart.fill", "heart.slash", "xmark.circle.fill"}) {
        EXPECT_TRUE(symbols::file(name)) << name;
    }
}

// Cells are 20 points square with no spacing, so the place of a symbol in the picture follows from
// its index alone and its pixels can be checked without asking the views for their frames.
TEST(DeclarativeSymbols, TheContactSheetDrawsEverySymbolInTheForegroundColour) {
    auto names = symbols::names();
    const int columns = 8;
    std::vector<AnyView> rows;
    for (std::size_t i = 0; i < names.size(); i += columns) {
        std::vector<AnyView> cells;
        // The bound lets the last row be shorter: with 41 names it holds one cell.
        for (std::size_t j = i; j < std::min(names.size(), i + columns); ++j) {
            cells.push_back(AnyView(Image::systemName(names[j])).frame(20, 20));
        }
        rows.push_back(AnyView(HStack(VerticalAlignment::center, 0, std::move(cells))));
    }
    const auto red = graphics::Color::sRGB(1, 0, 0);
    // The outer frame takes all the room offered and pins the sheet to the top left, which the
    // pixel arithmetic below counts on.
    auto sheet = VStack(HorizontalAlignment::leading, 0, std::move(rows))
                     .font(Font::system(16))
                     .foregroundColor(Color(red))
                     .frame(FlexibleFrame{
                         .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()});
    // The row count is an integer division rounded up before it becomes a double: 41 names give
    // (41 + 7) / 8 = 6 rows, 120 points high.
    Size size{columns * 20.0, double((names.size() + columns - 1) / columns) * 20};
    auto hosting = host(sheet, size);
    auto image = ui::Renderer::renderToImage(*hosting, 2);
    for (std::size_t k = 0; k < names.size(); ++k) {
        // At 2 pixels per point a cell is 40 pixels wide: symbol 10 is in column 2 of row 1, so
        // its cell starts at (80, 40).
        int cx = int(k % columns) * 40, cy = int(k / columns) * 40;
        int covered = 0, offColour = 0;
        for (int y = cy; y < cy + 40 && y < image.height(); ++y) {
            for (int x = cx; x < cx + 40 && x < image.width(); ++x) {
                auto p = image.pixel(x, y);
                // Faint edge pixels are left out, since their colour is less exact; the limits on
                // the channels leave room for rounding.
                if (p.a > 128) {
                    ++covered;
                    if (p.r < 200 || p.g > 40 || p.b > 40) {
                        ++offColour;
                    }
                }
            }
        }
        EXPECT_GT(covered, 12) << names[k];
        EXPECT_EQ(offColour, 0) << names[k];
    }
    // The renders are kept: drawing the sheet again renders nothing new.
    auto before = symbols::renderCount();
    // Same view and same scale as the first draw, so a symbol rendered afresh would raise the
    // count.
    ui::Renderer::renderToImage(*hosting, 2);
    EXPECT_EQ(symbols::renderCount(), before);
}

TEST(DeclarativeSymbols, AnUnknownNameTakesItsSizeDrawsNothingAndWarnsOnce) {
    // Capturing starts before the view exists and ends after the second draw, so a warning is
    // caught whether layout or drawing gives it.
    testing::internal::CaptureStderr();
    auto hosting = host(AnyView(Image::systemName("no.such.symbol").font(Font::system(16))), {40, 40});
    ASSERT_EQ(hosting->subviews().size(), 1u);
    EXPECT_EQ(hosting->subviews()[0]->frame().size, (Size{16, 16}));
    auto image = ui::Renderer::renderToImage(*hosting, 1);
    // Drawn again at another scale only to give the warning a second chance to appear; the picture
    // is not used.
    ui::Renderer::renderToImage(*hosting, 2);
    std::string warnings = testing::internal::GetCapturedStderr();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y).a, 0);
        }
    }
    auto first = warnings.find("no.such.symbol");
    ASSERT_NE(first, std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("no.such.symbol", first + 1), std::string::npos) << warnings;
}

// Splits the list given by the build at each '|'. Empty pieces are dropped, so "a||b" gives a and
// b.
std::vector<std::filesystem::path> guiBundles() {
    std::vector<std::filesystem::path> out;
    std::string joined = MARIVOLT_GUI_BUNDLES;
    for (std::size_t start = 0; start < joined.size();) {
        auto end = joined.find('|', start);
        // The last piece has no '|' after it. Left as npos, end + 1 would wrap to 0 and the loop
        // would start over without end.
        end = end == std::string::npos ? joined.size() : end;
        if (end > start) {
            out.emplace_back(joined.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

TEST(DeclarativeSymbols, EveryGuiBundleCarriesTheSymbolsWithTheirLicences) {
    auto bundles = guiBundles();
    ASSERT_FALSE(bundles.empty());
    bool agent = false;
    for (const auto& bundle : bundles) {
        SCOPED_TRACE(bundle.string());
        // Collected over the whole loop, since just one of the bundles has to be the agent.
        agent = agent || bundle.filename() == "MarivoltWallpaper.app";
        auto folder = bundle / "Contents/Resources/symbols";
        ASSERT_TRUE(std::filesystem::exists(folder / "symbols.json"));
        for (const auto& name : symbols::names()) {
            // The path below the symbols folder is reused inside the bundle, so the copy must keep
            // the same layout of theme folders.
            auto relative = std::filesystem::relative(*symbols::file(name), symbols::folder());
            auto file = folder / relative;
            ASSERT_TRUE(std::filesystem::exists(file)) << name << ": " << file;
            EXPECT_EQ(std::filesystem::file_size(file), std::filesystem::file_size(*symbols::file(name)))
                << name;
            if (*relative.begin() != "own") {
                EXPECT_TRUE(std::filesystem::exists(folder / *relative.begin() / "copyright")) << name;
            }
        }
    }
    EXPECT_TRUE(agent) << "the agent's bundle is one of them";
}

// The ink of a picture in whole pixels: partly covered ones count by their alpha, so two with
// alphas 51 and 204 add up to 1. A shift of the outline by less than a pixel therefore still
// shows.
double coverage(const graphics::Image& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += image.pixel(x, y).a;
        }
    }
    return sum / 255;
}

TEST(DeclarativeSymbols, WeightsWidenAndNarrowTheStrokeAndScalesSizeTheSymbol) {
    const auto black = graphics::Color::black();
    for (const char* name : {"chevron.backward", "play.fill", "magnifyingglass", "heart.fill"}) {
        SCOPED_TRACE(name);
        auto regular = symbols::render(name, 32, black);
        ASSERT_TRUE(regular);
        auto asIs = symbols::render(name, 32, black, FontWeight::regular);
        EXPECT_EQ(coverage(*asIs), coverage(*regular)) << "regular draws the icon as it is";
        // The weights run from lightest to heaviest and each must leave more ink than the one
        // before; starting at 0 also makes the lightest draw something.
        double last = 0;
        for (int weight : {FontWeight::ultraLight, FontWeight::light, FontWeight::regular,
                           FontWeight::semibold, FontWeight::black}) {
            double c = coverage(*symbols::render(name, 32, black, weight));
            EXPECT_GT(c, last) << weight;
            last = c;
        }
        // Black's outline lies about a unit of the 16-unit grid further out than ultra-light's.
        double thin = coverage(*symbols::render(name, 32, black, FontWeight::ultraLight));
        double heavy = coverage(*symbols::render(name, 32, black, FontWeight::black));
        EXPECT_GT(heavy, thin * 1.15);
    }
    // Regular is the zero point: heavier weights give a positive offset, lighter ones a negative
    // offset.
    EXPECT_DOUBLE_EQ(symbols::strokeOffset(FontWeight::regular, 32), 0);
    EXPECT_DOUBLE_EQ(symbols::strokeOffset(FontWeight::black, 32), 1);
    EXPECT_DOUBLE_EQ(symbols::strokeOffset(FontWeight::ultraLight, 32), -0.5);

    // In views: the font's weight (set with the modifier too) and the image scale.
    auto drawn = [](AnyView symbol) {
        // The font goes on outside the symbol, so a weight or image scale already set on it has to
        // survive. The 30 point host leaves room for the largest size expected, 21.
        auto hosting = host(symbol.font(Font::system(16)), {30, 30});
        return std::pair{hosting->subviews()[0]->frame().size,
                         coverage(ui::Renderer::renderToImage(*hosting, 2))};
    };
    auto [size, plain] = drawn(AnyView(Image::systemName("play.fill")));
    auto [boldSize, bold] = drawn(fontWeight(Image::systemName("play.fill"), FontWeight::bold));
    EXPECT_EQ(size, (Size{16, 16}));
    // Weight changes the ink but not the layout size.
    EXPECT_EQ(boldSize, size);
    EXPECT_GT(bold, plain);
    EXPECT_EQ(drawn(imageScale(Image::systemName("play.fill"), ImageScale::small)).first, (Size{13, 13}));
    EXPECT_EQ(drawn(imageScale(Image::systemName("play.fill"), ImageScale::large)).first, (Size{21, 21}));
}

// A view whose state the test can change from outside. Evaluating body stores a setter in the
// shared function, so the function is empty until the view is hosted. The setter holds its own
// copy of the binding and does not refer to this view value.
struct Swap : View<Swap> {
    std::shared_ptr<std::function<void(bool)>> setPlaying;
    ContentTransition transition;
    State<bool> playing{false, "playing"};
    AnyView body() const {
        *setPlaying = [p = playing.binding()](bool v) { p.set(v); };
        return contentTransition(Image::systemName(*playing ? "pause.fill" : "play.fill"), transition)
            .font(Font::system(24))
            .foregroundColor(Color::black());
    }
};

TEST(DeclarativeSymbols, TheReplaceTransitionCrossFadesWithASmallScale) {
    // Time moves only when the test advances this clock, so the half-way picture does not depend
    // on how fast the machine is.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    using namespace std::chrono_literals;
    // The full-size reference, hosted at the same size, font and scale as Swap, so that a pixel's
    // coordinates mean the same place in both.
    auto picture = [](const char* name) {
        return ui::Renderer::renderToImage(
            *host(AnyView(Image::systemName(name).font(Font::system(24)).foregroundColor(Color::black())),
                  {24, 24}),
            2);
    };
    auto play = picture("play.fill"), pause = picture("pause.fill");
    // Alpha at pixels only one of the two symbols covers.
    auto only = [](const graphics::Image& a, const graphics::Image& b) {
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                // Fully opaque in one and fully clear in the other, so its alpha follows one
                // symbol alone. The bounds keep to the middle of the 48 pixel picture, away from
                // its edges.
                if (a.pixel(x, y).a == 255 && b.pixel(x, y).a == 0 && x > 8 && x < 40 && y > 8 && y < 40) {
                    return std::pair{x, y};
                }
            }
        }
        // No such pixel; the assertions on px and qx stop the test before these are used as
        // coordinates.
        return std::pair{-1, -1};
    };
    auto [px, py] = only(play, pause);
    auto [qx, qy] = only(pause, play);
    ASSERT_GE(px, 0);
    ASSERT_GE(qx, 0);

    // crossFades tells which checks follow: a half-way picture and an end picture, or an immediate
    // swap.
    struct Case {
        const char* name;
        ContentTransition transition;
        bool reduceMotion;
        bool crossFades;
    };
    for (const auto& c : {Case{"replace", ContentTransition::symbolReplace(1.5), false, true},
                          Case{"identity", ContentTransition::identity(), false, false},
                          Case{"replace, reduced motion", ContentTransition::symbolReplace(), true, false}}) {
        SCOPED_TRACE(c.name);
        // Shared with the view and empty at first; host evaluates body, which fills it, so it may
        // be called only after that.
        auto set = std::make_shared<std::function<void(bool)>>();
        auto hosting =
            host(AnyView(Swap{{}, set, c.transition}).environment<ReduceMotionKey>(c.reduceMotion), {24, 24});
        (*set)(true);
        // Evaluates the view with the new state, which is where a transition would begin.
        hosting->updateNow();
        if (!c.crossFades) {
            // Without a cross-fade the new symbol is whole after this one update, with the clock
            // not advanced.
            EXPECT_EQ(runningAnimationCount(), 0u);
            auto now = ui::Renderer::renderToImage(*hosting, 2);
            EXPECT_EQ(now.pixel(px, py).a, 0);
            EXPECT_EQ(now.pixel(qx, qy).a, 255);
            continue;
        }
        // At speed 1.5 the 0.3 s ease takes 0.2 s: half-way at 0.1 s both show, neither whole.
        clock.advance(100ms);
        // Advancing the clock is followed by a step before drawing, so the picture shows the
        // animation at the new time.
        stepAnimations();
        auto mid = ui::Renderer::renderToImage(*hosting, 2);
        EXPECT_GT(mid.pixel(px, py).a, 40);
        EXPECT_LT(mid.pixel(px, py).a, 215);
        EXPECT_GT(mid.pixel(qx, qy).a, 40);
        EXPECT_LT(mid.pixel(qx, qy).a, 215);
        // Scaled a little: neither symbol's shape matches its full-size picture.
        double midCoverage = coverage(mid);
        EXPECT_LT(midCoverage, std::max(coverage(play), coverage(pause)));
        // 250 ms in all, past the 200 ms the transition lasts, so this step ends it and leaves no
        // animation running.
        clock.advance(150ms);
        stepAnimations();
        EXPECT_EQ(runningAnimationCount(), 0u);
        auto end = ui::Renderer::renderToImage(*hosting, 2);
        EXPECT_EQ(end.pixel(px, py).a, 0);
        EXPECT_EQ(end.pixel(qx, qy).a, 255);
        // The total may differ from the reference by one opaque pixel's worth of ink, so the scale
        // must have come back to full size.
        EXPECT_NEAR(coverage(end), coverage(pause), 1);
    }
}

} // namespace
} // namespace platform::declarative::test
