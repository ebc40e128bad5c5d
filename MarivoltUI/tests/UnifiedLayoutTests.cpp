// The card grid's geometry: the worked frames of both arrangements, the column rules and their
// edges, the layout container over it, and an independent Python reading of the same rules over
// a few hundred random inputs.

#include "MarivoltUI/Grids/UnifiedLayout.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Rect;
using platform::graphics::Size;
using L = CollectionGridLayout;

namespace {

// A NaN fails every ordered comparison, so a test such as width <= 28 does not catch it. The NaN
// rows below pin that such a width ends like one that is too small, and that such a maximum ends
// like none at all.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Compares card by card in index order, so the order of the frames counts as well as their values.
// The name tells apart several calls from one test in the failure text.
void expectFrames(const std::vector<Rect>& actual, const std::vector<Rect>& expected, double tolerance,
                  const std::string& name) {
    // The sizes must match before the loop indexes both vectors. A fatal assertion returns from
    // this helper only, so the calling test goes on with its next line.
    ASSERT_EQ(actual.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].origin.x, expected[i].origin.x, tolerance) << name << " card " << i << " x";
        EXPECT_NEAR(actual[i].origin.y, expected[i].origin.y, tolerance) << name << " card " << i << " y";
        EXPECT_NEAR(actual[i].size.width, expected[i].size.width, tolerance) << name << " card " << i << " w";
        EXPECT_NEAR(actual[i].size.height, expected[i].size.height, tolerance)
            << name << " card " << i << " h";
    }
}

// Writes the shortest decimal text that reads back as exactly the same double, so the script and
// the C++ code start from identical inputs. A fixed number of digits could shift a value across a
// column boundary. The characters are not zero-terminated, hence the string is built from the end
// pointer; infinities and NaN come out as words.
std::string number(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

} // namespace

// The expected numbers follow from 14 points kept free on each side: 800 - 28 = 772, floor((772 +
// 10) / (240 + 10)) = 3 columns, and (772 - 2 * 10) / 3 = 250.67 for each width. A plain height is
// the width over 1.6, and a tall one is 1.5 plain heights plus half a spacing: 235 + 5 = 240. Two
// tall cards with their gap thus take the room of three plain ones with theirs.
TEST(UnifiedItemFrames, WorkedExamplesAtWidth800) {
    // m = 240, s = 10: three columns 250.666... wide, tiles 156.666... high, tall ones 240.
    const double w = 772.0 / 3 - 20.0 / 3, h = w / 1.6;
    const double x1 = 14 + (10 + w), x2 = 14 + 2 * (10 + w);
    // Row by row: card i is in column i % 3 and row i / 3, and each row starts a plain height plus
    // a spacing below the one before.
    const std::vector<Rect> grid{{14, 0, w, h},           {x1, 0, w, h},      {x2, 0, w, h},
                                 {14, 10 + h, w, h},      {x1, 10 + h, w, h}, {x2, 10 + h, w, h},
                                 {14, 2 * (10 + h), w, h}};
    // Cards keep the column i % 3 but stack separately in it. Columns 0 and 2 start with a tall
    // card, while column 1 has its tall card second, so card 4 begins at 10 + h, higher than its
    // neighbours at 250.
    const std::vector<Rect> masonry{{14, 0, w, 240},    {x1, 0, w, h},        {x2, 0, w, 240},
                                    {14, 250, w, h},    {x1, 10 + h, w, 240}, {x2, 250, w, h},
                                    {14, 260 + h, w, h}};
    const auto g = unifiedItemFrames(7, L::grid, std::nullopt, 800, 240, 10);
    const auto m = unifiedItemFrames(7, L::masonry, std::nullopt, 800, 240, 10);
    expectFrames(g, grid, 1e-9, "grid");
    expectFrames(m, masonry, 1e-9, "masonry");
    // The content ends at the lowest bottom edge, with no spacing after it. The grid's third row
    // ends at 2 * 166.67 + 156.67 = 490; in the masonry, card 6 alone decides: 416.67 + 156.67 =
    // 573.33.
    EXPECT_NEAR(unifiedContentHeight(g), 490, 1e-9);
    EXPECT_NEAR(unifiedContentHeight(m), 573.0 + 1.0 / 3, 1e-9);
    // The rounded figures as they are usually quoted.
    EXPECT_NEAR(g[2].origin.x, 535.33, 0.005);
    EXPECT_NEAR(m[4].origin.y, 166.67, 0.005);
    EXPECT_NEAR(m[6].origin.y, 416.67, 0.005);
}

