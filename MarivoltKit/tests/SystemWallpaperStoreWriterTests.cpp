/*
 * Checks what the manager's three writes, for all spaces, per display and reset, leave in the
 * store. The main test walks the table from writeCases(): it seeds a store, runs one write, then
 * compares the file as plistlib sees it and as the manager's snapshot sees it. The other tests
 * take up what a table of good writes can't show: the choice of the kept all-spaces value, stores
 * with odd contents, failures, temporary files with permission bits, and log lines. Expected dates
 * rest on the ticking clock, whose first reading is T.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

#include "MarivoltKit/SystemWallpaper/SystemFileWriter.hpp"

#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace store_support;
using marivolt::WallpaperConfigurationSnapshot;
using marivolt::WallpaperManager;

namespace {

using IDs = std::set<std::string>;

// Runs as major version 27 unless a test calls setVersion.
class WallpaperStoreWriterTest : public StoreTest {};

// A store with per-display and per-space wallpapers of the system's: display D3 shows a photo,
// space S lists D1, space T lists only D3, and a key of the system's own rides along.
Dictionary lived_in_store() {
    // Each part tests one rule of a per-display write for D1 and D2. S survives because it lists
    // D1, T goes because D3 isn't being set, the photo on D3 stays, and "Name" and "Extra" must
    // pass through untouched.
    return {
        {"AllSpacesAndDisplays", individualD("X")},
        {"SystemDefault", foreignD("com.example.photos")},
        {"Displays", Dictionary{{"D3", foreignD("com.example.photos")}}},
        {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", individualD("X")}}},
                                               {"Default", individualD("X")},
                                               {"Name", "first"}}},
                              {"T", Dictionary{{"Displays", Dictionary{{"D3", individualD("X")}}}}}}},
        {"Extra", "kept by the system"},
    };
}

// The plistlib view of lived_in_store's parts that a per-display write keeps.
json photoJ() {
    // "eA==" is the base64 form of the "x" that foreignD stores as its configuration.
    json choice = {
        {"Provider", "com.example.photos"}, {"Files", json::array()}, {"Configuration", {{"data", "eA=="}}}};
    // No "LastSet" or "LastUse" here: a kept entry must not be stamped with the date of the write.
    return {{"Type", "desktop"}, {"Desktop", {{"Content", {{"Choices", {choice}}}}}}};
}

// One row of the table: the version and store to start from, the write to run, and the result as
// both readers should see it.
struct WriteCase {
    const char* name;
    std::int64_t major;
    std::function<Dictionary()> before; // null: no store on disk
    // Takes the manager as an argument because the test builds a new one, with its own clock, for
    // each row.
    std::function<platform::core::Task<void>(WallpaperManager&)> write;
    json expected;
    // What the snapshot reads back from the written store.
    IDs allSpaces, systemDefault;
    // A display whose wallpaper isn't an aerial still has its key, with an empty set, as D3 shows.
    std::map<std::string, IDs> displays;
};

// The date of a new TickingClock's first reading, so an entry stamped from a second reading would
// be one second off.
const double T = kStart;

std::vector<WriteCase> writeCases() {
    auto allSpaces = [](WallpaperManager& m) { return m.setWallpaperForAllSpacesAndDisplays("A"); };
    // Two different aerials, so there is no single one that could serve for all spaces or the
    // system default.
    auto perDisplay = [](WallpaperManager& m) {
        return m.setWallpapersForDisplays({{"D1", "A"}, {"D2", "B"}});
    };
    // A whole-store write or a reset starts afresh, so "Extra", the photo and the spaces of
    // lived_in_store are gone. A per-display write edits what it finds. There the old all-spaces
    // value, aerial X, turns into the default desktop entry on 27 but into "$null" on 26, and
    // entries are "individual" on 27 and "linked" on 26.
    return {
        {"whole store, current layout",
         27,
         lived_in_store,
         allSpaces,
         {{"AllSpacesAndDisplays", individualJ("A", T)},
          {"SystemDefault", individualJ("A", T)},
          {"Spaces", json::object()},
          {"Displays", json::object()}},
         {"A"},
         {"A"},
         {}},
        {"whole store, earlier layout",
         26,
         nullptr,
         allSpaces,
         {{"AllSpacesAndDisplays", linkedJ("A", T)},
          {"SystemDefault", linkedJ("A", T)},
          {"Spaces", json::object()},
          {"Displays", json::object()}},
         {"A"},
         {"A"},
         {}},
        {"reset",
         27,
         lived_in_store,
         [](WallpaperManager& m) { return m.resetToDefaults(); },
         {{"AllSpacesAndDisplays", "$null"},
          {"SystemDefault", json::object()},
          {"Spaces", json::object()},
          {"Displays", json::object()}},
         {},
         {},
         {}},
        {"per display, current layout",
         27,
         lived_in_store,
         perDisplay,
         {{"AllSpacesAndDisplays", defaultDesktopJ(T)},
          {"SystemDefault", photoJ()},
          {"Displays", {{"D1", individualJ("A", T)}, {"D2", individualJ("B", T)}, {"D3", photoJ()}}},
          {"Spaces",
           {{"S",
             {{"Displays", {{"D1", individualJ("A", T)}}},
              {"Default", individualJ("A", T)},
              {"Name", "first"}}}}},
          {"Extra", "kept by the system"}},
         {},
         {},
         {{"D1", {"A"}}, {"D2", {"B"}}, {"D3", {}}}},
        {"per display, earlier layout",
         26,
         lived_in_store,
         perDisplay,
         {{"AllSpacesAndDisplays", "$null"},
          {"SystemDefault", photoJ()},
          {"Displays", {{"D1", linkedJ("A", T)}, {"D2", linkedJ("B", T)}, {"D3", photoJ()}}},
          {"Spaces",
           {{"S",
             {{"Displays", {{"D1", linkedJ("A", T)}}}, {"Default", linkedJ("A", T)}, {"Name", "first"}}}}},
          {"Extra", "kept by the system"}},
         {},
         {},
         {{"D1", {"A"}}, {"D2", {"B"}}, {"D3", {}}}},
        {"per display, one aerial, no store yet",
         27,
         nullptr,
         [](WallpaperManager& m) {
             // Both displays get A, so A also goes into "AllSpacesAndDisplays" and
             // "SystemDefault". With A and B, as in the rows above, "SystemDefault" is not
             // changed.
             return m.setWallpapersForDisplays({{"D1", "A"}, {"D2", "A"}});
         },
         {{"AllSpacesAndDisplays", individualJ("A", T)},
          {"SystemDefault", individualJ("A", T)},
          {"Displays", {{"D1", individualJ("A", T)}, {"D2", individualJ("A", T)}}},
          {"Spaces", json::object()}},
         {"A"},
         {"A"},
         {{"D1", {"A"}}, {"D2", {"A"}}}},
    };
}

// Every write of the documented examples, read back by plistlib (with the nested property lists of
// "Configuration" and "EncodedOptionValues" decoded) and by the snapshot. The clock moves on every
// reading, so one date everywhere also shows that each write took the time once.
TEST_F(WallpaperStoreWriterTest, WritesTheDocumentedShapes) {
    // Skips the whole test, including the snapshot checks that don't need Python.
    if (!havePython()) {
        GTEST_SKIP() << "needs " << kPython;
    }
    for (const auto& c : writeCases()) {
        SCOPED_TRACE(c.name);
        // Set before the manager is built, so the row holds whether the version is looked up at
        // construction or at the write.
        setVersion(c.major);
        // Otherwise a row with no starting store would get the file written by the row before it.
        // Removing a file that isn't there is no error.
        std::filesystem::remove(store_);
        if (c.before) {
            writeStore(c.before());
        }
        // A new clock for each row starts again at T. With the fixture's clock_ the dates would
        // drift from row to row.
        TickingClock clock;
        WallpaperManager::Environment environment;
        environment.clock = &clock;
        WallpaperManager manager(store_.string(), environment);
        run(c.write(manager));

        // JSON objects compare by key and value, so the order of keys in the file doesn't matter,
        // while the order inside "Choices" does.
        EXPECT_EQ(readWithPlistlib(store_), c.expected);
        auto snapshot = manager.configurationSnapshot();
        EXPECT_FALSE(snapshot.unreadable);
        EXPECT_EQ(snapshot.allSpacesAerialIDs, c.allSpaces);
        EXPECT_EQ(snapshot.systemDefaultAerialIDs, c.systemDefault);
        EXPECT_EQ(snapshot.displayAerialIDs, c.displays);
        // At most one rather than exactly one, because a reset writes no date and need not read
        // the clock. The snapshot was taken before this check, so it may not add a reading either.
        EXPECT_LE(clock.readings(), 1);
    }
}

// The all-spaces value a per-display write with several aerials keeps on the current layout.
TEST_F(WallpaperStoreWriterTest, KeepsOnlyForeignDesktopsForAllSpaces) {
    const auto date = platform::foundation::Date(T);
    const PropertyList defaultEntry(WallpaperManager::defaultDesktopEntry(date));
    // Looks like the default desktop but has no dates, so the test can tell an entry returned as
    // found from one built anew as defaultEntry.
    const Dictionary defaultOnly{{"Type", "desktop"},
                                 {"Desktop", configurationD({choiceD("default", data(""))})}};
    const Dictionary aerialDesktop{{"Type", "desktop"}, {"Desktop", configurationD({aerialChoiceD("X")})}};
    // One aerial among the choices is enough to lose the entry, even with a photo listed first.
    const Dictionary mixed{
        {"Type", "desktop"},
        {"Desktop", configurationD({choiceD("com.example.photos", data("x")), aerialChoiceD("X")})}};
    // A choice that names no provider can't be shown to be foreign, so it isn't kept.
    const Dictionary noProvider{{"Type", "desktop"},
                                {"Desktop", configurationD({Dictionary{{"Files", PropertyList::Array{}}}})}};
    // Three outcomes are covered. No value, "$null" or an empty dictionary gives "$null"; a
    // "desktop" entry whose choices all name a provider other than aerials comes back unchanged;
    // the remaining rows give the default entry. The last row has a foreign choice but no "Type",
    // and that alone rules it out.
    struct Case {
        const char* name;
        std::optional<PropertyList> found;
        PropertyList expected;
    } cases[] = {
        {"absent", std::nullopt, "$null"},
        {"$null", PropertyList("$null"), "$null"},
        {"empty dictionary", PropertyList(Dictionary{}), "$null"},
        {"default choice only", PropertyList(defaultOnly), PropertyList(defaultOnly)},
        {"photo", PropertyList(foreignD("com.example.photos")), PropertyList(foreignD("com.example.photos"))},
        {"aerial desktop", PropertyList(aerialDesktop), defaultEntry},
        {"mixed desktop", PropertyList(mixed), defaultEntry},
        {"no provider strings", PropertyList(noProvider), defaultEntry},
        {"aerial individual", PropertyList(individualD("X")), defaultEntry},
        {"no type", PropertyList(Dictionary{{"Desktop", foreignD("p")["Desktop"]}}), defaultEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An absent key is passed as a null pointer, which is a different input from the "$null"
        // string in the next row.
        EXPECT_EQ(WallpaperManager::retainedAllSpacesEntry(c.found ? &*c.found : nullptr, date), c.expected);
    }
}

// Four stores are written in turn under one manager_, so the later steps also show that a write
// starts from the file on disk and not from what an earlier step left behind.
TEST_F(WallpaperStoreWriterTest, PerDisplayWriteEdges) {
    // Empty screen wallpapers: the retained value, displays kept, every space removed, with the
    // reason of each.
    Dictionary before = lived_in_store();
    // Replaces the aerial X of lived_in_store with a photo, which is a value the write keeps. X
    // would have become the default desktop entry.
    before["AllSpacesAndDisplays"] = foreignD("com.example.photos");
    // U is a dictionary without "Displays" and V isn't a dictionary at all. Both must be removed
    // with the same reason, and V must not make the write fail.
    before["Spaces"].dictionary()->insert_or_assign("U", Dictionary{{"Default", individualD("X")}});
    before["Spaces"].dictionary()->insert_or_assign("V", "not a space");
    writeStore(before);
    {
        LogCapture log;
        // With no displays given, no space can belong to one, so even S is dropped, while the
        // entries under "Displays" stay.
        run(manager_->setWallpapersForDisplays({}));
        Dictionary after = readStore();
        EXPECT_EQ(after["AllSpacesAndDisplays"], PropertyList(foreignD("com.example.photos")));
        EXPECT_EQ(after["Displays"], before["Displays"]);
        EXPECT_EQ(after["Spaces"], PropertyList(Dictionary{}));
        EXPECT_EQ(log.ending("Removing space S - doesn't belong to any managed display").size(), 1u);
        EXPECT_EQ(log.ending("Removing space U - no displays section").size(), 1u);
        EXPECT_EQ(log.ending("Removing space V - no displays section").size(), 1u);
        // The check that follows the write reports false here, yet the write itself counts as a
        // success and throws nothing.
        EXPECT_EQ(log.ending("Immediate wallpaper plist match after display write: false").size(), 1u);
    }

    // A space listing two managed displays with different aerials: each inner entry carries its
    // own aerial, "Default" one of the two; "SystemDefault" is left alone.
    writeStore(
        {{"SystemDefault", "kept"},
         {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"D1", "old"}, {"D2", "old"}}}}}}}});
    // The seeded inner values are plain strings rather than entries, and they are replaced all the
    // same.
    run(manager_->setWallpapersForDisplays({{"D1", "A"}, {"D2", "B"}}));
    auto snapshot = manager_->configurationSnapshot();
    EXPECT_EQ(snapshot.spaceDisplayAerialIDs.at("S"),
              (std::map<std::string, IDs>{{"D1", {"A"}}, {"D2", {"B"}}}));
    const IDs spaceDefault = snapshot.spaceAerialIDs.at("S");
    // Either aerial is accepted for the space's "Default", because which display decides it is not
    // part of the rule. It must be exactly one, not both.
    EXPECT_TRUE(spaceDefault == IDs{"A"} || spaceDefault == IDs{"B"});
    EXPECT_EQ(readStore()["SystemDefault"], PropertyList("kept"));

    // "Displays" and "Spaces" of the wrong type; a display key differing only in case is another key.
    writeStore({{"Displays", "broken"}, {"Spaces", PropertyList::Array{}}});
    // Values of the wrong type are treated as if they were empty: the displays are written and no
    // space comes out of the array.
    run(manager_->setWallpapersForDisplays({{"d1", "A"}, {"D1", "B"}}));
    snapshot = manager_->configurationSnapshot();
    EXPECT_EQ(snapshot.displayAerialIDs, (std::map<std::string, IDs>{{"D1", {"B"}}, {"d1", {"A"}}}));
    EXPECT_EQ(snapshot.spaceCount, 0);
    Dictionary after = readStore();
    // The seeded store has no all-spaces value to keep and the two aerials differ, so the result
    // is "$null" and "SystemDefault" isn't added.
    EXPECT_EQ(after["AllSpacesAndDisplays"], PropertyList("$null"));
    EXPECT_EQ(after.count("SystemDefault"), 0u);

    // A root that is not a dictionary is read as empty: only the keys the write sets.
    writeData(platform::foundation::writePropertyList(PropertyList(PropertyList::Array{1, 2}),
                                                      platform::foundation::PropertyListFormat::XML));
    // The seeded file is XML, so this also shows that a write can start from that format. An
    // unreadable file would throw PropertyListError, as the next test shows. With a single aerial,
    // "SystemDefault" is set as well.
    run(manager_->setWallpapersForDisplays({{"D1", "A"}}));
    after = readStore();
    std::vector<std::string> keys;
    for (auto& [key, value] : after) {
        keys.push_back(key);
    }
    // The names are compared in the order the dictionary yields them, so the list is given in
    // sorted order.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"AllSpacesAndDisplays", "Displays", "Spaces", "SystemDefault"}));
}

// Failures are reported as failures and leave the store and its folder as they were.
TEST_F(WallpaperStoreWriterTest, FailedWritesChangeNothing) {
    const std::string damaged = "not a property list";
    writeRaw(damaged);
    {
        LogCapture log;
        // The error is raised in the task on a pool thread and reaches this line through run().
        EXPECT_THROW(run(manager_->setWallpapersForDisplays({{"D1", "A"}})),
                     platform::foundation::PropertyListError);
        EXPECT_TRUE(log.has("Failed to set wallpapers for displays: "));
        // The failure comes while the old store is being read, before a temporary file is named,
        // so the damaged bytes can't have been replaced.
        EXPECT_FALSE(log.has("Writing plist to temp file"));
    }
    std::ifstream in(store_, std::ios::binary);
    // Compares the raw bytes, since no property list reader could load them.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged);

    // The store folder is never created: a write into a missing one fails for every writer.
    WallpaperManager elsewhere((temporary_.path() / "missing" / "Index.plist").string());
    // The capture above ended with its block, so the two don't overlap and this one starts with no
    // lines.
    LogCapture log;
    // All three writers must report the system's error, including the two that need nothing from
    // an old store.
    EXPECT_THROW(run(elsewhere.setWallpaperForAllSpacesAndDisplays("A")), std::system_error);
    EXPECT_THROW(run(elsewhere.setWallpapersForDisplays({{"D1", "A"}})), std::system_error);
    EXPECT_THROW(run(elsewhere.resetToDefaults()), std::system_error);
    EXPECT_TRUE(log.has("Failed to set wallpaper: "));
    EXPECT_TRUE(log.has("Failed to reset wallpaper settings: "));
    EXPECT_FALSE(std::filesystem::exists(temporary_.path() / "missing"));
}

// Writes go through the one atomic writer: no fixed "<store>.tmp", nothing left beside the store,
// the permission bits of a replaced store kept and a new one private to the user.
TEST_F(WallpaperStoreWriterTest, ReplacesTheStoreThroughUniqueTemporaryFiles) {
    // Another process's file under the obvious temporary name. The write must neither use it nor
    // delete it, which the end of the test checks by name and by contents.
    std::ofstream(store_.string() + ".tmp") << "a writer of another process";
    run(manager_->setWallpaperForAllSpacesAndDisplays("A"));
    struct stat info {};
    ASSERT_EQ(::stat(store_.c_str(), &info), 0);
    // No store existed before this write, so these are the bits of a newly made file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ::chmod(store_.c_str(), 0644);
    // The mode was changed to 0644 so that it differs from the 0600 of a new file. If a
    // replacement took its own mode instead of the old store's, the check after these two writes
    // would see 0600.
    run(manager_->setWallpapersForDisplays({{"D1", "A"}}));
    run(manager_->resetToDefaults());
    ASSERT_EQ(::stat(store_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store_.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    // Three writes have run by now, so a temporary file left by one of them would show up as an
    // extra name.
    EXPECT_EQ(names, (std::vector<std::string>{"Index.plist", "Index.plist.tmp"}));
    std::ifstream other(store_.string() + ".tmp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "a writer of another process");
}

TEST_F(WallpaperStoreWriterTest, LogsTheWriteSteps) {
    LogCapture log;
    // The first reading of clock_, which is why the timestamp expected below is exactly the start
    // of 2026.
    run(manager_->setWallpaperForAllSpacesAndDisplays("A"));
    // Taken from the finished file, so the size in the log has to be that of the store after the
    // replacement.
    auto size = std::filesystem::file_size(store_);
    // In the order of the steps: the temporary file is written before the store is replaced, and
    // the size is checked after it. The temporary name is logged as a pattern with a literal * at
    // its end, so the line is the same on each run.
    std::vector<std::string> expected = {
        "Setting aerial wallpaper: A",
        "Creating fresh plist with timestamp: 2026-01-01 00:00:00 +0000",
        "Created fresh plist with AllSpacesAndDisplays and SystemDefault",
        "Writing plist to temp file: " + (store_.parent_path() / ".Index.plist.marivolt-*").string(),
        "Replacing plist file",
        "Verified plist file size: " + std::to_string(size) + " bytes",
        "Successfully set wallpaper with aerial ID: A",
    };
    auto entries = log.entries();
    // Fatal, because the loop indexes entries by the expected count. It also fails on an extra
    // line at info level or above.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(entries[i].message.ends_with(expected[i])) << entries[i].message;
        // The manager's lines carry the framed picture.
        EXPECT_NE(entries[i].message.find("\U0001F5BC\uFE0F"), std::string::npos) << entries[i].message;
    }
}

} // namespace
