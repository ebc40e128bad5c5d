// The filter popover in an offscreen window, driven by synthesised clicks on its chips: what each
// click writes and reports, the "Clear" buttons, the help texts and the fixed width.

#include "Marivolt/BrowseScreen/ColorChip.hpp"
#include "Marivolt/BrowseScreen/FilterPopoverView.hpp"
#include "Marivolt/BrowseScreen/tests/BrowseScreenWindow.hpp"

#include <unicode/locid.h>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;

namespace {

using Categories = FilterPopoverView::Categories;
using Colors = FilterPopoverView::Colors;

// Every callback, in order, as "<dimension>:<raw values joined by ,>".
struct Calls {
    std::vector<std::string> log;
    // Writes the whole set as reported, in the set's own iteration order: blue and red give
    // "color:blue,red", and an empty set gives just "color:". A cleared section therefore still
    // leaves an entry, unlike a callback that never ran.
    template <class Set> void add(const std::string& name, const Set& set) {
        std::string text = name + ":";
        bool first = true;
        for (const auto& value : set) {
            // Motion levels get their raw value from a free function, the other types from a
            // member. The choice must be made at compile time, as the branch not taken need not
            // compile for the set's type.
            if constexpr (std::is_same_v<typename Set::value_type, MotionLevel>)
                text += (first ? "" : ",") + std::string(motion_level::rawValue(value));
            else
                text += (first ? "" : ",") + value.rawValue();
            first = false;
        }
        log.push_back(text);
    }
};

// The popover over state of its own, as the browse screen holds it.
struct Harness : declarative::View<Harness> {
    // Shared with the fixture, which reads the log while the popover's callbacks append to it.
    std::shared_ptr<Calls> calls;
    declarative::State<Categories> categories{{}, "categories"};
    declarative::State<FilterPopoverView::Resolutions> resolutions{{}, "resolutions"};
    declarative::State<FilterPopoverView::Formats> formats{{}, "formats"};
    declarative::State<Colors> colors{{}, "colors"};
    declarative::State<FilterPopoverView::MotionLevels> motion{{}, "motion"};
    declarative::State<BrowseSortOption> sort{BrowseSortOption::mostRecent, "sort"};

    explicit Harness(std::shared_ptr<Calls> c) : calls(std::move(c)) {}
    // Each section gets a binding for its value and a separate callback for its report. The tests
    // check the two independently: the binding through which chips show as selected, the callback
    // through the log.
    AnyView body() const {
        FilterPopoverView popover;
        popover.selectedCategories = categories.binding();
        popover.selectedResolutions = resolutions.binding();
        popover.selectedFormats = formats.binding();
        popover.selectedColors = colors.binding();
        popover.selectedMotionLevels = motion.binding();
        popover.sortOption = sort.binding();
        // The callbacks capture this copy of the pointer and not the harness, so they stay valid
        // however long the view value itself lives.
        auto c = calls;
        popover.onCategoriesChange = [c](const auto& set) { c->add("category", set); };
        popover.onResolutionsChange = [c](const auto& set) { c->add("resolution", set); };
        popover.onFormatsChange = [c](const auto& set) { c->add("format", set); };
        popover.onColorsChange = [c](const auto& set) { c->add("color", set); };
        popover.onMotionLevelsChange = [c](const auto& set) { c->add("motion", set); };
        // The sort is a single value and not a set, so it bypasses add() and is logged by its raw
        // value.
        popover.onSortChange = [c](const BrowseSortOption& option) {
            c->log.push_back("sort:" + option.rawValue());
        };
        // The frame fills the window and holds the popover at its top left corner.
        return AnyView(std::move(popover))
            .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                              .maxHeight = declarative::infinity,
                                              .alignment = declarative::Alignment::topLeading()});
    }
};

