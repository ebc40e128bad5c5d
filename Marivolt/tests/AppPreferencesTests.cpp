// The application's own preference keys: defaults, stored forms (read back by Python's plistlib)
// and what unreadable stored values read as.
#include "DiagnosticsFixtures.hpp"

#include "Marivolt/Shell/AppPreferences.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace marivolt;
using marivolt::tests::havePython;
using marivolt::tests::runPython;
using platform::foundation::Json;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using platform::foundation::UserDefaults;

namespace {

// Members are built in declaration order and each rests on the one before: file is derived from
// folder's path, suite opens that file, and preferences keeps working on suite. Moving a member up
// would initialise it from one that does not exist yet. Destruction runs the other way, so the
// folder outlives the suite that stores into it.
struct PreferencesFixture {
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "com.pelwarn.Marivolt.plist";
    UserDefaults suite{"com.pelwarn.Marivolt", file};
    AppPreferences preferences{suite};
};

} // namespace

TEST(AppPreferencesTest, AFreshInstallationReadsTheDefaults) {
    PreferencesFixture f;
    // This default is not empty, so an explicitly stored empty set has to stay distinguishable
    // from a missing entry; the next test checks that.
    EXPECT_EQ(f.preferences.blockedTags().get(), (std::set<std::string>{"anime girl"}));
    EXPECT_FALSE(f.preferences.enableTagBlocking().get());
    EXPECT_EQ(f.preferences.browseSortOption().get(), BrowseSortOption::mostRecent);
    EXPECT_EQ(f.preferences.librarySelectedSection().get(), LibrarySection::all);
    EXPECT_EQ(f.preferences.lastWindowFrame().get(), std::nullopt);
    EXPECT_EQ(f.preferences.onboardingCompleted().get(), 0);
    EXPECT_TRUE(f.preferences.interests().get().empty());
    EXPECT_TRUE(f.preferences.librarySelectedItemIdsBySection().get().empty());
    // Registered defaults are seen by plain reads of the suite; the frame, whose default is none,
    // registers nothing.
    (void)f.preferences.lastWindowFrame();
    // The sort option is stored as JSON text, so the quotation marks belong to the stored string.
    // The library section below is stored as its bare raw value.
    EXPECT_EQ(f.suite.object("browseSortOption"),
              std::optional<PropertyList>(PropertyList("\"Most Recent\"")));
    EXPECT_EQ(f.suite.object("librarySelectedSection"), std::optional<PropertyList>(PropertyList("All")));
    EXPECT_EQ(f.suite.object("lastWindowFrame"), std::nullopt);
}

TEST(AppPreferencesTest, EveryKeyIsStoredInItsFormAndReadBack) {
    // The stored file is judged by an independent plist reader, so without Python there is nothing
    // to compare with and the test is skipped rather than failed.
    if (!havePython())
        GTEST_SKIP() << "needs /usr/bin/python3 (scripts/setup installs it)";
    PreferencesFixture f;
    auto& p = f.preferences;
    // The y of 20.5 shows that a fraction survives the text form "[[10.0,20.5],[800.0,600.0]]".
    p.lastWindowFrame().set(platform::graphics::Rect(10, 20.5, 800, 600));
    p.onboardingCompleted().set(3);
    p.interests().set({MarivoltInterest::scifi, MarivoltInterest::cute});
    p.pendingInterestsSync().set(true);
    p.browseSelectedCategories().set({MarivoltCategory::moviesTv});
    p.browseSelectedResolutions().set({MarivoltResolution::fourK});
    p.browseSelectedFormats().set({MarivoltFormat::ultrawide});
    p.browseSelectedColors().set({FilterColor::blue, FilterColor::red});
    // The trailing underscore is there because static is a C++ keyword; the stored raw value is
    // plain "static".
    p.browseSelectedMotionLevels().set({MotionLevel::static_});
    p.browseSortOption().set(BrowseSortOption::popularThisWeek);
    p.profilePoints().set(-12);
    p.enableTagBlocking().set(true);
    // Writes an empty set over a key whose default is {"anime girl"}. It must reach the file as an
    // empty array, since dropping the entry would bring the default back.
    p.blockedTags().set({});
    p.librarySelectedSection().set(LibrarySection::favorites);
    p.librarySelectedItemIdsBySection().set({{"All", "A1"}, {"Favorites", "F9"}});
    p.removedDefaultMarivoltIds().set({"3B2922AA-19BD-4D54-B43E-B45EE5DFA56E"});
    p.pendingProfileLibraryRemovalIds().set({"x", "y"});

    // The script sorts the three arrays that hold two elements, because the order in which a set
    // is written is not part of the contract. The other arrays hold one element or none and need
    // no sorting.
    const std::string stored = runPython(R"(
import json, plistlib, sys
d = plistlib.load(open(sys.argv[1], "rb"))
for k in ("interests", "browseSelectedColors", "pendingProfileLibraryRemovalIds"):
    d[k] = sorted(d[k])
print(json.dumps(d, sort_keys=True))
)",
                                         {f.file.string()});
    const Json actual = platform::foundation::parseJson(stored);
    EXPECT_TRUE(marivolt::tests::sameJson(actual, R"j({
        "lastWindowFrame": "[[10.0,20.5],[800.0,600.0]]",
        "onboardingCompleted": 3,
        "interests": ["cute", "sci-fi"],
        "pendingInterestsSync": true,
        "browseSelectedCategories": ["movies-tv"],
        "browseSelectedResolutions": ["4K"],
        "browseSelectedFormats": ["Ultrawide"],
        "browseSelectedColors": ["blue", "red"],
        "browseSelectedMotionLevels": ["static"],
        "browseSortOption": "\"Most Popular (This Week)\"",
        "profilePoints": -12,
        "enableTagBlocking": true,
        "blockedTags": [],
        "librarySelectedSection": "Favorites",
        "librarySelectedItemIdsBySection": {"All": "A1", "Favorites": "F9"},
        "removedDefaultMarivoltIds": ["3B2922AA-19BD-4D54-B43E-B45EE5DFA56E"],
        "pendingProfileLibraryRemovalIds": ["x", "y"]})j"));

    // A second object over the same file reads every value back; the empty set is not the default.
    UserDefaults again("com.pelwarn.Marivolt", f.file);
    // q works on its own UserDefaults object, so its values have to come by way of the shared file
    // or domain and not from p's members.
    AppPreferences q(again);
    EXPECT_EQ(q.lastWindowFrame().get(), std::optional(platform::graphics::Rect(10, 20.5, 800, 600)));
    EXPECT_EQ(q.interests().get(),
              (RawValueSet<MarivoltInterest>{MarivoltInterest::cute, MarivoltInterest::scifi}));
    // The colours are listed here in another order than when they were set; equality of the sets
    // must not depend on it.
    EXPECT_EQ(q.browseSelectedColors().get(),
              (RawValueSet<FilterColor>{FilterColor::red, FilterColor::blue}));
    EXPECT_EQ(q.browseSelectedMotionLevels().get(), (std::set<MotionLevel>{MotionLevel::static_}));
    EXPECT_EQ(q.browseSortOption().get(), BrowseSortOption::popularThisWeek);
    EXPECT_TRUE(q.blockedTags().get().empty());
    EXPECT_EQ(q.librarySelectedSection().get(), LibrarySection::favorites);
    EXPECT_EQ(q.profilePoints().get(), -12);

    // No frame removes the entry.
    p.lastWindowFrame().set(std::nullopt);
    EXPECT_EQ(f.suite.object("lastWindowFrame"), std::nullopt);
    // The entry was removed through p, yet q must notice, although it has already read a frame
    // from the same key. A value kept from that earlier read would fail here.
    EXPECT_EQ(q.lastWindowFrame().get(), std::nullopt);
}