TEST(UnifiedItemFrames, FiveMasonryCardsAtWidth1048) {
    // Four columns of 247.5 x 154.6875, tall 237.03125: column 3 is odd but holds one card, so
    // every first-row card is tall; card 4 sits under card 0.
    const auto frames = unifiedItemFrames(5, L::masonry, std::nullopt, 1048, 240, 10);
    // 1048 - 28 = 1020 gives floor(1030 / 250) = 4 columns of (1020 - 30) / 4 = 247.5, whose left
    // edges are 257.5 apart. The tall height is 1.5 * 154.6875 + 5 = 237.03125, and card 4 starts
    // one spacing below that.
    const std::vector<Rect> expected{{14, 0, 247.5, 237.03125},
                                     {271.5, 0, 247.5, 237.03125},
                                     {529, 0, 247.5, 237.03125},
                                     {786.5, 0, 247.5, 237.03125},
                                     {14, 247.03125, 247.5, 154.6875}};
    expectFrames(frames, expected, 1e-9, "1048");
}

TEST(UnifiedItemFrames, EdgesOfTheColumnRules) {
    // One row of inputs with its full expected geometry. The count is signed so that a negative
    // one can be passed, and an absent maximum is a different input from one that is present but
    // unusable, though both lead to the minimum rule.
    struct Case {
        std::string name;
        std::int64_t count;
        L layout;
        std::optional<double> max;
        double width, min, spacing;
        std::vector<Rect> frames;
    };
    const Case cases[] = {
        {"no cards, grid", 0, L::grid, std::nullopt, 800, 240, 10, {}},
        {"no cards, masonry", 0, L::masonry, std::nullopt, 800, 240, 10, {}},
        {"negative count", -3, L::grid, std::nullopt, 800, 240, 10, {}},
        // 28 points or less leave nothing: one column of 0 x 0 cards, a spacing apart.
        {"width 28, grid",
         3,
         L::grid,
         std::nullopt,
         28,
         240,
         10,
         {{14, 0, 0, 0}, {14, 10, 0, 0}, {14, 20, 0, 0}}},
        {"width 5, grid", 2, L::grid, std::nullopt, 5, 240, 10, {{14, 0, 0, 0}, {14, 10, 0, 0}}},
        {"width NaN, grid", 1, L::grid, std::nullopt, kNaN, 240, 10, {{14, 0, 0, 0}}},
        // The maximum-width rule rounds up: ceil(782 / 310) = 3 columns.
        {"max 300",
         4,
         L::grid,
         300.0,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6},
          {14 + 772.0 / 3 + 10.0 / 3, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6},
          {14 + 2 * (772.0 / 3 + 10.0 / 3), 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6},
          {14, 10 + (772.0 / 3 - 20.0 / 3) / 1.6, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6}}},
        // Unusable maxima fall back to the minimum rule: 772 + 10 over 250 is 3 columns.
        {"max infinite",
         1,
         L::grid,
         kInf,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6}}},
        {"max NaN",
         1,
         L::grid,
         kNaN,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6}}},
        {"max 0",
         1,
         L::grid,
         0.0,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6}}},
        {"max negative",
         1,
         L::grid,
         -50.0,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, (772.0 / 3 - 20.0 / 3) / 1.6}}},
        // One column of masonry: only the first card is tall (160 wide: 100 high, tall 155).
        {"one masonry column",
         3,
         L::masonry,
         std::nullopt,
         188,
         200,
         10,
         {{14, 0, 160, 155}, {14, 165, 160, 100}, {14, 275, 160, 100}}},
        // Fewer cards than columns: all tall at the top, odd columns too.
        {"two cards in three columns",
         2,
         L::masonry,
         std::nullopt,
         800,
         240,
         10,
         {{14, 0, 772.0 / 3 - 20.0 / 3, 240}, {14 + 772.0 / 3 + 10.0 / 3, 0, 772.0 / 3 - 20.0 / 3, 240}}},
        // A small maximum with spacings wider than the room: ceil((2 + 10) / 11) = 2 columns
        // would be (2 - 10) / 2 = -4 wide; they are 0 wide instead, 10 apart.
        {"negative width mended",
         3,
         L::grid,
         1.0,
         30,
         240,
         10,
         {{14, 0, 0, 0}, {24, 0, 0, 0}, {14, 10, 0, 0}}},
        // The quotient cannot be a column count: one column instead of stopping.
        {"zero denominator", 1, L::grid, std::nullopt, 800, 0, 0, {{14, 0, 772, 482.5}}},
        {"zero denominator with a maximum", 1, L::grid, -0.0, 800, 10, -10, {{14, 0, 772, 482.5}}},
    };
    // A wrong number of frames ends the whole test here, since the inner loop reads both lists by
    // the same index.
    for (const auto& c : cases) {
        const auto frames = unifiedItemFrames(c.count, c.layout, c.max, c.width, c.min, c.spacing);
        ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto& a = frames[i];
            const auto& e = c.frames[i];
            // The first element spells out the tuple type; the braced ones after it convert to
            // that type.
            for (auto [got, want, what] : {std::tuple{a.origin.x, e.origin.x, "x"},
                                           {a.origin.y, e.origin.y, "y"},
                                           {a.size.width, e.size.width, "w"},
                                           {a.size.height, e.size.height, "h"}}) {
                // The difference of two equal infinities is NaN, which lies within no tolerance,
                // so an infinite expectation needs an exact comparison.
                if (std::isinf(want))
                    EXPECT_EQ(got, want) << c.name << " card " << i << " " << what;
                else
                    EXPECT_NEAR(got, want, 1e-9) << c.name << " card " << i << " " << what;
            }
        }
        // Without cards there is no bottom edge to take a maximum of, and the height has to be 0.
        if (c.count <= 0) {
            EXPECT_EQ(unifiedContentHeight(frames), 0) << c.name;
        }
    }
    // Only the number of frames is held for an infinite width, not their positions or sizes.
    EXPECT_EQ(unifiedItemFrames(3, L::masonry, std::nullopt, kInf, 240, 10).size(), 3u)
        << "an infinite width";
    // Here the width is already without the side insets. Only the first row gives a usable
    // quotient above 1: 782 / 250 = 3.128, so 3. The second gives 5 / 250, which rounds down to 0
    // and is raised to 1. An infinite width, a zero denominator and 1e300 / 1e-300 all give
    // infinity, and the last row gives 90 / -5 = -18; each of these ends as one column.
    for (auto [available, spacing, min, columns] : {std::tuple{772.0, 10.0, 240.0, 3},
                                                    {-5.0, 10.0, 240.0, 1},
                                                    {kInf, 10.0, 240.0, 1},
                                                    {100.0, 0.0, 0.0, 1},
                                                    {1e300, 0.0, 1e-300, 1},
                                                    {100.0, -10.0, 5.0, 1}}) {
        EXPECT_EQ(unifiedColumnCount(available, spacing, min, std::nullopt), columns)
            << available << " " << spacing << " " << min;
    }
}

