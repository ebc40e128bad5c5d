/*
 * Tests how the store is rewritten when the extension's choice is selected, restored from a prior
 * store or removed. Expected stores are spelled out in XML, independently of the code that builds
 * the choice, and compared after parsing. Single entries come first, since restoring a store
 * applies the same rules entry by entry, and the last test joins selecting, saving and restoring
 * into a round trip. Results that are whole stores are also written to disk and read by plistlib
 * where Python is available.
 */
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "SystemWallpaperStoreFixtures.hpp"

#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using marivolt::ExtensionWallpaperSelection;
using Selection = ExtensionWallpaperSelection;
using platform::foundation::Data;
using platform::foundation::Date;
using namespace store_fixtures;

namespace {

// A fixed time, spelled out again in oursXML. With the current time the choice could not be
// compared for equality.
const Date kDate = *Date::fromISO8601("2026-03-01T09:30:00Z");

// The choice the extension writes, spelled out independently as XML.
std::string oursXML() {
    // The options are a property list of their own, stored as binary data inside the entry and
    // therefore written as Base64 in XML. The static variable builds the text once for all calls.
    static const std::string options = platform::foundation::writePropertyList(
                                           PropertyList(PropertyList::Dictionary{{"values", PropertyList()}}),
                                           platform::foundation::PropertyListFormat::Binary)
                                           .base64EncodedString();
    return std::string(
               "<dict><key>Content</key><dict><key>Choices</key><array><dict><key>Provider</key><string>") +
           kOwn +
           "</string><key>Configuration</key><data>bWFyaXZvbHQ=</data><key>Files</key><array/></dict></array>"
           "<key>EncodedOptionValues</key><data>" +
           options +
           "</data><key>Shuffle</key><string>$null</string></dict><key>LastSet</"
           "key><date>2026-03-01T09:30:00Z</date>"
           "<key>LastUse</key><date>2026-03-01T09:30:00Z</date></dict>";
}

// The extra keys are XML put in ahead of Type, for entries whose unrelated keys have to survive
// the selection. Desktop and Idle both hold our choice.
std::string oursEntry(const std::string& extraKeys = "") {
    return "<dict>" + extraKeys + "<key>Type</key><string>individual</string><key>Desktop</key>" + oursXML() +
           "<key>Idle</key>" + oursXML() + "</dict>";
}

class RewriteTest : public ::testing::Test {
protected:
    // The result must be the expected store, and survive a write and a read by plistlib unchanged.
    void expectStore(const Store& result, const Store& expected, const char* name) {
        EXPECT_EQ(result, expected) << name;
        // Without Python the comparison in memory has already been made, and only the trip through
        // the file is left out.
        if (!havePython()) {
            return;
        }
        auto file = dir.path() / "Index.plist";
        Selection::writeIndex(result, file);
        EXPECT_EQ(readBackWithPlistlib(file), asJson(expected)) << name;
    }
    // Each test gets a new fixture and so a new folder; the cases within one test write the same
    // file in turn.
    platform::foundation::TemporaryDirectory dir;
};

} // namespace

TEST_F(RewriteTest, TheChoiceNamesTheProviderWithEmptyEncodedOptions) {
    const auto choice = Selection::choiceEntry(kOwn, Selection::defaultConfiguration(), kDate);
    EXPECT_EQ(PropertyList(choice), xmlValue(oursXML()));
    // find and data both return pointers, so this line requires that Content holds the key and
    // that its value is data.
    const Data& options = *choice.at("Content").find("EncodedOptionValues")->data();
    EXPECT_EQ(options.view().substr(0, 8), "bplist00");
    if (havePython()) {
        auto file = dir.path() / "options.plist";
        // The inner property list goes into a file of its own so that plistlib can parse it: to
        // the outer reader it is just a block of bytes.
        platform::foundation::writeFileAtomically(file, options);
        EXPECT_EQ(readBackWithPlistlib(file), PlainJson::parse(R"({"values": {}})"));
    }
}

