// Displays that keep a wallpaper of their own while the extension is selected (live wallpaper
// switched off, or changed in System Settings): given back at a selection and by the
// reconciliation, the others taken back, against the stand-in agent really restarted.
#include "SystemStoreFixtures.hpp"

using namespace marivolt;
using namespace marivolt::testing;
using json = nlohmann::json;

namespace {

// These strings are the keys of the "Displays" dictionary in the store. The expected log lines
// below spell two of them out, such as 00000001-0000-4000-8000-000000000000 for display 1, so the
// three sort as text in the order of their numbers.
const std::string d1 = displayUUID(1).uuidString();
const std::string d2 = displayUUID(2).uuidString();
const std::string d3 = displayUUID(3).uuidString();

class DisplayGiveBackTest : public SystemStoreTest {
protected:
    DisplayGiveBackTest() {
        displays = {{d1, 1}, {d2, 2}, {d3, 3}};
        makeSystemController();
    }
    // Replaces the whole set of excluded displays instead of adding to it, so an empty set clears
    // what an earlier case excluded. The rest of the configuration is read afresh and kept.
    void exclude(std::set<platform::foundation::UUID> ids) {
        auto configuration = manager->freshConfiguration();
        configuration.surfaces.excludedDisplays = std::move(ids);
        manager->commit(configuration);
        drain();
    }
    // Puts a prior store on disk without running a selection first, which is why the folder is
    // created here.
    void writePrior(const Store& prior) {
        fs::create_directories(controller->priorURL().parent_path());
        ExtensionWallpaperSelection::writeIndex(prior, controller->priorURL());
    }
};

} // namespace

TEST_F(DisplayGiveBackTest, ASelectionGivesAnExcludedDisplayItsOwnEntryBack) {
    exclude({displayUUID(1)});
    // The display's entry has another provider than the entry for all displays, so the check below
    // can tell the display's own wallpaper from the common one.
    writeStore(
        Store{{"AllSpacesAndDisplays", entry("com.apple.photos")},
              {"Displays", PropertyList::Dictionary{{d1, entry("com.apple.photos.one", "one.heic")}}}});
    ASSERT_EQ(finish(controller->select(extensionProvider)), ExtensionSelectionOutcome::selected);
    const auto store = readStore();
    // Compares the whole entry, file name included. An entry with the right provider but another
    // picture would fail.
    EXPECT_EQ(store.at("Displays").dictionary()->at(d1), entry("com.apple.photos.one", "one.heic"));
    EXPECT_EQ(summary(storeURL)["AllSpacesAndDisplays"], json({extensionProvider}));
}

TEST_F(DisplayGiveBackTest, DisplaysWithNothingOfTheirOwnKeepTheExtensionAndAreNamedSorted) {
    exclude({displayUUID(3), displayUUID(1)});
    // Both excluded displays already show the extension before the selection, so there is no entry
    // of their own to return to. The common com.apple.photos entry is not handed to them instead.
    const Store before{{"AllSpacesAndDisplays", entry("com.apple.photos")},
                       {"Displays", PropertyList::Dictionary{{d1, entry(extensionProvider)},
                                                             {d3, entry(extensionProvider)}}}};
    // The selected store is built in memory and passed on directly. This test looks at the
    // returned store and the log, not at the file.
    const auto selected = ExtensionWallpaperSelection::selecting(
        extensionProvider, ExtensionWallpaperSelection::defaultConfiguration(), before, controller->now());
    LogLines log;
    const auto target = controller->storeWithDisplaysGivenBack(selected, before);
    // One line names both displays. They were excluded as 3, 1 and are listed as 1, 3.
    EXPECT_EQ(log.count("No wallpaper of its own to give back to display(s) " + d1 + ", " + d3 +
                        "; Marivolt keeps them"),
              1u);
    EXPECT_EQ(ExtensionWallpaperSelection::desktopProviders(d1, target),
              std::set<std::string>{extensionProvider});
    EXPECT_EQ(ExtensionWallpaperSelection::desktopProviders(d3, target),
              std::set<std::string>{extensionProvider});
}