class FilterPopoverTest : public ::testing::Test {
protected:
    // The tests find chips by English labels, so the locale must not depend on the machine. The
    // members are initialised before this runs, so savedLocale already holds the previous default,
    // which TearDown puts back.
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    void TearDown() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(savedLocale, status);
    }

    // A missing label is recorded as a failure and the hosting view stands in for the chip, so
    // that the test can go on without a null reference. Later failures in the same test may just
    // follow from that one.
    const platform::ui::View& chip(const std::string& label) {
        const auto* found = labelled(*shown.hosting, label);
        EXPECT_NE(found, nullptr) << label;
        return found ? *found : *shown.hosting;
    }
    // The update after the click lets the new state reach the views before the next check. The
    // chip is looked up afresh on each call, so no reference is kept across an update.
    void click(const std::string& label) {
        clickView(chip(label));
        shown.update();
    }
    // The assertion leaves only this helper when the button is missing; the calling test goes on
    // and its later checks run.
    void clickClear(const std::string& section) {
        const auto* clear = identified(*shown.hosting, "filter-clear-" + section);
        ASSERT_NE(clear, nullptr) << section;
        clickView(*clear);
        shown.update();
    }
    // Returns the section names in the order viewsMatching yields the buttons, without sorting
    // them. The 13 characters cut off are the prefix "filter-clear-", so "filter-clear-color"
    // gives "color"; the two must change together.
    std::vector<std::string> clearButtons() {
        std::vector<std::string> sections;
        for (const auto* view : viewsMatching(
                 *shown.hosting, [](const auto& e) { return e.identifier.starts_with("filter-clear-"); }))
            sections.push_back(platform::ui::accessibilityElement(*view)->identifier.substr(13));
        return sections;
    }
    std::string help(const std::string& label) {
        return platform::ui::accessibilityElement(chip(label))->help;
    }

    // The declaration order matters: the locale is saved first, and calls must exist before shown,
    // whose harness copies the pointer.
    icu::Locale savedLocale = icu::Locale::getDefault();
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
    Shown shown{AnyView(Harness(calls)), {348, 900}};
};

TEST_F(FilterPopoverTest, ACategoryChipTogglesItsCategoryAndOnlyItsSectionOffersClear) {
    EXPECT_TRUE(clearButtons().empty()) << "nothing selected, nothing to clear";
    EXPECT_FALSE(isSelected(chip("Anime")));

    click("Anime");
    EXPECT_EQ(calls->log, (std::vector<std::string>{"category:anime"}));
    EXPECT_TRUE(isSelected(chip("Anime")));
    EXPECT_EQ(clearButtons(), (std::vector<std::string>{"category"}));

    // The second click takes the category out again, and the callback reports the now empty set.
    click("Anime");
    EXPECT_EQ(calls->log, (std::vector<std::string>{"category:anime", "category:"}));
    EXPECT_FALSE(isSelected(chip("Anime")));
    EXPECT_TRUE(clearButtons().empty());
}

TEST_F(FilterPopoverTest, TwoColoursReportTwiceAndClearInColorTouchesOnlyColours) {
    // One chip in each of three other sections is selected first, so that clearing the colours has
    // something it could wrongly touch.
    click("Gaming");
    click("4K");
    click("Slow");
    click("Red");
    click("Blue");
    // Each click reports its section's full selection, not only the chip clicked. Red was clicked
    // before blue, yet the last entry reads "blue,red", because the log follows the set's order.
    EXPECT_EQ(calls->log, (std::vector<std::string>{"category:gaming", "resolution:4K", "motion:slow",
                                                    "color:red", "color:blue,red"}));
    EXPECT_EQ(clearButtons(), (std::vector<std::string>{"category", "color", "motion", "resolution"}));

    // With the log emptied, the next check sees only what the Clear button reports: one call with
    // an empty set, not one for each colour removed.
    calls->log.clear();
    clickClear("color");
    EXPECT_EQ(calls->log, (std::vector<std::string>{"color:"}));
    EXPECT_FALSE(isSelected(chip("Red")));
    EXPECT_FALSE(isSelected(chip("Blue")));
    EXPECT_TRUE(isSelected(chip("Gaming")));
    EXPECT_TRUE(isSelected(chip("4K")));
    EXPECT_TRUE(isSelected(chip("Slow")));
    EXPECT_EQ(clearButtons(), (std::vector<std::string>{"category", "motion", "resolution"}));
}