TEST_F(RewriteTest, SelectingWritesTheChoiceIntoEveryEntryThatIsThere) {
    const std::string other = choice({kAerials});
    struct Case {
        const char* name;
        std::string before;
        std::string after;
    };
    // The two top-level entries are written whether they existed or not, while displays and spaces
    // change only where an entry is already there. Types are treated differently by level: a
    // display entry that is a string is replaced, but a space or a whole Displays value that is a
    // string stays. The Default of S3 had no idle choice and still gets ours for both.
    const Case cases[] = {
        {"empty store gets both top-level entries and nothing else", "",
         key("AllSpacesAndDisplays") + oursEntry() + key("SystemDefault") + oursEntry()},
        {"a linked entry becomes individual and keeps its other keys",
         key("AllSpacesAndDisplays") + "<dict><key>Type</key><string>linked</string><key>Linked</key>" +
             other + "<key>Foo</key><integer>7</integer></dict>" + key("Other") + "<true/>",
         key("AllSpacesAndDisplays") + oursEntry("<key>Foo</key><integer>7</integer>") +
             key("SystemDefault") + oursEntry() + key("Other") + "<true/>"},
        {"every display there, none added; a string entry is replaced",
         key("Displays") + "<dict>" + key("D1") + individual(other, other) + key("D2") +
             "<string>x</string></dict>",
         key("AllSpacesAndDisplays") + oursEntry() + key("SystemDefault") + oursEntry() + key("Displays") +
             "<dict>" + key("D1") + oursEntry() + key("D2") + oursEntry() + "</dict>"},
        {"displays that are not a dictionary stay", key("Displays") + "<string>x</string>",
         key("AllSpacesAndDisplays") + oursEntry() + key("SystemDefault") + oursEntry() + key("Displays") +
             "<string>x</string>"},
        {"spaces: no Default added, string space untouched",
         key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" + key("D1") +
             linked(other) + "</dict></dict>" + key("S2") + "<string>s</string>" + key("S3") + "<dict>" +
             key("Default") + individual(other, "") + "</dict></dict>",
         key("AllSpacesAndDisplays") + oursEntry() + key("SystemDefault") + oursEntry() + key("Spaces") +
             "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" + key("D1") + oursEntry() +
             "</dict></dict>" + key("S2") + "<string>s</string>" + key("S3") + "<dict>" + key("Default") +
             oursEntry() + "</dict></dict>"},
    };
    for (const auto& c : cases) {
        const Store before = xmlStore(c.before);
        const Store result = Selection::selecting(kOwn, Selection::defaultConfiguration(), before, kDate);
        expectStore(result, xmlStore(c.after), c.name);
        // A store must count as selected right after selecting, even if it holds parts that were
        // left alone, such as the string in place of Displays.
        EXPECT_TRUE(Selection::isSelected(kOwn, result)) << c.name;
    }
}

TEST_F(RewriteTest, RestoredEntryGivesBackWhatThePriorEntryHeld) {
    const std::string ours = choice({kOwn}, "ours");
    const std::string p1 = choice({kAerials}, "p1");
    const std::string x = choice({"com.x"}, "x");
    // An empty string means an absent choice when passed to individual, and an absent entry when
    // used as a whole column.
    const std::string none;
    struct Case {
        const char* name;
        std::string current;  // empty: absent
        std::string prior;    // empty: absent
        std::string expected; // empty: absent (remove)
    };
    // Desktop and idle are judged one by one, and just the part that is ours is replaced. With x
    // as desktop and our idle, a prior linked entry supplies p1 for the idle alone, so the result
    // is individual with x and p1. If the prior entry has nothing for a part, that part is
    // removed, and an entry left with only its Type goes altogether. A prior entry that is a
    // string counts as none. A choice that names another provider beside ours is not ours here and
    // stays.
    const Case cases[] = {
        {"both ours, prior linked: the prior entry", individual(ours, ours), linked(p1), linked(p1)},
        {"only idle ours, prior linked", individual(x, ours), linked(p1), individual(x, p1)},
        {"only desktop ours, prior linked", individual(ours, x), linked(p1), individual(p1, x)},
        {"both ours, prior without idle: idle removed", individual(ours, ours), individual(p1, none),
         individual(p1, none)},
        {"only desktop ours, no prior, idle remains", individual(ours, x), none, individual(none, x)},
        {"only desktop ours, no prior, only Type remains", individual(ours, none), none, none},
        {"both ours, no prior", individual(ours, ours), none, none},
        {"both ours, prior is a string", individual(ours, ours), "<string>p</string>", none},
        {"desktop names ours beside another", individual(choice({kOwn, kAerials}), x), linked(p1),
         individual(choice({kOwn, kAerials}), x)},
        {"neither ours", individual(x, x), linked(p1), individual(x, x)},
        {"current is a string", "<string>c</string>", linked(p1), "<string>c</string>"},
        {"current absent", none, linked(p1), none},
    };
    for (const auto& c : cases) {
        // The optionals own the values behind the pointers passed below; null means that the entry
        // is absent.
        std::optional<PropertyList> current, prior;
        if (!c.current.empty()) {
            current = xmlValue(c.current);
        }
        if (!c.prior.empty()) {
            prior = xmlValue(c.prior);
        }
        auto result =
            Selection::restoredEntry(current ? &*current : nullptr, prior ? &*prior : nullptr, kOwn);
        std::optional<PropertyList> expected;
        if (!c.expected.empty()) {
            expected = xmlValue(c.expected);
        }
        // An empty result tells the caller to remove the entry, which is why optionals are
        // compared and not values.
        EXPECT_EQ(result, expected) << c.name;
    }
}