TEST_F(DisplayGiveBackTest, ReconciliationGivesBackAndTakesBackWhatTheWishesSay) {
    SharedSettings settings(group);
    WallpaperPathPreferences records(standard);
    // One row of the table: the wishes (excluded, changed in System Settings), the prior and
    // current stores, and what must come out. A missing prior means no prior file exists. A null
    // line means the run must neither log, write nor restart.
    struct Case {
        const char* what;
        std::set<platform::foundation::UUID> excluded;
        std::vector<std::string> changedInSystemSettings;
        std::optional<Store> prior;
        Store store;
        const char* line; // the info line, or nothing written
        std::map<std::string, std::set<std::string>> providers;
    };
    const auto onExtension = entry(extensionProvider);
    // In the first case display 2 is recorded as changed, so its photos entry stays. In the
    // second, display 3 has such an entry without being recorded or excluded, so it gets the
    // extension again. In the third, display 1 is excluded, and its entry comes from the prior
    // store.
    const std::vector<Case> cases{
        {"a display changed in System Settings keeps its wallpaper",
         {},
         {d2},
         std::nullopt,
         Store{{"AllSpacesAndDisplays", onExtension},
               {"Displays", PropertyList::Dictionary{{d2, entry("com.apple.photos.two")}}}},
         nullptr,
         {{d1, {extensionProvider}}, {d2, {"com.apple.photos.two"}}, {d3, {extensionProvider}}}},
        {"a display that lost the extension otherwise is taken back",
         {},
         {},
         std::nullopt,
         Store{{"AllSpacesAndDisplays", onExtension},
               {"Displays", PropertyList::Dictionary{{d3, entry("com.apple.photos.three")}}}},
         "Displays: giving back [], taking back [\"00000003-0000-4000-8000-000000000000\"]",
         {{d1, {extensionProvider}}, {d2, {extensionProvider}}, {d3, {extensionProvider}}}},
        {"an excluded display showing the extension gets the prior's own entry",
         {displayUUID(1)},
         {},
         Store{{"AllSpacesAndDisplays", entry("com.apple.photos")},
               {"Displays", PropertyList::Dictionary{{d1, entry("com.apple.photos.one")}}}},
         Store{{"AllSpacesAndDisplays", onExtension},
               {"Displays", PropertyList::Dictionary{{d1, onExtension}}}},
         "Displays: giving back [\"00000001-0000-4000-8000-000000000000\"], taking back []",
         {{d1, {"com.apple.photos.one"}}, {d2, {extensionProvider}}, {d3, {extensionProvider}}}},
    };
    // The cases share one fixture, so each pass replaces the exclusions, the recorded displays,
    // the prior and the store before it runs anything.
    for (const auto& c : cases) {
        exclude(c.excluded);
        settings.wallpaperDisplaysChangedInSystemSettings().set(c.changedInSystemSettings);
        std::error_code ignored;
        // Drops the prior of an earlier case, which would otherwise still be there for a case
        // without one. A file that does not exist is no error here.
        fs::remove(controller->priorURL(), ignored);
        if (c.prior)
            writePrior(*c.prior);
        writeStore(c.store);
        // Raw bytes are kept, so a rewrite that changes just the order or format of the store
        // shows up too.
        const auto bytes = platform::foundation::readFile(storeURL);
        LogLines log;
        // Restarts add up over the cases, so the count is compared with the one before this run.
        const int before = restartsSoFar();
        finish(controller->reconcileDisplays());
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1u) << c.what;
            EXPECT_EQ(restartsSoFar() - before, 1) << c.what;
        } else {
            // Matches the start of the line, whatever displays it would list.
            EXPECT_EQ(log.count("Displays: giving back"), 0u) << c.what;
            EXPECT_EQ(restartsSoFar(), before) << c.what;
            EXPECT_EQ(platform::foundation::readFile(storeURL), bytes) << c.what;
        }
        // What was written reads with plistlib too.
        EXPECT_FALSE(summary(storeURL).is_null()) << c.what;
        const auto store = readStore();
        for (const auto& [display, providers] : c.providers)
            EXPECT_EQ(ExtensionWallpaperSelection::desktopProviders(display, store), providers)
                << c.what << " " << display;

        // Done once, nothing is left to do: a second run writes nothing and restarts nothing.
        const auto after = platform::foundation::readFile(storeURL);
        const int restarts = restartsSoFar();
        finish(controller->reconcileDisplays());
        EXPECT_EQ(platform::foundation::readFile(storeURL), after) << c.what;
        EXPECT_EQ(restartsSoFar(), restarts) << c.what;
    }

    // An unreadable store is left alone, silently.
    platform::foundation::writeFileAtomically(storeURL, platform::foundation::Data::fromString("not a list"));
    // Log and count start after the unreadable store is in place, so the cases above do not count.
    // No line that mentions "Displays" may appear.
    LogLines log;
    const int before = restartsSoFar();
    finish(controller->reconcileDisplays());
    EXPECT_EQ(restartsSoFar(), before);
    EXPECT_EQ(log.count("Displays"), 0u);
}
