// The card library's layouts and texts: the flow layout's rows and placed frames, the empty
// state's button and placement, the section header's line, and the collection poster's text
// block and accessibility element (read back through QAccessible, in English and German).

#include "MarivoltUI/Cards/DiscoverCollectionPoster.hpp"
#include "MarivoltUI/Cards/EmptyStateView.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"
#include "MarivoltUI/Cards/GridSectionHeader.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/foundation/TextTrimming.hpp"

#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Window.hpp"

#include <QAccessible>

#include <cmath>
#include <limits>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::ColorScheme;
using platform::graphics::Image;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

// Passed as a layout width below, where the expected result is the same single row that an absent
// or infinite width gives.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Children of the given sizes in a flow layout of `width` (none: unbounded), placed 10 points in
// from the top-leading corner of a large hosting view; their frames in the layout's bounds.
struct Placed {
    Size size;                // the layout's own
    std::vector<Rect> frames; // each child's, relative to the layout's origin
};
// The layout is measured from inside the view tree: a geometry reader behind each child and one
// behind the flow itself write global frames into shared storage while the view is hosted.
// Subtracting the flow's origin afterwards makes the result independent of where the flow sits in
// the hosting view.
Placed placeInFlow(const FlowLayout& layout, const std::vector<Size>& sizes, std::optional<double> width) {
    // Sized up front because each reader writes to its own index, in whatever order the readers
    // run. The closures hold shared pointers, so the storage lives as long as the views that write
    // to it.
    auto frames = std::make_shared<std::vector<Rect>>(sizes.size());
    auto own = std::make_shared<Rect>();
    std::vector<AnyView> children;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The fixed frame comes before the background, so the reader reports the child at its
        // given size and adds nothing to the row.
        children.push_back(AnyView(Color::gray())
                               .frame(sizes[i].width, sizes[i].height)
                               .background(AnyView(declarative::GeometryReader(
                                   [frames, i](const declarative::GeometryProxy& proxy) {
                                       (*frames)[i] = proxy.frame(declarative::CoordinateSpace::global());
                                       return AnyView(declarative::EmptyView());
                                   }))));
    }
    // The reader goes on the flow before any width, padding or outer frame is applied, so it
    // records the flow's own rectangle and not that of a wrapper.
    AnyView content =
        flow(layout, std::move(children))
            .background(AnyView(declarative::GeometryReader([own](const declarative::GeometryProxy& p) {
                *own = p.frame(declarative::CoordinateSpace::global());
                return AnyView(declarative::EmptyView());
            })));
    // A given width becomes the proposal the flow wraps to; without one, fixedSize lets the flow
    // take its ideal size, which is the unbounded case.
    if (width)
        content = content.frame(*width, std::nullopt, declarative::Alignment::topLeading());
    else
        content = content.fixedSize();
    // The padding moves the flow off the hosting view's origin, so a frame that was not made
    // relative would show up as an offset of 10. The outer frame pins it to the top-leading corner
    // instead of centring it.
    content = content.padding(10).frame(
        declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                   .maxHeight = declarative::infinity,
                                   .alignment = declarative::Alignment::topLeading()});
    // Hosting is what runs the readers. Before this call the recorded frames are all still default
    // rectangles, so nothing may be read from them earlier.
    host(content, {600, 400});
    Placed placed{own->size, {}};
    // With the flow at (10, 10), a child recorded at (38, 10) comes out as (28, 0).
    for (auto frame : *frames)
        placed.frames.push_back(frame.offsetBy(-own->origin.x, -own->origin.y));
    return placed;
}