TEST(UnifiedLayoutContainer, SizesAndPlacesItsChildrenWithTheFrames) {
    // The view closures write their results here while the hosted view is laid out. They hold the
    // shared pointers by value, so the storage lives as long as any of them does.
    auto placed = std::make_shared<std::vector<Rect>>(7);
    auto own = std::make_shared<Size>();
    // Builds seven probes inside the layout under test. With a width, the surrounding frame
    // proposes it to the layout; without one, fixedSize leaves the proposal open, which is how the
    // last part reaches the unspecified case.
    auto build = [&](UnifiedLayout layout, std::optional<double> width) {
        std::vector<AnyView> children;
        for (std::size_t i = 0; i < placed->size(); ++i) {
            // Each probe records its own frame in the named space, so the values compare directly
            // with the frames the free function returns.
            children.push_back(
                AnyView(declarative::GeometryReader([placed, i](const declarative::GeometryProxy& p) {
                    (*placed)[i] = p.frame(declarative::CoordinateSpace::named("grid"));
                    return AnyView(declarative::EmptyView());
                })));
        }
        // The reader sits in the background because a background takes the size of what it is
        // attached to and does not influence it; it reports the layout's own size.
        AnyView content =
            unifiedLayout(layout, std::move(children))
                .background(AnyView(declarative::GeometryReader([own](const declarative::GeometryProxy& p) {
                    *own = p.size();
                    return AnyView(declarative::EmptyView());
                })));
        if (width)
            content = content.frame(*width, std::nullopt, declarative::Alignment::topLeading());
        else
            content = content.fixedSize();
        // The space is named before the outer frame is applied, so its origin is the content's
        // corner and not that of the 900 x 700 host that the outer frame fills.
        return content.coordinateSpace("grid").frame(
            declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                       .maxHeight = declarative::infinity,
                                       .alignment = declarative::Alignment::topLeading()});
    };
    const UnifiedLayout base{240, 10, 0, 20, L::masonry, false, 0};
    auto view = marivolt::test::host(build(base, 800), {900, 700});
    // The container has to agree with the free function for the same inputs, which the tests above
    // tie to worked numbers.
    expectFrames(*placed, unifiedItemFrames(7, L::masonry, std::nullopt, 800, 240, 10), 1e-6, "placed");
    EXPECT_NEAR(own->width, 800, 1e-9);
    EXPECT_NEAR(own->height, 573.0 + 1.0 / 3, 1e-6);

    // The chunk fields travel with the value and move nothing.
    for (auto changed : {UnifiedLayout{240, 10, 5, 20, L::masonry, false, 0},
                         UnifiedLayout{240, 10, 0, 99, L::masonry, false, 0},
                         UnifiedLayout{240, 10, 0, 20, L::masonry, true, 0},
                         UnifiedLayout{240, 10, 0, 20, L::masonry, false, 40}}) {
        auto again = marivolt::test::host(build(changed, 800), {900, 700});
        expectFrames(*placed, unifiedItemFrames(7, L::masonry, std::nullopt, 800, 240, 10), 1e-6,
                     "chunk fields");
    }
    // No width proposed: the layout answers width 0 (one column of empty cards).
    const UnifiedLayout none{240, 10, 0, 0, L::grid, false, 0};
    std::vector<AnyView> one{AnyView(declarative::EmptyView())};
    declarative::LayoutSubviews noSubviews;
    // Asked directly with no subviews, the layout has no card and so no height either.
    EXPECT_EQ(none.sizeThatFits(declarative::ProposedSize::unspecified(), noSubviews), (Size{0, 0}));
    auto unproposed = marivolt::test::host(build(none, std::nullopt), {900, 700});
    EXPECT_EQ(own->width, 0);
    // Width 0 leaves no room inside the insets, so all seven cards are 0 high in one column and
    // only the six gaps of 10 remain.
    EXPECT_EQ(own->height, 60); // seven empty cards, a spacing apart
}

