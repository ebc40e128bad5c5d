/*
 * Checks how a store's root dictionary is reduced to a snapshot of aerial identifiers, and how
 * that snapshot is compared with the wallpapers wanted for each display. Rule tests pass
 * dictionaries directly to the static functions with an explicit layout; fixture tests go through
 * a real file and the manager. The snapshot feeds the configuration check, the text summary and
 * the change classification, so several tests compare their answers for the same store. Major
 * version 27 and above is the current layout, 26 the earlier one, and the two differ in how spaces
 * are read and in what counts as a match.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

using namespace store_support;
using marivolt::WallpaperConfigurationSnapshot;
using marivolt::WallpaperManager;

namespace {

using IDs = std::set<std::string>;
using ByKey = std::map<std::string, IDs>;

class WallpaperStoreSnapshotTest : public StoreTest {};

// Builds a linked entry with a single choice, so that the result depends on that choice alone and
// not on an agreement between desktop and idle.
Dictionary withChoice(Dictionary choice) {
    return {{"Type", "linked"}, {"Linked", configurationD({std::move(choice)})}};
}

TEST(WallpaperStoreSnapshotRules, EntryIdentifiers) {
    // A choice keeps its configuration as an encoded property list inside the store, so the
    // dictionary is serialised first and wrapped as a data value. The bytes here are XML.
    auto bplistOf = [](Dictionary value) {
        return PropertyList(platform::foundation::writePropertyList(
            PropertyList(std::move(value)), platform::foundation::PropertyListFormat::XML));
    };
    // For an individual entry an aerial counts when both desktop and idle name it: {A, B} and {B}
    // give {B}, and a desktop without an idle choice gives nothing. Other types collect from
    // whatever configurations they contain, as "nested configurations" does with M and N. Bad data
    // yields an empty set instead of an error, and a stray value among the choices discards the
    // whole list, including the valid A beside it.
    struct Case {
        const char* name;
        Dictionary entry;
        IDs expected;
    } cases[] = {
        {"individual, both configurations", individualD("A"), {"A"}},
        {"individual, desktop only", individualD({aerialChoiceD("A")}, {}), {}},
        {"individual, different aerials", individualD({aerialChoiceD("A")}, {aerialChoiceD("B")}), {}},
        {"individual, desktop and idle share one of two",
         individualD({aerialChoiceD("A"), aerialChoiceD("B")}, {aerialChoiceD("B")}),
         {"B"}},
        {"linked", linkedD("A"), {"A"}},
        {"no type: Linked wins over Desktop",
         {{"Linked", configurationD({aerialChoiceD("L")})},
          {"Desktop", configurationD({aerialChoiceD("D")})}},
         {"L"}},
        {"no type, no Linked: Desktop", {{"Desktop", configurationD({aerialChoiceD("D")})}}, {"D"}},
        {"the entry as its own configuration", configurationD({aerialChoiceD("E")}), {"E"}},
        {"nested configurations",
         {{"Type", "desktop"},
          {"Desktop", Dictionary{{"Linked", configurationD({aerialChoiceD("N")})},
                                 {"Idle", configurationD({aerialChoiceD("M")})}}}},
         {"M", "N"}},
        {"XML configuration data", withChoice(choiceD(kAerials, bplistOf({{"assetID", "X"}}))), {"X"}},
        {"configuration not a property list", withChoice(choiceD(kAerials, data("garbage"))), {}},
        {"configuration without assetID", withChoice(choiceD(kAerials, bplistOf({{"other", "X"}}))), {}},
        {"assetID not a string", withChoice(choiceD(kAerials, bplistOf({{"assetID", 7}}))), {}},
        {"configuration not data", withChoice(choiceD(kAerials, PropertyList("assetID"))), {}},
        {"provider differs by case",
         withChoice(choiceD("com.apple.wallpaper.choice.Aerials", bplistOf({{"assetID", "X"}}))),
         {}},
        {"a non-dictionary among the choices",
         {{"Type", "linked"}, {"Linked", configurationD({aerialChoiceD("A"), "stray"})}},
         {}},
    };
    // A single entry must read the same in both layouts; the layouts differ elsewhere, in how
    // spaces are collected.
    for (auto modern : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (modern ? " (current)" : " (earlier)"));
            // The all-spaces slot is used because it maps one entry to one set. The 10 is just the
            // recorded data size.
            auto snapshot = WallpaperManager::snapshot({{"AllSpacesAndDisplays", c.entry}}, 10, modern);
            EXPECT_EQ(snapshot.allSpacesAerialIDs, c.expected);
        }
    }
}

// One store read in both layouts: what the spaces give differs, the rest does not.
TEST(WallpaperStoreSnapshotRules, SpacesByLayout) {
    // Mixes usable entries with values of the wrong kind at each level: D2, D9 and T are plain
    // strings, and E sits in an array under unfamiliar keys. None of them may make the reading
    // fail.
    const Dictionary root{
        {"AllSpacesAndDisplays", "$null"},
        {"SystemDefault", individualD({aerialChoiceD("Q")}, {})},
        {"Displays", Dictionary{{"D1", linkedD("A")}, {"D2", "not an entry"}}},
        {"Spaces",
         Dictionary{{"S", Dictionary{{"Default", individualD("B")},
                                     {"Displays", Dictionary{{"D1", individualD("C")}, {"D9", "x"}}}}},
                    {"T", "not a space"},
                    {"U", Dictionary{{"Other", Dictionary{{"Deep", PropertyList::Array{linkedD("E")}}}}}}}},
    };
    auto current = WallpaperManager::snapshot(root, 42, true);
    auto earlier = WallpaperManager::snapshot(root, 42, false);
    for (auto* snapshot : {&current, &earlier}) {
        EXPECT_EQ(snapshot->dataSize, 42);
        // Counts go by keys, not by usable entries: D2 is counted although it is a string, and T
        // is one of the three spaces.
        EXPECT_EQ(snapshot->displayCount, 2);
        EXPECT_EQ(snapshot->spaceCount, 3);
        EXPECT_EQ(snapshot->allSpacesAerialIDs, IDs{});
        // Q is set for the desktop but not for idle, so it does not count as the system default
        // aerial.
        EXPECT_EQ(snapshot->systemDefaultAerialIDs, IDs{});
        // D2 has no readable aerial and is left out of the map altogether, unlike spaces, which
        // keep a key with an empty set.
        EXPECT_EQ(snapshot->displayAerialIDs, (ByKey{{"D1", {"A"}}}));
        // Only S has a display with an aerial; D9 holds a string, and T and U have no display
        // entries.
        EXPECT_EQ(snapshot->spaceDisplayAerialIDs, (std::map<std::string, ByKey>{{"S", {{"D1", {"C"}}}}}));
        EXPECT_FALSE(snapshot->unreadable);
    }
    // The current layout takes each space's "Default" entry: B for S, nothing for T and U.
    EXPECT_EQ(current.spaceAerialIDs, (ByKey{{"S", {"B"}}, {"T", {}}, {"U", {}}}));
    // The earlier layout gathers entries at any depth of a space, so S adds C from its display
    // entry and U finds E inside the array.
    EXPECT_EQ(earlier.spaceAerialIDs, (ByKey{{"S", {"B", "C"}}, {"T", {}}, {"U", {"E"}}}));
    // Deep references find every aerial choice, the lone desktop of "SystemDefault" included.
    EXPECT_EQ(current.referencedAerialIDs, (IDs{"A", "B", "C", "E", "Q"}));
    // The deep search is done for the current layout only; the earlier one leaves this set empty.
    EXPECT_EQ(earlier.referencedAerialIDs, IDs{});
    // The union of all the sets above. Q gets in through the deep references, which is why it is
    // absent from the earlier layout's result on the next line.
    EXPECT_EQ(current.allAerialIDs(), (IDs{"A", "B", "C", "E", "Q"}));
    EXPECT_EQ(earlier.allAerialIDs(), (IDs{"A", "B", "C", "E"}));
}

TEST(WallpaperStoreSnapshotRules, ForeignProvidersAndEmptyShape) {
    // Providers other than the aerial one and "default", at any depth.
    const Dictionary root{
        {"SystemDefault",
         Dictionary{{"Type", "desktop"}, {"Desktop", configurationD({choiceD("default", data(""))})}}},
        {"Displays", Dictionary{{"D1", foreignD("com.example.photos")}}},
        {"Spaces",
         Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", foreignD("com.example.extension")}}}}}}},
    };
    auto snapshot = WallpaperManager::snapshot(root, 1, true);
    // The provider found inside a space's display entry counts like the one on a display at the
    // top, while "default" is left out.
    EXPECT_EQ(snapshot.nonMarivoltProviders, (IDs{"com.example.extension", "com.example.photos"}));

    // The shape is judged by what the entries resolve to, not by deep references: a lone desktop
    // aerial still counts as empty. In contrast, a display or space makes the store non-empty by
    // being there, even when its value is the useless string "x".
    struct Case {
        const char* name;
        Dictionary root;
        bool emptyShape;
    } cases[] = {
        {"nothing", {}, true},
        {"only $null and empty dictionaries", marivolt::WallpaperStoreIndex::defaultRoot(), true},
        {"only the default choice", {{"SystemDefault", root.at("SystemDefault")}}, true},
        {"a lone desktop aerial at the top",
         {{"AllSpacesAndDisplays", individualD({aerialChoiceD("A")}, {})}},
         true},
        {"an aerial for all spaces", {{"AllSpacesAndDisplays", individualD("A")}}, false},
        {"a display", {{"Displays", Dictionary{{"D1", "x"}}}}, false},
        {"a space", {{"Spaces", Dictionary{{"S", "x"}}}}, false},
        {"a foreign provider", {{"AllSpacesAndDisplays", foreignD("p")}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperManager::snapshot(c.root, 1, true).isEmptyDefaultShape(), c.emptyShape);
    }
    // An unreadable snapshot has no aerials either, but must not pass for a reset store; the
    // change classification gives the two cases different reasons.
    EXPECT_FALSE(WallpaperConfigurationSnapshot::unreadableSnapshot().isEmptyDefaultShape());
}

TEST_F(WallpaperStoreSnapshotTest, ReadsTheFile) {
    LogCapture log;
    // No file: unreadable and silent.
    EXPECT_EQ(manager_->configurationSnapshot(), WallpaperConfigurationSnapshot::unreadableSnapshot());
    // A missing store is an ordinary state, so it must not add to the log.
    EXPECT_TRUE(log.entries().empty());

    // Not a property list: unreadable, one warning.
    writeRaw("{ not a plist");
    EXPECT_EQ(manager_->configurationSnapshot(), WallpaperConfigurationSnapshot::unreadableSnapshot());
    auto entries = log.entries();
    // The count is asserted before the first entry is read.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, platform::foundation::LogType::error);
    // The text after the last colon comes from the parser and is left out of the comparison.
    EXPECT_NE(entries[0].message.find("Wallpaper configuration snapshot failed at " + store_.string() + ": "),
              std::string::npos);

    // A root of another kind: readable, sized, and otherwise empty.
    auto bytes = platform::foundation::writePropertyList(PropertyList(PropertyList::Array{"a"}),
                                                         platform::foundation::PropertyListFormat::XML);
    writeData(bytes);
    auto snapshot = manager_->configurationSnapshot();
    WallpaperConfigurationSnapshot expected;
    // The size is the one field that differs from a default snapshot. It is the byte count of the
    // file, not of anything decoded from it.
    expected.dataSize = static_cast<std::int64_t>(bytes.size());
    EXPECT_EQ(snapshot, expected);
    EXPECT_TRUE(snapshot.isEmptyDefaultShape());
}

// ---- the aerial configuration check ----

TEST(WallpaperStoreCheckRules, SnapshotMatches) {
    using SW = WallpaperManager::ScreenWallpapers;
    // With one aerial for all displays, the current layout needs it both for all spaces and as
    // system default, while the earlier one accepts either alone or matching display entries. With
    // different aerials each display is judged by itself: D1 must show A in each space that has an
    // entry for it, so B in space T breaks the match, and D2 has no space entries and is judged by
    // its top entry. On the earlier layout with a single display, each space default must show the
    // aerial too.
    struct Case {
        const char* name;
        std::int64_t major;
        Dictionary root;
        SW wanted;
        bool matches;
    } cases[] = {
        {"nothing wanted", 27, {}, {}, true},
        {"current, one aerial, all spaces and default",
         27,
         {{"AllSpacesAndDisplays", individualD("A")}, {"SystemDefault", individualD("A")}},
         {{"D1", "A"}, {"D2", "A"}},
         true},
        {"current, one aerial, not the system default",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"Displays", Dictionary{{"D1", individualD("A")}, {"D2", individualD("A")}}}},
         {{"D1", "A"}, {"D2", "A"}},
         false},
        {"earlier, all spaces alone", 26, {{"AllSpacesAndDisplays", linkedD("A")}}, {{"D1", "A"}}, true},
        {"earlier, system default alone", 26, {{"SystemDefault", linkedD("A")}}, {{"D1", "A"}}, true},
        {"earlier, per display", 26, {{"Displays", Dictionary{{"D1", linkedD("A")}}}}, {{"D1", "A"}}, true},
        {"earlier, per display missing",
         26,
         {{"Displays", Dictionary{{"D2", linkedD("A")}}}},
         {{"D1", "A"}},
         false},
        {"two aerials, one display per space, the other at the top",
         27,
         {{"Displays", Dictionary{{"D2", individualD("B")}}},
          {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", individualD("A")}}}}},
                                {"T", Dictionary{{"Displays", Dictionary{{"D1", individualD("A")}}}}}}}},
         {{"D1", "A"}, {"D2", "B"}},
         true},
        {"two aerials, one space shows another",
         27,
         {{"Displays", Dictionary{{"D2", individualD("B")}}},
          {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", individualD("A")}}}}},
                                {"T", Dictionary{{"Displays", Dictionary{{"D1", individualD("B")}}}}}}}},
         {{"D1", "A"}, {"D2", "B"}},
         false},
        {"earlier, one display, every space default must show it",
         26,
         {{"Displays", Dictionary{{"D1", linkedD("A")}}},
          {"Spaces", Dictionary{{"S", Dictionary{{"Default", linkedD("A")}}},
                                {"T", Dictionary{{"Default", linkedD("B")}}}}}},
         {{"D1", "A"}},
         false},
        {"earlier, one display, spaces all show it",
         26,
         {{"Spaces", Dictionary{{"S", Dictionary{{"Default", linkedD("A")}}}}}},
         {{"D1", "A"}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::system::OperatingSystemVersion::ScopedOverride version({c.major, 0, 0});
        // The flag is derived from the same major version that is pinned above (26 gives false, 27
        // true), so the snapshot is read by the layout it is then compared under.
        auto snapshot = WallpaperManager::snapshot(c.root, 1, c.major >= 27);
        EXPECT_EQ(WallpaperManager::snapshotMatches(snapshot, c.wanted), c.matches);
    }
}

// A display's own entry decides what it shows; the all-spaces and system-default entries only
// stand in for displays that have none. Checked on a real store file, through the check, the
// summary's per-display verdict and the change classification that relies on the same rule.
TEST_F(WallpaperStoreSnapshotTest, ADisplaysOwnEntryDecides) {
    // An entry that exists but names no aerial. It must count as the display's own choice and not
    // fall back to the all-spaces aerial, so "no entry" and "entry without an aerial" have to stay
    // distinguishable.
    const Dictionary defaultEntry{{"Type", "desktop"},
                                  {"Desktop", configurationD({choiceD("default", data(""))})}};
    // One space S holding the given per-display entries.
    const auto spaceWith = [](Dictionary displays) {
        return Dictionary{{"S", Dictionary{{"Displays", std::move(displays)}}}};
    };
    // "matches" is for A wanted on both D1 and D2, and d1Verdict for A on D1 alone. In the space
    // row, all spaces, the system default and D1's top entry all say A, yet the B in S is what D1
    // shows there, so both answers are no. D2 has no entry in that row and would follow all
    // spaces.
    struct Case {
        const char* name;
        std::int64_t major;
        Dictionary root;
        bool matches;
        const char* d1Verdict; // the summary's verdict for D1 expecting A alone
    } cases[] = {
        {"current, everything shows A",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"SystemDefault", individualD("A")},
          {"Displays", Dictionary{{"D1", individualD("A")}, {"D2", individualD("A")}}}},
         true,
         "true"},
        {"current, D1 rewritten to a system aerial",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"SystemDefault", individualD("A")},
          {"Displays", Dictionary{{"D1", individualD("B")}, {"D2", individualD("A")}}}},
         false,
         "false"},
        {"current, D1 rewritten to the default choice",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"SystemDefault", individualD("A")},
          {"Displays", Dictionary{{"D1", defaultEntry}, {"D2", individualD("A")}}}},
         false,
         "false"},
        {"current, D2 without an entry of its own follows all spaces",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"SystemDefault", individualD("A")},
          {"Displays", Dictionary{{"D1", individualD("A")}}}},
         true,
         "true"},
        {"current, D1's space entry overrides its top entry",
         27,
         {{"AllSpacesAndDisplays", individualD("A")},
          {"SystemDefault", individualD("A")},
          {"Displays", Dictionary{{"D1", individualD("A")}}},
          {"Spaces", spaceWith({{"D1", individualD("B")}})}},
         false,
         "false"},
        {"earlier, all spaces A but D1's own entry B",
         26,
         {{"AllSpacesAndDisplays", linkedD("A")}, {"Displays", Dictionary{{"D1", linkedD("B")}}}},
         false,
         "false"},
        {"earlier, system default A and D1's own entry A",
         26,
         {{"SystemDefault", linkedD("A")}, {"Displays", Dictionary{{"D1", linkedD("A")}}}},
         true,
         "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own layout in place before the manager reads the store.
        setVersion(c.major);
        writeStore(c.root);
        const WallpaperManager::ScreenWallpapers wanted{{"D1", "A"}, {"D2", "A"}};
        EXPECT_EQ(manager_->isConfiguredForAerials(wanted), c.matches);
        const std::string summary = manager_->storeSummary({{"D1", "A"}});
        // Just one display is asked about, so its verdict ends the summary and the suffix can be
        // compared without spelling out the rest.
        EXPECT_TRUE(summary.ends_with(std::string(",matches=") + c.d1Verdict + "]")) << summary;
        const auto verdict = manager_->classifyExternalChange(wanted, {"A"}, {}, true, true, false, false);
        // Compares just whether the verdict is the expected state, since the kind of the other
        // verdicts varies with the row: a foreign aerial and the default choice lead to different
        // rules.
        EXPECT_EQ(verdict == marivolt::WallpaperExternalChangeClassification::expectedState(), c.matches);
    }
}

TEST_F(WallpaperStoreSnapshotTest, CheckAndSummary) {
    LogCapture log;
    // The manager's check treats an empty request as a failure, whereas the bare comparison of
    // snapshots accepts it as "nothing wanted".
    EXPECT_FALSE(manager_->isConfiguredForAerials({}));
    EXPECT_EQ(log.ending("Wallpaper configuration check failed: no expected display wallpapers").size(), 1u);
    EXPECT_FALSE(manager_->isConfiguredForAerials({{"A", "x"}}));
    // The request is valid now, so the missing file is what the check reports.
    EXPECT_EQ(
        log.ending("Wallpaper configuration check failed: Index.plist missing at " + store_.string()).size(),
        1u);
    // The summary describes a missing store in its text instead of failing, and needs no wanted
    // displays for that.
    EXPECT_EQ(manager_->storeSummary({}), "Index.plist missing at " + store_.string());
    writeRaw("garbage");
    EXPECT_FALSE(manager_->isConfiguredForAerials({{"A", "x"}}));
    // Matched as a fragment because the parser's own error text follows.
    EXPECT_TRUE(log.has("Wallpaper configuration check failed: could not read/decode Index.plist at " +
                        store_.string() + ": "));
    EXPECT_TRUE(
        manager_->storeSummary({}).starts_with("Index.plist unreadable at " + store_.string() + ": "));

    // Display A shows x as wanted, B shows nothing but should show y. On the current layout one
    // display's own match needs x for all spaces and as system default, so A alone does not match.
    writeStore({{"Displays", Dictionary{{"A", individualD("x")}, {"C", "not an entry"}}},
                {"Spaces", Dictionary{{"S", Dictionary{{"Default", individualD("z")}}}}},
                {"SystemDefault", foreignD("com.example.photos")}});
    // Read after the store is written, since the summary starts with this byte count.
    const auto size = std::to_string(std::filesystem::file_size(store_));
    // Drops the lines of the earlier failures, so the counts below cover this one check.
    log.clear();
    EXPECT_FALSE(manager_->isConfiguredForAerials({{"B", "y"}, {"A", "x"}}));
    // C is counted among the two displays and printed as "none", because its value is not an
    // entry. A reads actual=x but matches=false: on its own it would also need x for all spaces
    // and as system default. The wanted displays are passed as B then A and come out in order of
    // name, which keeps the text stable.
    const std::string summary =
        "bytes=" + size +
        ", displayCount=2, spaceCount=1, allSpacesIDs=none, systemDefaultIDs=none, "
        "nonMarivoltProviders=com.example.photos, displays=[A=x; C=none], spaces=[S=z], "
        "expected=[A:expected=x,actual=x,spaces=none,matches=false; "
        "B:expected=y,actual=none,spaces=none,matches=false]";
    EXPECT_EQ(manager_->storeSummary({{"B", "y"}, {"A", "x"}}), summary);
    // The check logs the same summary text before it gives its verdict.
    EXPECT_EQ(log.ending("Checking wallpaper plist configuration: " + summary).size(), 1u);
    // The failure line lists each wanted display with what its top entry and its space entries
    // show, A included although A shows x as wanted.
    EXPECT_EQ(log.ending("Wallpaper configuration check failed: A:top=x,spaces=none,expected=x; "
                         "B:top=none,spaces=none,expected=y")
                  .size(),
              1u);

    // Two different aerials are wanted, so matching display entries are enough and nothing has to
    // be set for all spaces or as system default.
    writeStore({{"Displays", Dictionary{{"A", individualD("x")}, {"B", individualD("y")}}}});
    log.clear();
    EXPECT_TRUE(manager_->isConfiguredForAerials({{"B", "y"}, {"A", "x"}}));
    EXPECT_EQ(log.ending("Wallpaper configuration check passed for displays: A=x, B=y").size(), 1u);
    // Empty parts keep their brackets.
    writeStore({});
    // With an empty root, identifier sets print as "none" while the lists of displays, spaces and
    // expectations print as empty brackets.
    EXPECT_EQ(manager_->storeSummary({}),
              "bytes=" + std::to_string(std::filesystem::file_size(store_)) +
                  ", displayCount=0, spaceCount=0, allSpacesIDs=none, systemDefaultIDs=none, "
                  "nonMarivoltProviders=none, displays=[], spaces=[], expected=[]");
}

} // namespace