TEST_F(FilterPopoverTest, TheSelectedSortChipReportsAgainAndExactlyOneSortIsSelected) {
    // These are the chips' titles, which can differ from the raw values in the log: "Trending"
    // reports "Most Popular (This Week)".
    const std::vector<std::string> titles = {"Most Recent", "Most Popular", "Trending", "Popular This Month",
                                             "Shuffle"};
    auto selectedSorts = [&] {
        std::vector<std::string> selected;
        for (const auto& title : titles)
            if (isSelected(chip(title)))
                selected.push_back(title);
        return selected;
    };
    EXPECT_EQ(selectedSorts(), (std::vector<std::string>{"Most Recent"}));
    // "Most Recent" is already the harness's initial sort, so this click changes nothing and must
    // still be reported. The second click on "Trending" checks the same for a sort chosen by hand;
    // unlike a category chip, it stays selected.
    click("Most Recent");
    click("Trending");
    click("Trending");
    EXPECT_EQ(calls->log, (std::vector<std::string>{"sort:Most Recent", "sort:Most Popular (This Week)",
                                                    "sort:Most Popular (This Week)"}));
    EXPECT_EQ(selectedSorts(), (std::vector<std::string>{"Trending"}));
    EXPECT_TRUE(clearButtons().empty()) << "the sort has no Clear";
}

TEST_F(FilterPopoverTest, ChipsShowShortTitlesWithTheLongDescriptionsOnlyAsHelp) {
    // A resolution's raw value is its chip's label and its display name is the help. The lookup by
    // display name must find nothing, or the long text would have become a label.
    for (const auto& resolution : MarivoltResolution::allCases()) {
        SCOPED_TRACE(resolution.rawValue());
        EXPECT_EQ(help(resolution.rawValue()), resolution.displayName());
        EXPECT_EQ(labelled(*shown.hosting, resolution.displayName()), nullptr)
            << "the description is no label";
    }
    EXPECT_EQ(help("5K+"), "5K and above (5120\u00d72880+)");
    EXPECT_EQ(help("Anime"), "Anime and manga artwork");
    EXPECT_EQ(help("Ultrawide"), "21:9 and wider aspect ratios");
    // These chips have no help, which reads as an empty string.
    for (const auto* label : {"Static", "Slow", "Medium", "Dynamic", "Most Recent", "Shuffle"})
        EXPECT_EQ(help(label), "") << label;
    EXPECT_EQ(help("Black"), "Filter by black tones");
    // Asks the chip type directly for the text, without a chip on screen.
    EXPECT_EQ(ColorChip::helpText(FilterColor::teal), "Filter by teal tones");
}

TEST_F(FilterPopoverTest, ThePopoverIs348PointsWideAndItsChipRowsWrapInsideIt) {
    const auto size = shown.hosting->fittingSize();
    EXPECT_DOUBLE_EQ(size.width, 348);
    std::set<double> rows;
    for (const auto& category : MarivoltCategory::allCases()) {
        const auto& view = chip(category.displayName());
        const auto frame = view.convertRectToWindow(view.bounds());
        // The limits are a 16 point margin on both sides, x from 16 to 332, with half a point of
        // tolerance for fractional layout.
        EXPECT_GE(frame.origin.x, 16 - 0.5) << category.rawValue();
        EXPECT_LE(frame.origin.x + frame.size.width, 348 - 16 + 0.5) << category.rawValue();
        // Rounding lets chips of one row count once even if their tops differ by a tiny fraction;
        // the set's size is then the number of rows.
        rows.insert(std::round(frame.origin.y));
    }
    EXPECT_GE(rows.size(), 3u) << "twelve categories wrap onto several rows";
    // The section titles are upper case.
    EXPECT_NE(labelled(*shown.hosting, "SORT BY"), nullptr);
    EXPECT_NE(labelled(*shown.hosting, "RESOLUTION"), nullptr);
}

} // namespace