TEST(UnifiedItemFrames, AgreesWithAnIndependentReadingOnRandomInputs) {
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 is not installed";
    // The fixed seed repeats the same inputs on each run with the same standard library, so a case
    // number in a failure can be found again.
    std::mt19937_64 random(20261228);
    auto pick = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    struct Input {
        std::int64_t count;
        L layout;
        std::optional<double> max;
        double width, min, spacing;
    };
    std::vector<Input> inputs;
    // The choices cycle with periods 2, 7, 11 and 13, which share no factor, so the special values
    // meet in changing combinations. Of each seven inputs two have a usable maximum, one an
    // unusable maximum and four none. The unusable ones rotate: i = 2, 9, 16 and 23 take infinity,
    // NaN, 0 and -20.
    for (int i = 0; i < 400; ++i) {
        Input input;
        input.count = std::uniform_int_distribution<std::int64_t>(0, 40)(random);
        input.layout = i % 2 ? L::grid : L::masonry;
        const int maxKind = i % 7;
        if (maxKind == 0 || maxKind == 1)
            input.max = pick(1, 600);
        else if (maxKind == 2)
            input.max = std::array{kInf, kNaN, 0.0, -20.0}[std::size_t(i / 7) % 4];
        // Each eleventh width lies between 0 and 40, on both sides of the 28 points that the
        // insets use up.
        input.width = i % 11 == 0 ? pick(0, 40) : pick(0, 3000);
        // A minimum of at least 1 with a spacing that is never negative keeps the denominator
        // positive; the zero and negative ones are covered by the table above.
        input.min = pick(1, 400);
        input.spacing = i % 13 == 0 ? 0 : pick(0, 30);
        inputs.push_back(input);
    }
    // The process id keeps test processes that run at the same time out of each other's files.
    const auto directory =
        std::filesystem::temp_directory_path() / ("unified-frames-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    {
        // The inner block closes the stream and so writes out its buffer before the script opens
        // the file.
        std::ofstream file(directory / "cases.txt");
        for (const auto& input : inputs) {
            // One line for each input, its six fields in the order of the struct, with the word
            // none for an absent maximum.
            file << input.count << ' ' << (input.layout == L::grid ? "grid" : "masonry") << ' '
                 << (input.max ? number(*input.max) : "none") << ' ' << number(input.width) << ' '
                 << number(input.min) << ' ' << number(input.spacing) << '\n';
        }
    }
    const std::string command =
        "/usr/bin/python3 " MARIVOLT_SOURCE_DIR "/MarivoltUI/tests/scripts/unified_frames.py " +
        (directory / "cases.txt").string() + " > " + (directory / "frames.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output(directory / "frames.txt");
    std::string line;
    std::size_t compared = 0;
    // Line n of the output belongs to input n. An input with no cards still needs its line, an
    // empty one, or all later pairs would shift.
    for (const auto& input : inputs) {
        ASSERT_TRUE(std::getline(output, line));
        std::istringstream numbers(line);
        std::vector<double> values;
        std::string token;
        // Reads words and converts them with strtod, which also accepts inf and nan; extracting
        // doubles from the stream would stop at those.
        while (numbers >> token)
            values.push_back(std::strtod(token.c_str(), nullptr));
        const auto frames =
            unifiedItemFrames(input.count, input.layout, input.max, input.width, input.min, input.spacing);
        // Four numbers for each card, in the order x, y, width, height. The check comes before the
        // loop that indexes by i * 4 + k.
        ASSERT_EQ(values.size(), frames.size() * 4) << line;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const double got[] = {frames[i].origin.x, frames[i].origin.y, frames[i].size.width,
                                  frames[i].size.height};
            for (int k = 0; k < 4; ++k) {
                const double want = values[i * 4 + std::size_t(k)];
                // The tolerance is absolute up to 1 and grows with the value above it, as rounding
                // errors do: a y of 5000 may differ by 5e-6.
                EXPECT_NEAR(got[k], want, 1e-9 * std::max(1.0, std::abs(want)))
                    << "case " << compared << " card " << i << " component " << k;
            }
        }
        ++compared;
    }
    // Reached also after failed EXPECT checks. A failed ASSERT returns earlier and leaves both
    // text files in the directory.
    std::filesystem::remove_all(directory);
}