TEST_F(RewriteTest, RestoringAndRemovingTheExtensionsChoices) {
    const std::string ours = choice({kOwn}, "ours");
    const std::string p = choice({kAerials}, "prior");
    const std::string u = choice({"com.user"}, "user");
    struct Case {
        const char* name;
        // Picks the function under test; removing works from the current store alone and leaves
        // the prior column unused.
        bool removing;
        std::string current;
        std::string prior;
        std::string expected;
    };
    // Restoring walks the current store, so D9 and S9, which exist only in the prior one, are not
    // brought in. The levels clean up differently: an emptied Displays stays as an empty
    // dictionary at the top level but is dropped within a space, and a space with nothing left
    // goes too. Removing is stricter than restoring: a choice that names ours beside another
    // provider is taken out as well. In D1 of that case the foreign idle remains without a
    // desktop, while D2, with both parts ours, disappears.
    const Case cases[] = {
        {"restoring: top level from prior, system default without prior removed, display entries emptied",
         false,
         key("AllSpacesAndDisplays") + individual(ours, ours) + key("SystemDefault") +
             individual(ours, ours) + key("Displays") + "<dict>" + key("D1") + individual(ours, ours) +
             "</dict>",
         key("AllSpacesAndDisplays") + linked(p) + key("Displays") + "<dict>" + key("D9") + linked(p) +
             "</dict>" + key("Spaces") + "<dict>" + key("S9") + "<dict/></dict>",
         key("AllSpacesAndDisplays") + linked(p) + key("Displays") + "<dict/>"},
        {"restoring: a space whose only entry was ours goes, an emptied space Displays goes", false,
         key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Default") + individual(ours, ours) +
             "</dict>" + key("S2") + "<dict>" + key("Default") + individual(u, u) + key("Displays") +
             "<dict>" + key("D1") + individual(ours, ours) + "</dict></dict>" + key("S3") +
             "<string>s</string></dict>",
         key("Spaces") + "<dict>" + key("S2") + "<dict>" + key("Displays") + "<dict>" + key("D2") +
             linked(p) + "</dict></dict></dict>",
         key("Spaces") + "<dict>" + key("S2") + "<dict>" + key("Default") + individual(u, u) + "</dict>" +
             key("S3") + "<string>s</string></dict>"},
        {"removing: linked naming ours turns into $null and an empty system default", true,
         key("AllSpacesAndDisplays") + linked(ours) + key("SystemDefault") + linked(ours), "",
         key("AllSpacesAndDisplays") + "<string>$null</string>" + key("SystemDefault") + "<dict/>"},
        {"removing: per display and per space", true,
         key("AllSpacesAndDisplays") + individual(choice({kOwn, kAerials}), u) + key("Displays") + "<dict>" +
             key("D1") + individual(ours, u) + key("D2") + individual(ours, ours) + key("D3") +
             individual(u, u) + "</dict>" + key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Default") +
             individual(ours, ours) + key("Displays") + "<dict>" + key("D1") + individual(ours, ours) +
             "</dict></dict>" + key("S2") + "<dict>" + key("Default") + individual(u, ours) + key("Extra") +
             "<string>e</string></dict>" + key("S3") + "<string>s</string></dict>",
         "",
         key("AllSpacesAndDisplays") + individual("", u) + key("Displays") + "<dict>" + key("D1") +
             individual("", u) + key("D3") + individual(u, u) + "</dict>" + key("Spaces") + "<dict>" +
             key("S2") + "<dict>" + key("Default") + individual(u, "") + key("Extra") +
             "<string>e</string></dict>" + key("S3") + "<string>s</string></dict>"},
    };
    for (const auto& c : cases) {
        const Store current = xmlStore(c.current);
        // Only restoring parses the prior column, because the branch not taken is not evaluated.
        const Store result = c.removing ? Selection::removingChoices(kOwn, current)
                                        : Selection::restoring(current, xmlStore(c.prior), kOwn);
        expectStore(result, xmlStore(c.expected), c.name);
    }
}

TEST_F(RewriteTest, SelectingThenRestoringGivesTheUsersStoreBack) {
    // The controller's round trip: save the prior selection, select, and later restore from it.
    const Store user = xmlStore(
        key("AllSpacesAndDisplays") + linked(choice({kAerials}, "a")) + key("SystemDefault") +
        individual(choice({"com.sys"}), choice({"com.sys"})) + key("Displays") + "<dict>" + key("D1") +
        individual(choice({"com.user"}), choice({kAerials})) + "</dict>" + key("Spaces") + "<dict>" +
        key("S1") + "<dict>" + key("Default") + linked(choice({"com.user"})) + "</dict></dict>");
    // The prior store goes through the file, so the test also fails if writing or reading it loses
    // something that restoring needs.
    auto priorFile = dir.path() / "Prior.plist";
    Selection::writeIndex(user, priorFile);
    const Store selected = Selection::selecting(kOwn, Selection::defaultConfiguration(), user, kDate);
    // Makes sure that selecting did change the store; otherwise the comparison below would pass
    // without anything being restored.
    ASSERT_TRUE(Selection::containsChoice(kOwn, selected));
    const Store restored = Selection::restoring(selected, Selection::readIndex(priorFile), kOwn);
    expectStore(restored, user, "round trip");
    // Equality with the user's store already implies this, but the check also covers the search
    // for our choice, which must find nothing once everything is restored.
    EXPECT_FALSE(Selection::containsChoice(kOwn, restored));
}