TEST(FlowLayoutRows, SizesAndRowsForTheTableOfCases) {
    struct Case {
        std::string name;
        std::vector<Size> sizes;
        std::optional<double> width;
        Size size;
        // Each inner list holds indices into `sizes`, so the table fixes both where rows break and
        // the order within them.
        std::vector<std::vector<std::size_t>> rows;
    };
    // With spacing 8, 30 + 8 + 30 + 8 + 24 = 100 still fits a width of 100, while a last child of
    // 25 makes 101 and wraps, giving a height of 12 + 8 + 10 = 30. Without a finite width the row
    // is 30 + 8 + 40 + 8 + 50 = 136 wide. A finite width is reported as it was given, even when a
    // child of 150 exceeds 100 or when there are no children.
    const Case cases[] = {
        {"no children, unbounded", {}, std::nullopt, {0, 0}, {}},
        {"no children, infinite", {}, kInf, {0, 0}, {}},
        {"no children, bounded", {}, 100, {100, 0}, {}},
        {"exact fill", {{30, 10}, {30, 12}, {24, 10}}, 100, {100, 12}, {{0, 1, 2}}},
        {"one point over", {{30, 10}, {30, 12}, {25, 10}}, 100, {100, 30}, {{0, 1}, {2}}},
        {"absent width: one row", {{30, 10}, {40, 20}, {50, 5}}, std::nullopt, {136, 20}, {{0, 1, 2}}},
        {"infinite width: one row", {{30, 10}, {40, 20}, {50, 5}}, kInf, {136, 20}, {{0, 1, 2}}},
        {"not a number: one row", {{30, 10}, {40, 20}, {50, 5}}, kNaN, {136, 20}, {{0, 1, 2}}},
        {"over-wide child alone", {{20, 10}, {150, 10}, {20, 10}}, 100, {100, 46}, {{0}, {1}, {2}}},
        {"rows of 20, 30 and 10", {{60, 20}, {60, 30}, {60, 10}}, 100, {100, 76}, {{0}, {1}, {2}}},
        {"narrower than any child", {{20, 10}, {20, 10}}, 5, {5, 28}, {{0}, {1}}},
    };
    // The spacing of 8 applies both between children and between rows; every sum in the table
    // depends on it.
    const FlowLayout layout{8, FlowLayoutAlignment::leading};
    for (const auto& c : cases) {
        // Calls the row arithmetic directly, with no views involved; the placement test covers the
        // hosted path.
        const auto arrangement = layout.arrangeRows(c.sizes, c.width);
        EXPECT_EQ(arrangement.size, c.size) << c.name;
        std::vector<std::vector<std::size_t>> rows;
        for (const auto& row : arrangement.rows)
            rows.push_back(row.indices);
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(FlowLayoutPlacement, FramesForEachAlignment) {
    using A = FlowLayoutAlignment;
    struct Case {
        std::string name;
        A alignment;
        std::vector<Size> sizes;
        // Expected top-leading corners, one per child and relative to the flow.
        std::vector<Point> origins;
    };
    // In the three-row cases every neighbouring pair is too wide for 100 (60 + 8 + 40 = 108, 40 +
    // 8 + 70 = 118), so each child gets its own row. Centred origins are half the free width, (100
    // - 60) / 2 = 20, and trailing ones all of it, 100 - 60 = 40. For the child of 150, trailing
    // gives 100 - 150 = -50, but centring stops at 0 instead of going to -25.
    const Case cases[] = {
        // Three rows of heights 20, 30 and 10 with spacing 8: 0, 28 and 66.
        {"leading rows", A::leading, {{60, 20}, {40, 30}, {70, 10}}, {{0, 0}, {0, 28}, {0, 66}}},
        {"centred rows", A::center, {{60, 20}, {40, 30}, {70, 10}}, {{20, 0}, {30, 28}, {15, 66}}},
        {"trailing rows", A::trailing, {{60, 20}, {40, 30}, {70, 10}}, {{40, 0}, {60, 28}, {30, 66}}},
        // A child wider than the bounds: at the bounds' start, centred or not, and before them
        // when trailing.
        {"over-wide, leading", A::leading, {{150, 10}}, {{0, 0}}},
        {"over-wide, centred", A::center, {{150, 10}}, {{0, 0}}},
        {"over-wide, trailing", A::trailing, {{150, 10}}, {{-50, 0}}},
        // Children of a row sit at its top; the next one follows after the spacing.
        {"one row, top aligned", A::leading, {{20, 30}, {30, 10}, {25, 20}}, {{0, 0}, {28, 0}, {66, 0}}},
    };
    for (const auto& c : cases) {
        const auto placed = placeInFlow(FlowLayout{8, c.alignment}, c.sizes, 100);
        // Stops the test on a mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(placed.frames.size(), c.origins.size()) << c.name;
        for (std::size_t i = 0; i < c.origins.size(); ++i) {
            EXPECT_EQ(placed.frames[i].origin, c.origins[i]) << c.name << " child " << i;
            // Also covers the child of 150 in a width of 100, which must overflow and not be
            // squeezed.
            EXPECT_EQ(placed.frames[i].size, c.sizes[i]) << c.name << " child " << i << " keeps its size";
        }
    }
    // Unbounded: one row as wide as its children.
    const auto unbounded =
        placeInFlow(FlowLayout{8, A::leading}, {{30, 10}, {40, 20}, {50, 5}}, std::nullopt);
    EXPECT_EQ(unbounded.size, (Size{136, 20}));
    // The third child starts after two children and two gaps: 30 + 8 + 40 + 8 = 86.
    EXPECT_EQ(unbounded.frames[2].origin, (Point{86, 0}));
}

// Every element below `view` (itself included) with the trait.
void collect(const platform::ui::View& view, unsigned trait,
             std::vector<const platform::ui::AccessibilityElement*>& out) {
    // Traits are bit flags, so an element matches when it carries the asked trait among others. A
    // view may have no element at all, hence the null check first.
    if (const auto* element = platform::ui::accessibilityElement(view); element && (element->traits & trait))
        out.push_back(element);
    // The children are visited whether or not this view matched, so an element nested under a
    // plain container is still found, parents before children.
    for (const auto* child : platform::ui::accessibleChildren(view))
        collect(*child, trait, out);
}

TEST(EmptyStateViewButton, OnlyATitleWithAnActionMakesTheButton) {
    struct Case {
        std::optional<std::string> title;
        bool action;
        // Whether a button is expected, which the table sets only when both the title and the
        // action are there.
        bool button;
    };
    const Case cases[] = {{"Reload", true, true},
                          {"Reload", false, false},
                          {std::nullopt, true, false},
                          {std::nullopt, false, false}};
    for (const auto& c : cases) {
        // The counter is shared with the action's closure, so presses made through the view's copy
        // can be read here.
        auto pressed = std::make_shared<int>(0);
        // Left empty when the case has no action; an empty function is how the view is told there
        // is nothing to run.
        std::function<void()> action;
        if (c.action)
            action = [pressed] { ++*pressed; };
        auto window = platform::ui::Window::make(Rect(0, 0, 400, 300));
        auto hosting = std::make_shared<declarative::HostingView>(AnyView(
            EmptyStateView("photo.stack", "Nothing here", "Add wallpapers to see them.", c.title, action)));
        hosting->setFrame(Rect(0, 0, 400, 300));
        window->setContentView(hosting);
        // Brings the hosted tree up to date before its accessibility elements are collected.
        hosting->updateNow();
        std::vector<const platform::ui::AccessibilityElement*> buttons;
        collect(*hosting, platform::ui::accessibility::button, buttons);
        // Fatal on a wrong count, because the block below reads the first button.
        ASSERT_EQ(buttons.size(), c.button ? 1u : 0u) << c.title.value_or("no title") << " " << c.action;
        if (c.button) {
            EXPECT_EQ(buttons[0]->label, "Reload");
            // Presses the button through its accessibility element, so this checks that the
            // element is wired to the given action and runs it exactly once.
            buttons[0]->activate();
            EXPECT_EQ(*pressed, 1);
        }
        window->close();
    }
}

// The bounding box of the pixels darker than `threshold` (in points).
Rect inkBox(const Image& image, int threshold = 160) {
    // The minimums start past the image and the maximums at -1, so the first dark pixel sets all
    // four. A maximum still at -1 after the scan means no pixel was dark enough.
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y).r < threshold) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    // Without ink the result is a default rectangle, not one built from the starting values.
    if (x1 < 0)
        return Rect();
    // x1 and y1 are the last dark pixels themselves, hence the + 1. At a scale of 2, columns 10 to
    // 19 give an x of 5 and a width of (19 + 1 - 10) / 2 = 5 points.
    return Rect(x0 / kScale, y0 / kScale, (x1 + 1 - x0) / kScale, (y1 + 1 - y0) / kScale);
}

