/*
 * Checks how provider names are read out of the wallpaper choices in a property list store, and
 * how they decide whether a wallpaper counts as selected. Fixture strings of XML are joined into a
 * store body, parsed, and handed to the static readers of Selection. The tests go from one choice,
 * to the order of entries, to the questions asked of a whole store. The last one reads a file
 * written by Python's plistlib, so the reader is measured against a second implementation.
 * Malformed parts are expected to give empty results, not errors.
 */
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "SystemWallpaperStoreFixtures.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using marivolt::ExtensionWallpaperSelection;
using Selection = ExtensionWallpaperSelection;
using namespace store_fixtures;
using Set = std::set<std::string>;

// The shape of Choices is all or nothing: one string among the dictionaries empties the result,
// though provider a stands right beside it. A dictionary that merely lacks Provider is skipped,
// and its neighbours still count.
TEST(ExtensionWallpaperSelectionTest, ProvidersOfAChoiceAreReadTolerantly) {
    struct Case {
        const char* name;
        std::string xml;
        Set expected;
    };
    const Case cases[] = {
        {"duplicates collapse, items without a provider are skipped",
         "<dict><key>Content</key><dict><key>Choices</key><array>"
         "<dict><key>Provider</key><string>a</string></dict><dict><key>Provider</key><string>a</string></"
         "dict>"
         "<dict><key>Files</key><array/></dict></array></dict></dict>",
         {"a"}},
        {"two providers", choice({"a", "b"}), {"a", "b"}},
        {"a string", "<string>a</string>", {}},
        {"content is an array", "<dict><key>Content</key><array/></dict>", {}},
        {"choices hold a string among dictionaries",
         "<dict><key>Content</key><dict><key>Choices</key><array><dict><key>Provider</key><string>a</"
         "string></dict>"
         "<string>b</string></array></dict></dict>",
         {}},
        {"provider is a number",
         "<dict><key>Content</key><dict><key>Choices</key><array><dict><key>Provider</key><integer>1</"
         "integer></dict>"
         "</array></dict></dict>",
         {}},
    };
    for (const auto& c : cases) {
        // providers takes a pointer, so the parsed value needs a named variable that outlives the
        // call.
        auto value = xmlValue(c.xml);
        EXPECT_EQ(Selection::providers(&value), c.expected) << c.name;
    }
    // A null pointer gives the empty set, so a lookup that found nothing can be passed straight
    // on.
    EXPECT_EQ(Selection::providers(nullptr), Set{});
}

TEST(ExtensionWallpaperSelectionTest, EntriesAreListedInStoreOrderSkippingWhatIsNotAnEntry) {
    // The keys are written in another order than the expected one, with SystemDefault ahead of
    // AllSpacesAndDisplays and a space's Displays ahead of its Default, so following the text
    // would fail. The strings under D2 and S2 sit where an entry and a space belong, and must be
    // passed over without ending the walk.
    const Store store = xmlStore(
        key("SystemDefault") + individual(choice({"sd"}), "") + key("AllSpacesAndDisplays") +
        individual(choice({"all"}), "") + key("Displays") + "<dict>" + key("D1") +
        individual(choice({"d1"}), "") + key("D2") + "<string>bad</string></dict>" + key("Spaces") +
        "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" + key("D1") +
        individual(choice({"s1d1"}), "") + "</dict>" + key("Default") + individual(choice({"s1"}), "") +
        "</dict>" + key("S2") + "<string>not a space</string></dict>");
    std::vector<std::string> order;
    for (const auto& entry : Selection::allEntries(store)) {
        // Every valid entry in this store has a Desktop, which at() needs, since it throws on a
        // missing key. The single provider name then serves as the label of its entry.
        auto names = Selection::providers(&entry.at("Desktop"));
        order.push_back(names.empty() ? "?" : *names.begin());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"all", "sd", "d1", "s1", "s1d1"}));
}

