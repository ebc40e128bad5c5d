/*
 * Checks how typed text becomes a blocked tag and how tags sort, then how the settings section
 * edits the stored set. An edit goes from newTagInput through addTag or removeTag into a binding,
 * whose setter writes the key in the fixture's preferences. The result is read back through a
 * second AppPreferences built on the same suite name and file, so the checks don't rely on the
 * object that made the change. Each section test has a temporary folder of its own and so starts
 * from the default set, which holds just "anime girl".
 */
#include "Marivolt/Settings/BlockedTagsSettingsSection.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using Tags = blocked_tags::TagSet;

namespace {

// The two keys over a defaults file of the test's own, and the section over them.
struct TagsFixture {
    // Declared before preferences because members are built in order and preferences needs the
    // folder's path; the folder is also destroyed last.
    platform::foundation::TemporaryDirectory folder;
    AppPreferences preferences{
        platform::foundation::UserDefaults("settings-tests", folder.path() / "defaults.plist")};

    // The four lambdas hold references to the keys, not copies of their values, so the fixture has
    // to outlive the section it hands out.
    BlockedTagsSettingsSection section() {
        const auto& enabled = preferences.enableTagBlocking();
        const auto& tags = preferences.blockedTags();
        return BlockedTagsSettingsSection(
            declarative::Binding<bool>::make([&enabled] { return enabled.get(); },
                                             [&enabled](const bool& v) { enabled.set(v); }),
            declarative::Binding<Tags>::make([&tags] { return tags.get(); },
                                             [&tags](const Tags& v) { tags.set(v); }));
    }
    // What a fresh reader of the file sees.
    Tags storedTags() const {
        AppPreferences reader{
            platform::foundation::UserDefaults("settings-tests", folder.path() / "defaults.plist")};
        return reader.blockedTags().get();
    }
};

} // namespace

TEST(BlockedTags, TypedTextAsATable) {
    struct Case {
        const char* typed;
        std::optional<std::string> tag;
    };
    // Only the ends are trimmed: the comma and the double space inside "cyber,punk  city" survive.
    // Text with nothing left after trimming gives no tag at all, not an empty one.
    const std::vector<Case> cases = {
        {"  Anime GIRL \n", "anime girl"},
        {"\t\u3000Cyber,Punk  City\u00a0", "cyber,punk  city"}, // ideographic and no-break spaces trimmed
        {"   \n\t ", std::nullopt},
        {"", std::nullopt},
        {"\u00c9COLE", "\u00e9cole"},
        {"\u0130stanbul", "i\u0307stanbul"}, // full mapping, whatever the locale: dotted capital I
        {"STRASSE \u1E9E", "strasse \u00df"},
        {"\xff\xfe", std::nullopt}, // not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(blocked_tags::normalized(c.typed), c.tag) << c.typed;
}

TEST(BlockedTags, ChipsSortByCodePointsOfComposedText) {
    // "e" + combining acute sorts as the composed U+00E9, after every ASCII letter; capitals first.
    const Tags tags{"zebra", "e\u0301clair", "Apple", "apple", "\u00e9t\u00e9"};
    // The first code points decide: A is 0x41, a is 0x61, z is 0x7A and the composed letter is
    // 0xE9. The last two tags tie there, so c (0x63) before t (0x74) settles them. Compared
    // uncomposed, the first of them would start with a plain e (0x65) and land before "zebra". The
    // result keeps the tag's own decomposed spelling.
    EXPECT_EQ(blocked_tags::sorted(tags),
              (std::vector<std::string>{"Apple", "apple", "zebra", "e\u0301clair", "\u00e9t\u00e9"}));
}

TEST(BlockedTagsSection, EditsAsATableOverTheDefaultsFile) {
    struct Case {
        const char* title;
        std::vector<std::string> typed; // each typed and added in turn
        // The whole set expected in the file, so the default tag is listed wherever it is still
        // there.
        Tags stored;
        std::string fieldAfter;
    };
    const std::vector<Case> cases = {
        {"nothing typed: the default", {}, {"anime girl"}, ""},
        {"trimmed and lower-cased", {"  Cats \n"}, {"anime girl", "cats"}, ""},
        {"a duplicate in another case changes nothing", {"ANIME GIRL"}, {"anime girl"}, ""},
        {"spaces only: nothing stored, the field keeps its text", {"   "}, {"anime girl"}, "   "},
        {"several", {"b", "a", "c"}, {"a", "anime girl", "b", "c"}, ""},
    };
    for (const auto& c : cases) {
        TagsFixture f;
        auto section = f.section();
        // A field that addTag did not clear still holds its text here, and set replaces it, so the
        // rows with several entries don't run together.
        for (const auto& text : c.typed) {
            section.newTagInput.set(text);
            section.addTag();
        }
        EXPECT_EQ(f.storedTags(), c.stored) << c.title;
        EXPECT_EQ(section.newTagInput.get(), c.fieldAfter) << c.title;
    }
}

TEST(BlockedTagsSection, RemovingTheLastChipStoresAnEmptySetNotTheDefault) {
    TagsFixture f;
    auto section = f.section();
    // The default set has this one tag, so removing it leaves nothing. The empty set must be
    // stored as a value: if it read back like a key never written, the default tag would return.
    section.removeTag("anime girl");
    EXPECT_EQ(f.storedTags(), Tags{});
    // An unknown tag is no error.
    section.removeTag("nothing");
    EXPECT_EQ(f.storedTags(), Tags{});
}

TEST(BlockedTagsSection, ChipRemoveButtonNamesItsTag) {
    bool removed = false;
    BlockedTagChip chip("anime girl", [&removed] { removed = true; });
    EXPECT_EQ(chip.removeButtonLabel(), "Remove tag anime girl");
    chip.onRemove();
    EXPECT_TRUE(removed);
}