TEST(AppPreferencesTest, UnreadableStoredValuesReadAsDefaults) {
    PreferencesFixture f;
    auto& p = f.preferences;
    // Compares with the key's own default, so the rows below need not repeat what each default is.
    auto readsDefault = [](const auto& key) { return key.get() == key.defaultValue(); };
    // The preference keys have different value types, so each comparison is wrapped in a function
    // returning bool and found by the stored key's name. A row in cases that names a key without
    // an entry here makes check.at throw.
    const std::map<std::string, std::function<bool()>> check{
        {"browseSortOption", [&] { return readsDefault(p.browseSortOption()); }},
        {"lastWindowFrame", [&] { return readsDefault(p.lastWindowFrame()); }},
        {"interests", [&] { return readsDefault(p.interests()); }},
        {"librarySelectedSection", [&] { return readsDefault(p.librarySelectedSection()); }},
        {"blockedTags", [&] { return readsDefault(p.blockedTags()); }},
        {"enableTagBlocking", [&] { return readsDefault(p.enableTagBlocking()); }},
        {"librarySelectedItemIdsBySection",
         [&] { return readsDefault(p.librarySelectedItemIdsBySection()); }},
    };
    struct Case {
        const char* key;
        PropertyList stored;
    };
    // Rows break the stored form by type (a number for the frame), by shape (a size with one
    // number) or by an unknown raw value ("all" instead of "All"). One bad element spoils the
    // whole value: {"cute", "bogus"} has to read as the default empty set, not as {cute}.
    const std::vector<Case> cases{
        {"browseSortOption", PropertyList("Most Recent")},  // not JSON text
        {"browseSortOption", PropertyList("\"Trending\"")}, // the title, not the raw value
        {"lastWindowFrame", PropertyList("[[1, 2], [3]]")},
        {"lastWindowFrame", PropertyList(4)},
        {"interests", PropertyList(PropertyList::Array{"cute", "bogus"})},
        {"librarySelectedSection", PropertyList("all")},
        {"blockedTags", PropertyList("anime girl")},
        {"enableTagBlocking", PropertyList("yes")},
        {"librarySelectedItemIdsBySection", PropertyList(PropertyList::Dictionary{{"All", 3}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Rows for one key overwrite each other, while values of other keys stay behind in the
        // suite. That does no harm, because each check reads a single key.
        f.suite.set(c.stored, c.key);
        EXPECT_TRUE(check.at(c.key)());
    }
}

TEST(AppPreferencesTest, InterestsReadTheSameInAnyStoredOrder) {
    PreferencesFixture f;
    f.suite.set(PropertyList(PropertyList::Array{"nature", "anime", "cute"}), "interests");
    const auto one = f.preferences.interests().get();
    // Another order plus a repeated "anime": the duplicate must collapse, leaving the same three
    // interests as the first read.
    f.suite.set(PropertyList(PropertyList::Array{"cute", "nature", "anime", "anime"}), "interests");
    EXPECT_EQ(f.preferences.interests().get(), one);
    EXPECT_EQ(one.size(), 3u);
}