TEST(ExtensionWallpaperSelectionTest, SelectionTestsOverStores) {
    const std::string ours = choice({kOwn});
    const std::string aerials = choice({kAerials});
    struct Case {
        const char* name;
        std::string body;
        bool contains;
        bool desktop;
        bool idle;
        Set displayD1;
    };
    // containsChoice finds the provider even in a Linked value that the entry's type does not use.
    // The desktop and idle tests answer from AllSpacesAndDisplays, and desktop wants the provider
    // alone: beside aerials, contains is true but desktop false. displayD1 tries the entry of D1,
    // then the all-displays entry, then SystemDefault, taking Linked from a linked entry and
    // Desktop from an individual one. A malformed Desktop ends that search with an empty set,
    // whereas an absent one lets it go on.
    const Case cases[] = {
        {"empty store", "", false, false, false, {}},
        {"selected everywhere",
         key("AllSpacesAndDisplays") + individual(ours, ours),
         true,
         true,
         true,
         {kOwn}},
        {"desktop beside aerials",
         key("AllSpacesAndDisplays") + individual(choice({kOwn, kAerials}), ours),
         true,
         false,
         true,
         {kOwn, kAerials}},
        {"linked entry still tests Desktop",
         key("AllSpacesAndDisplays") + "<dict><key>Type</key><string>linked</string><key>Desktop</key>" +
             ours + "<key>Linked</key>" + aerials + "</dict>",
         true,
         true,
         false,
         {kAerials}},
        {"only mention is Linked of an individual entry",
         key("Spaces") +
             "<dict><key>S</key><dict><key>Default</key><dict><key>Type</key><string>individual</string>"
             "<key>Linked</key>" +
             ours + "</dict></dict></dict>",
         true,
         false,
         false,
         {}},
        {"all-displays entry is a string",
         key("AllSpacesAndDisplays") + "<string>$null</string>",
         false,
         false,
         false,
         {}},
        {"own display entry linked without Linked falls through",
         key("AllSpacesAndDisplays") + individual(aerials, "") + key("Displays") +
             "<dict><key>D1</key><dict><key>Type</key><string>linked</string><key>Desktop</key>" + ours +
             "</dict></dict>",
         true,
         false,
         false,
         {kAerials}},
        {"no display entry and no all-displays desktop: system default",
         key("AllSpacesAndDisplays") + individual("", ours) + key("SystemDefault") + linked(choice({"sys"})),
         true,
         false,
         true,
         {"sys"}},
        {"malformed choice decides with nothing",
         key("Displays") + "<dict><key>D1</key>" + individual("<string>x</string>", "") + "</dict>" +
             key("AllSpacesAndDisplays") + individual(ours, ours),
         true,
         true,
         true,
         {}},
    };
    for (const auto& c : cases) {
        const Store store = xmlStore(c.body);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Selection::containsChoice(kOwn, store), c.contains);
        EXPECT_EQ(Selection::isDesktopSelected(kOwn, store), c.desktop);
        EXPECT_EQ(Selection::isIdleSelected(kOwn, store), c.idle);
        // isSelected has no column of its own, because it must equal desktop and idle taken
        // together.
        EXPECT_EQ(Selection::isSelected(kOwn, store), c.desktop && c.idle);
        EXPECT_EQ(Selection::desktopProviders("D1", store), c.displayD1);
    }
}

TEST(ExtensionWallpaperSelectionTest, ReadsABinaryStoreWrittenByPlistlib) {
    // Python writes the store and reads it back, so without it there is nothing to compare; a skip
    // keeps that apart from a failure.
    if (!havePython()) {
        GTEST_SKIP() << "Debian's /usr/bin/python3 is missing (scripts/setup installs it)";
    }
    platform::foundation::TemporaryDirectory dir;
    auto file = dir.path() / "Index.plist";
    // The result is Python source, not XML: the bytes and datetime expressions make plistlib write
    // data and date values.
    auto item = [](const char* provider) {
        return std::string("{'Content': {'Choices': [{'Provider': '") + provider +
               "', 'Configuration': b'x', 'Files': []}], 'Shuffle': '$null'}, "
               "'LastSet': datetime.datetime(2026, 1, 2, 3, 4, 5)}";
    };
    // Display 7 has its own entry, linked to aerials, while 8 has none. So 7 answers with
    // kAerials, and 8 falls back to the all-displays entry and answers with kOwn.
    writeWithPlistlib(file, "{'AllSpacesAndDisplays': {'Type': 'individual', 'Desktop': " + item(kOwn) +
                                ", 'Idle': " + item(kOwn) +
                                "}, 'Displays': {'7': {'Type': 'linked', 'Linked': " + item(kAerials) +
                                "}}, 'Extra': [1, 2.5, True]}");
    const Store store = Selection::readIndex(file);
    EXPECT_TRUE(Selection::isSelected(kOwn, store));
    EXPECT_EQ(Selection::desktopProviders("7", store), Set{kAerials});
    EXPECT_EQ(Selection::desktopProviders("8", store), Set{kOwn});
    // The unknown key and the dates come through as they are.
    EXPECT_EQ(asJson(store), readBackWithPlistlib(file));
}