TEST(EmptyStateViewLayout, ContentSitsInTheMiddleWithItsButtonInTheAccent) {
    const Size region{500, 400};
    // The white background keeps everything but the content above the ink threshold. The button
    // counts as ink too, because its accent colour has little red and only red is compared.
    const auto picture = render(
        AnyView(EmptyStateView("photo.stack", "Nothing here", "Add wallpapers to see them.", "Browse", [] {}))
            .background(AnyView(Color::white())),
        region);
    const auto ink = inkBox(picture);
    // Centring is checked on what was drawn, so 2 points of slack allow for glyphs and symbols
    // that don't fill their layout boxes evenly.
    EXPECT_NEAR(ink.midX(), region.width / 2, 2);
    EXPECT_NEAR(ink.midY(), region.height / 2, 2);
    // The filled accent button: accent blue somewhere below the message.
    int accent = 0;
    // The scan starts at the ink's vertical middle, converted from points back to pixels, so
    // accent colour in the upper half is not counted.
    for (int y = int(ink.midY() * kScale); y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            auto p = picture.pixel(x, y);
            accent += (p.b > 200 && p.r < 40 && p.g > 100 && p.g < 150) ? 1 : 0;
        }
    // Counts pixels, not points; the minimum of 200 asks for a filled area and not a few stray
    // coloured pixels.
    EXPECT_GT(accent, 200);
    // In a region no larger than its content plus the insets the content keeps 40 points off
    // each edge.
    const Size small{300, 200};
    // No button here: the message alone has to wrap inside the 300 - 2 * 40 = 220 points left
    // between the side insets.
    const auto tight = render(AnyView(EmptyStateView("photo.stack", "Nothing here",
                                                     "A message long enough to wrap "
                                                     "onto a second centred line here."))
                                  .background(AnyView(Color::white())),
                              small);
    const auto box = inkBox(tight);
    EXPECT_GE(box.minX(), 40 - 0.5);
    EXPECT_LE(box.maxX(), small.width - 40 + 0.5);
    EXPECT_GE(box.minY(), 40 - 0.5);
}

