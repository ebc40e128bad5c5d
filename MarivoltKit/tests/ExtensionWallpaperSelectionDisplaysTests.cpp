/*
 * Tests how single displays get the wallpaper of another provider back while the extension stays
 * selected elsewhere. Stores are put together as XML strings and compared as parsed property
 * lists. The tests follow the way a choice takes: it is looked up in the prior store, built into
 * an entry together with an idle choice, and placed in the store under the display and, where
 * fitting, under the spaces. Displays for which nothing is found are reported back to the caller.
 */
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"

#include "SystemWallpaperStoreFixtures.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using marivolt::ExtensionWallpaperSelection;
using Selection = ExtensionWallpaperSelection;
using namespace store_fixtures;
using Set = std::set<std::string>;

namespace {

const std::string kOurs = choice({kOwn}, "ours");
const std::string kAer = choice({kAerials}, "aerials");
const std::string kUser = choice({"com.user"}, "user");
const std::string kIdle = choice({"com.saver"}, "saver");
// Same provider as kIdle with another second argument, so an expected value shows whether an idle
// choice came from the store being changed or from the prior one.
const std::string kPriorIdle = choice({"com.saver"}, "prior saver");

// The store as the controller holds it right after selecting: ours everywhere.
std::string selectedAll() {
    // The desktop choices are ours in both entries, but the idle choice for all displays is kIdle.
    // That gives the tests a foreign idle choice to find in the store being changed.
    return key("AllSpacesAndDisplays") + individual(kOurs, kIdle) + key("SystemDefault") +
           individual(kOurs, kOurs);
}

} // namespace

TEST(ExtensionWallpaperSelectionDisplaysTest, ForeignChoicesGoThroughTheDisplayScopes) {
    // The linked entry for all displays supplies desktop and idle alike, as D4 shows, which has no
    // entry of its own. The kIdle under SystemDefault appears in no expected value, so a lookup
    // that went there first would be noticed.
    const Store prior = xmlStore(key("AllSpacesAndDisplays") + linked(kAer) + key("SystemDefault") +
                                 individual(kUser, kIdle) + key("Displays") + "<dict>" + key("D1") +
                                 individual(kOurs, kOurs) + key("D2") + individual(kUser, "") + key("D3") +
                                 individual("", kOurs) + "</dict>");
    struct Case {
        const char* display;
        std::string desktop; // empty: none
        std::string idle;    // empty: none
    };
    // D1: its own entry is ours, so all displays supply the desktop, and the own entry's ours idle
    // stops the idle search. D2: own desktop; idle from all displays. D3: own idle is ours.
    const Case cases[] = {{"D1", kAer, ""}, {"D2", kUser, kAer}, {"D3", kAer, ""}, {"D4", kAer, kAer}};
    for (const auto& c : cases) {
        // Desktop and idle are looked up separately and may come from different scopes: D2 takes
        // its desktop from its own entry and its idle from the one for all displays.
        auto desktop = Selection::foreignDesktopChoice(c.display, prior, kOwn);
        auto idle = Selection::foreignIdleChoice(c.display, prior, kOwn);
        EXPECT_EQ(desktop, c.desktop.empty() ? std::nullopt : std::optional(xmlValue(c.desktop)))
            << c.display;
        EXPECT_EQ(idle, c.idle.empty() ? std::nullopt : std::optional(xmlValue(c.idle))) << c.display;
        // The yes-or-no question must agree with the desktop lookup for every display. It takes a
        // pointer because there may be no prior store.
        EXPECT_EQ(Selection::hasForeignDesktopChoice(c.display, &prior, kOwn), !c.desktop.empty())
            << c.display;
    }
    EXPECT_FALSE(Selection::hasForeignDesktopChoice("D1", nullptr, kOwn));
    // A foreign idle choice alone does not count: this store holds kIdle, yet the answer is no
    // because its desktops are ours.
    const Store onlyOurs = xmlStore(selectedAll());
    EXPECT_FALSE(Selection::hasForeignDesktopChoice("D1", &onlyOurs, kOwn));
}

// The idle choice is taken from the first source that has one: the idle handed in, then the old
// entry's Idle or Linked, then the fallback. The desktop is always replaced by the one given.
// Other keys of a dictionary entry survive, while an old entry of another type is dropped whole.
TEST(ExtensionWallpaperSelectionDisplaysTest, HandedBackEntryKeepsOrFindsAnIdleChoice) {
    const auto desktop = xmlValue(kUser);
    const auto idle = xmlValue(kIdle);
    const auto fallback = xmlValue(kPriorIdle);
    struct Case {
        const char* name;
        std::string old; // empty: absent
        bool giveIdle;
        std::string expected;
    };
    const Case cases[] = {
        {"keeps its Idle", individual(kAer, kAer), false, individual(kUser, kAer)},
        {"linked: Linked becomes Idle",
         "<dict><key>Type</key><string>linked</string><key>Linked</key>" + kAer +
             "<key>Other</key><string>o</string></dict>",
         false,
         "<dict><key>Type</key><string>individual</string><key>Desktop</key>" + kUser + "<key>Idle</key>" +
             kAer + "<key>Other</key><string>o</string></dict>"},
        {"nothing: the fallback", "", false, individual(kUser, kPriorIdle)},
        {"a given idle wins", individual(kAer, kAer), true, individual(kUser, kIdle)},
        {"not a dictionary", "<string>x</string>", false, individual(kUser, kPriorIdle)},
    };
    for (const auto& c : cases) {
        // The optional owns the value that the pointer below refers to; a null pointer stands for
        // a display without an entry.
        std::optional<PropertyList> old;
        if (!c.old.empty()) {
            old = xmlValue(c.old);
        }
        auto entry = Selection::handedBackEntry(old ? &*old : nullptr, desktop, c.giveIdle ? &idle : nullptr,
                                                &fallback);
        EXPECT_EQ(PropertyList(entry), xmlValue(c.expected)) << c.name;
    }
}

