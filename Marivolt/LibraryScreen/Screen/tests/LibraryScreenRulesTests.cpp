// The screen's plain rules as tables: the empty states, the chip row, the picker's space and the
// name of a new playlist.
#include "Marivolt/LibraryScreen/Screen/LibraryScreenRules.hpp"

#include <gtest/gtest.h>

namespace marivolt {
namespace {

const SceneCapabilities none;
const SceneCapabilities interactive = SceneCapabilities::interactive;
const SceneCapabilities sound = SceneCapabilities::sound;

TEST(LibraryScreenRules, TheEmptyStateFollowsTheSearchTheChipsAndTheSection) {
    struct Case {
        const char* search;
        SceneCapabilities filter;
        LibrarySection section;
        LibraryEmptyState expected;
    };
    const Case cases[] = {
        {"",
         none,
         LibrarySection::all,
         {"folder", "Your Library is Empty",
          "Use the browser to download marivolts or create your own in the editor.", "Browse Marivolts",
          false}},
        {"",
         none,
         LibrarySection::favorites,
         {"heart", "No Favorites Yet",
          "Browse marivolts and click the heart icon to add them to your favorites.", "Browse Marivolts",
          false}},
        // Blanks and line breaks are no search.
        {" \t\n\u00A0",
         none,
         LibrarySection::favorites,
         {"heart", "No Favorites Yet",
          "Browse marivolts and click the heart icon to add them to your favorites.", "Browse Marivolts",
          false}},
        {"",
         interactive,
         LibrarySection::all,
         {"magnifyingglass", "No Results",
          "No marivolts in Library have everything the chosen filters ask for.", "Clear Filters", true}},
        {"  ",
         sound,
         LibrarySection::favorites,
         {"magnifyingglass", "No Results",
          "No marivolts in Favorites have everything the chosen filters ask for.", "Clear Filters", true}},
        {"dunes",
         none,
         LibrarySection::favorites,
         {"magnifyingglass", "No Results",
          "No marivolts in Favorites match your search. Try another name or description.", "Clear Search",
          true}},
        {"dunes",
         interactive,
         LibrarySection::all,
         {"magnifyingglass", "No Results",
          "No marivolts in Library match your search. Try another name or description.", "Clear Filters",
          true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(libraryEmptyState(c.search, c.filter, c.section), c.expected)
            << "search \"" << c.search << "\"";
}

TEST(LibraryScreenRules, TheChipRowOffersWhatTheItemsCanDoAndWhatIsOn) {
    using Map = std::map<std::string, SceneCapabilities>;
    auto titles = [](const std::vector<LibraryCapabilityChip>& chips) {
        std::vector<std::string> out;
        for (const auto& chip : chips)
            out.push_back(chip.title + (chip.isSelected ? "*" : ""));
        return out;
    };
    using Titles = std::vector<std::string>;
    // Nothing interactive or sound-reactive and nothing on: no row. Time and live info are
    // never offered.
    EXPECT_TRUE(libraryCapabilityChips({}, none).empty());
    EXPECT_TRUE(libraryCapabilityChips(
                    Map{{"a", SceneCapabilities::daylight}, {"b", SceneCapabilities::liveInfo}}, none)
                    .empty());
    // Table order whatever the order of the items.
    EXPECT_EQ(titles(libraryCapabilityChips(Map{{"a", sound}, {"b", interactive}}, none)),
              (Titles{"Interactive", "Sound"}));
    EXPECT_EQ(titles(libraryCapabilityChips(Map{{"a", SceneCapabilities{interactive, sound}}}, sound)),
              (Titles{"Interactive", "Sound*"}));
    // A chip that is on stays after its items are gone.
    EXPECT_EQ(titles(libraryCapabilityChips({}, interactive)), (Titles{"Interactive*"}));
    auto chips = libraryCapabilityChips(Map{{"a", sound}}, none);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].tooltip, "Reacts to sound");
    EXPECT_EQ(chips[0].symbol, "waveform");
}

TEST(LibraryScreenRules, ThePickersLeadingSpace) {
    struct Case {
        platform::graphics::Rect frame;
        double width;
    };
    const Case cases[] = {
        // minimum x 0, middle 500, maximum 1000: leading 146, a 276, b 368.
        {{{0, 0}, {1000, 700}}, 276},
        // minimum x 200, middle 400, maximum 600: leading 216, a 106, b raised to 1.
        {{{200, 0}, {400, 700}}, 1},
        // Exactly 1 is not greater than 1: leading 146, a = 501 - 146 - 78, b = 1001 - 648.
        {{{1, 0}, {1000, 700}}, 277},
        // Just above 1: leading 17.5, a = 501.5 - 17.5 - 78 = 406, b = 498.
        {{{1.5, 0}, {1000, 700}}, 406},
        // Before the first report the frame is zero: 1 point.
        {{}, 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(libraryPickerLeadingSpace(c.frame), c.width) << c.frame.origin.x;
}

TEST(LibraryScreenRules, ANewPlaylistTakesTheFirstFreeName) {
    struct Case {
        std::set<std::string> taken;
        const char* name;
    };
    const Case cases[] = {
        {{}, "Playlist"},
        {{"Playlist"}, "Playlist 1"},
        {{"Playlist", "Playlist 1"}, "Playlist 2"},
        {{"Playlist 1"}, "Playlist"},
        {{"Playlist", "Playlist 2"}, "Playlist 1"},
        {{"Playlist", "Playlist 1", "Playlist 2", "Playlist 3"}, "Playlist 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(newLibraryPlaylistName(c.taken), c.name);
}

} // namespace
} // namespace marivolt