TEST(GridSectionHeaderLine, FiftyTwoPointsHighWithTextAtTheBottomInTheHeaderColour) {
    // Both schemes run because the text colour flips with them, and the background and ink test
    // must flip along.
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        auto size = std::make_shared<Size>();
        auto reader = [size](const declarative::GeometryProxy& p) {
            *size = p.size();
            return AnyView(declarative::EmptyView());
        };
        // Rendered only for the size the reader records; the picture is dropped. The spacer takes
        // up the rest of the 120 points, so the header keeps its own height at the top.
        render(AnyView(declarative::VStack(
                   {AnyView(GridSectionHeader()).background(AnyView(declarative::GeometryReader(reader))),
                    AnyView(declarative::Spacer())})),
               {300, 120}, scheme);
        // A header without text still fills the width and keeps its 52 points, so content below it
        // doesn't shift when text is absent.
        EXPECT_EQ(*size, (Size{300, 52})) << "no text, the same line";
        const auto background = scheme == ColorScheme::light ? Color::white() : Color::black();
        const auto picture = render(AnyView(declarative::VStack({AnyView(GridSectionHeader("Recently added")),
                                                                 AnyView(declarative::Spacer())}))
                                        .background(AnyView(background)),
                                    {300, 120}, scheme);
        // The text's ink: at the leading edge, in the lower part of the 52 points, in black (light)
        // or white (dark).
        int ink = 0, inkAbove = 0, inkBelow = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const auto p = picture.pixel(x, y);
                // The thresholds lie near the text's end of the range, so faint edge pixels of the
                // glyphs are not counted as text.
                const bool text = scheme == ColorScheme::light ? p.r < 60 : p.r > 200;
                if (!text)
                    continue;
                ++ink;
                // The upper half of the line, 26 of its 52 points, must stay free of text;
                // anything from 52 points down would have spilled out of the header.
                inkAbove += y < 26 * kScale ? 1 : 0;
                inkBelow += y >= 52 * kScale ? 1 : 0;
            }
        // Makes sure text was drawn at all; otherwise the two zero counts would pass on an empty
        // picture.
        EXPECT_GT(ink, 100);
        EXPECT_EQ(inkAbove, 0);
        EXPECT_EQ(inkBelow, 0);
    }
}

TEST(DiscoverCollectionPosterText, DescriptionIsTrimmedOfUnicodeWhiteSpace) {
    // The line separator, ideographic space, no-break space and next-line control take several
    // bytes each in UTF-8, so trimming byte by byte would miss them. White space inside the text
    // stays, and bytes that are not valid UTF-8 come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"  Slow gradients.\n\n", "Slow gradients."},
        {"\t\u2028\u3000Inner  space kept\u00A0\u0085\r\n", "Inner  space kept"},
        {" \n \n\t ", ""},
        {"", ""},
        {"\xff not text \xfe", "\xff not text \xfe"},
    };
    for (const auto& [input, trimmed] : cases)
        EXPECT_EQ(platform::foundation::trimmingWhitespaceAndNewlines(input), trimmed) << input;
    int built = 0;
    // The poster is never rendered here, so both the trimmed description and the single artwork
    // call must come from its construction.
    DiscoverCollectionPoster poster("T", 2, "  \n Description \n", CardImage(), [&built] {
        ++built;
        return AnyView(Color::black());
    });
    EXPECT_EQ(poster.description, "Description");
    EXPECT_EQ(built, 1) << "the artwork is built once, when the poster is made";
}