TEST(ExtensionWallpaperSelectionDisplaysTest, ApplyingDisplaysHandsBackAndKeeps) {
    struct Case {
        const char* name;
        // The store to be changed, in which ours is selected.
        std::string store;
        // Supplies the entries of the displays in keep, and also of a display in handBack whose
        // entry there is already foreign.
        std::string current;
        // Without a value there is no prior store at all; an empty string is a prior store with no
        // entries.
        std::optional<std::string> prior;
        Set handBack;
        Set keep;
        std::string expected;
        // The displays of handBack that ended up without a foreign desktop. Their entries are not
        // touched.
        Set nothing;
    };
    // The idle choice explains most rows. If the prior store's D1 entry holds ours, the search
    // there stops without a result: the second row then keeps the idle of the existing entry, and
    // the third, without such an entry, falls back to kIdle for all displays. In the row on spaces
    // the prior store has no D1 entry, so its kPriorIdle for all displays is found and wins over
    // kIdle.
    const Case cases[] = {
        {"empty sets only turn mistyped containers into dictionaries",
         selectedAll() + key("Displays") + "<string>x</string>" + key("Spaces") + "<array/>",
         "",
         std::string(""),
         {},
         {},
         selectedAll() + key("Displays") + "<dict/>" + key("Spaces") + "<dict/>",
         {}},
        {"display gets the prior all-displays aerials; its own ours idle is not used, the current one is",
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kOurs, kOurs) + "</dict>",
         "",
         key("AllSpacesAndDisplays") + individual(kAer, kPriorIdle) + key("Displays") + "<dict>" + key("D1") +
             individual(kOurs, kOurs) + "</dict>",
         {"D1"},
         {},
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kAer, kOurs) + "</dict>",
         {}},
        {"display without its own entry gets the current all-displays idle",
         selectedAll(),
         "",
         key("AllSpacesAndDisplays") + linked(kUser) + key("Displays") + "<dict>" + key("D1") +
             individual(kOurs, kOurs) + "</dict>",
         {"D1"},
         {},
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kUser, kIdle) + "</dict>",
         {}},
        {"nothing to give back without a prior store",
         selectedAll(),
         "",
         std::nullopt,
         {"D1", "D2"},
         {},
         selectedAll(),
         {"D1", "D2"}},
        {"spaces: one listing only other displays is left alone, one without Displays gets an entry",
         selectedAll() + key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" +
             key("D9") + individual(kOurs, kOurs) + "</dict></dict>" + key("S2") + "<dict>" + key("Default") +
             individual(kOurs, kOurs) + "</dict></dict>",
         "",
         key("AllSpacesAndDisplays") + individual(kUser, kPriorIdle) + key("Spaces") + "<dict>" + key("S2") +
             "<dict>" + key("Default") + linked(kAer) + "</dict></dict>",
         {"D1"},
         {},
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kUser, kPriorIdle) + "</dict>" +
             key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" + key("D9") +
             individual(kOurs, kOurs) + "</dict></dict>" + key("S2") + "<dict>" + key("Default") +
             individual(kOurs, kOurs) + key("Displays") + "<dict>" + key("D1") + individual(kAer, kAer) +
             "</dict></dict></dict>",
         {}},
        {"a display the user already changed is kept from the current store, like keep",
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kOurs, kOurs) + key("D2") +
             individual(kOurs, kOurs) + "</dict>" + key("Spaces") + "<dict>" + key("S1") + "<dict/>" +
             "</dict>",
         key("Displays") + "<dict>" + key("D1") + individual(kUser, kUser) + key("D2") + linked(kAer) +
             "</dict>" + key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Displays") + "<dict>" +
             key("D2") + linked(kAer) + "</dict></dict>" + key("S7") + "<dict>" + key("Displays") + "<dict>" +
             key("D2") + linked(kAer) + "</dict></dict></dict>",
         key("AllSpacesAndDisplays") + individual(kAer, kAer),
         {"D1"},
         {"D2"},
         selectedAll() + key("Displays") + "<dict>" + key("D1") + individual(kUser, kUser) + key("D2") +
             linked(kAer) + "</dict>" + key("Spaces") + "<dict>" + key("S1") + "<dict>" + key("Displays") +
             "<dict>" + key("D2") + linked(kAer) + "</dict></dict></dict>",
         {}},
    };
    platform::foundation::TemporaryDirectory dir;
    // In the row on spaces, S2 takes kAer for D1 from the prior Default of that same space, not
    // the kUser used at the top level. In the last row D1 gets kUser from the current store
    // although the prior one offers kAer. D2 is copied as it stands, still linked, also into S1;
    // S7 is not created because the store being changed has no such space.
    for (const auto& c : cases) {
        std::optional<Store> prior;
        if (c.prior) {
            prior = xmlStore(*c.prior);
        }
        // The set of displays to hand back and the set to keep are disjoint in these cases.
        auto applied = Selection::applyingDisplays(xmlStore(c.store), xmlStore(c.current),
                                                   prior ? &*prior : nullptr, kOwn, c.handBack, c.keep);
        EXPECT_EQ(applied.store, xmlStore(c.expected)) << c.name;
        EXPECT_EQ(applied.nothingToHandBack, c.nothing) << c.name;
        // Where Python is at hand, a second, independent reader confirms that the result survives
        // being written. Each case replaces the file of the one before.
        if (havePython()) {
            auto file = dir.path() / "Index.plist";
            Selection::writeIndex(applied.store, file);
            EXPECT_EQ(readBackWithPlistlib(file), asJson(xmlStore(c.expected))) << c.name;
        }
    }
}