// The topmost row of the poster's white title ink (in points) over a black artwork.
double titleTop(const std::string& title, const std::string& description) {
    // The black artwork leaves the poster's own texts as the bright pixels. Scanning rows from the
    // top then returns the first one above the threshold, so lines lower down don't affect the
    // result.
    const auto picture = render(AnyView(DiscoverCollectionPoster(title, 1, description, CardImage(),
                                                                 [] { return AnyView(Color::black()); })),
                                {200, 320}, ColorScheme::dark);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y).r > 235)
                return y / kScale;
    // No bright pixel at all; the caller's check that the title starts below 100 points also
    // catches this.
    return -1;
}

TEST(DiscoverCollectionPosterText, TheTextBlockGrowsOnlyWithTheTitleUpToTwoLines) {
    // The baseline for the rest: a one-line title with an empty description.
    const double oneLine = titleTop("Calm", "");
    ASSERT_GT(oneLine, 100);
    // The two description lines are reserved whatever the description: blank, one line or more.
    for (const std::string& description :
         {std::string(" \n\n "), std::string("One line"),
          std::string("A description long enough to fill two lines and then a third and a fourth one too")})
        EXPECT_NEAR(titleTop("Calm", description), oneLine, 0.5) << description;
    // A long title takes two lines and no more.
    const double twoLines = titleTop("A title long enough for three lines or more at this width", "Short");
    // Paired with an empty description while the two-line title has a short one, so the comparison
    // below also relies on the reserved description lines.
    const double manyLines = titleTop(
        "A title long enough for three lines or more at this width, and then even longer than that", "");
    // The block grows upwards, so a second title line moves the title's top to a smaller y. A
    // shift between 20 and 35 points is one extra line, neither none nor two.
    EXPECT_GT(oneLine - twoLines, 20);
    EXPECT_LT(oneLine - twoLines, 35);
    EXPECT_NEAR(manyLines, twoLines, 0.5);
}

// Gives null both for a missing root and for any child count other than one, so the caller's
// single null check also proves that the poster is the window's only element.
QAccessibleInterface* onlyChild(QAccessibleInterface* root) {
    return root && root->childCount() == 1 ? root->child(0) : nullptr;
}

TEST(DiscoverCollectionPosterAccessibility, OneElementReadingTheTitleCountAndDescription) {
    struct Case {
        std::string language;
        std::int64_t count;
        std::string description;
        std::string label;
        std::string value;
    };
    // The count goes into the text without a singular form, so 1 reads "1 wallpapers". The value
    // is the trimmed description, and a blank one gives an empty value.
    const Case cases[] = {
        {"en", 8, "Slow gradients to rest your eyes on.", "Calm Colours, 8 wallpapers",
         "Slow gradients to rest your eyes on."},
        {"de", 8, "\n Slow gradients. \n", "Calm Colours, 8 Hintergrundbilder", "Slow gradients."},
        {"en", 1, " \n ", "Calm Colours, 1 wallpapers", ""},
        {"fr", 12, "", "Calm Colours, 12 wallpapers", ""}, // no French table: the key's own text
    };
    for (const auto& c : cases) {
        auto window = platform::ui::Window::make(Rect(0, 0, 200, 300));
        auto hosting = std::make_shared<declarative::HostingView>(
            AnyView(DiscoverCollectionPoster("Calm Colours", c.count, c.description, CardImage(), [] {
                // The artwork carries text on purpose: if it were exposed, it would show up as an
                // extra element or child.
                return AnyView(declarative::Text("Artwork text"));
            })).environment<declarative::LocaleLanguageKey>(c.language));
        hosting->setFrame(Rect(0, 0, 200, 300));
        window->setContentView(hosting);
        hosting->updateNow();
        // Has to come before the interface is fetched, as the checks below read the window through
        // Qt's accessibility tree.
        platform::ui::exposeAccessibility(*window);
        auto* poster = onlyChild(platform::ui::accessibleInterface(*window));
        ASSERT_NE(poster, nullptr) << c.language;
        EXPECT_EQ(poster->text(QAccessible::Name).toStdString(), c.label);
        EXPECT_EQ(poster->text(QAccessible::Value).toStdString(), c.value);
        EXPECT_EQ(poster->childCount(), 0) << "the artwork and texts are not elements of their own";
        window->close();
    }
}

} // namespace
