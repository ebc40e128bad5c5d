/*
 * Checks how a snapshot of the wallpaper store and a few facts about the app become one verdict:
 * expected state, likely system rewrite or likely user intent, the last two with a message. The
 * table test hands hand-built snapshots to the static classifier, so it needs no file and no
 * manager. Its rows follow the order of the rules, because a snapshot often fits several rules and
 * the earliest one must win. The fixture test then takes one manager through missing, written,
 * foreign and reset stores, where the verdict depends on what is on disk at each call.
 */
#include "SystemWallpaperStoreTestSupport.hpp"

using namespace store_support;
using marivolt::WallpaperConfigurationSnapshot;
using marivolt::WallpaperExternalChangeClassification;
using marivolt::WallpaperManager;

// The rows name only the facts that differ from the defaults of Facts.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using C = WallpaperExternalChangeClassification;
using IDs = std::set<std::string>;

// The arguments of classify besides the snapshot. The defaults describe an active app that wants
// WANT on D1, has no identifiers on record, has not written lately and has repaired nothing, so a
// row sets just the facts its rule turns on.
struct Facts {
    // Must not be empty by default: with nothing wanted, the first rule answers "expected state"
    // before the store is looked at, even for an unreadable store.
    WallpaperManager::ScreenWallpapers screens{{"D1", "WANT"}};
    IDs known;
    // Left empty, it switches off the check for aerials absent from the manifest, so rows for
    // later rules can show unknown aerials such as SYS without stopping at rule 7.
    IDs manifest;
    bool playback = true;
    bool lockScreen = true;
    bool recentWrite = false;
    bool repaired = false;
};

// A readable store that shows the given aerial on D1 only (so it never matches WANT as the one
// aerial of the current layout).
WallpaperConfigurationSnapshot showing(IDs displayAerials, IDs providers = {}) {
    WallpaperConfigurationSnapshot snapshot;
    // Kept in step with the one display entry below. A snapshot with a display does not have the
    // empty default shape, so these rows get past rule 5.
    snapshot.displayCount = 1;
    snapshot.displayAerialIDs["D1"] = std::move(displayAerials);
    snapshot.nonMarivoltProviders = std::move(providers);
    return snapshot;
}

// Shared by rows of rules 8c and 10, which reach the same verdict by different paths.
const std::string ambiguousUser =
    "Ambiguous external wallpaper change repeated or occurred outside a Marivolt write window";

// Each row tests one rule against the rules after it: the first rule that applies decides.
TEST(WallpaperStoreClassification, RulesInOrder) {
    // Pins the current layout for the whole table, since the match rule depends on the OS version;
    // the scope ends with the test.
    platform::system::OperatingSystemVersion::ScopedOverride version({27, 0, 0});
    // On this layout a single wanted aerial matches when it is set both for all spaces and as
    // system default, hence the two assignments.
    WallpaperConfigurationSnapshot matching;
    matching.allSpacesAerialIDs = {"WANT"};
    matching.systemDefaultAerialIDs = {"WANT"};
    // A default-constructed snapshot is readable and empty, which is a different case from the
    // unreadable one: the first reaches rule 5, the second stops at rule 4.
    WallpaperConfigurationSnapshot emptyShape;
    const auto unreadable = WallpaperConfigurationSnapshot::unreadableSnapshot();

    // The expected value includes the message, so the order of listed names is tested too. For
    // example, a display showing OURS, GONE and ALSO against a manifest of OURS leaves two lost
    // aerials, reported as "ALSO, GONE". That row also has OURS as known and a repair done, which
    // rule 8a would call user intent if it ran first.
    struct Case {
        const char* name;
        WallpaperConfigurationSnapshot snapshot;
        Facts facts;
        C expected;
    } cases[] = {
        {"1: nothing wanted, store unreadable, playback off",
         unreadable,
         {.screens = {}, .playback = false},
         C::expectedState()},
        {"2: matches, playback off", matching, {.playback = false}, C::expectedState()},
        {"3: Lock Screen support off",
         showing({"OTHER"}, {"com.example.photos"}),
         {.lockScreen = false},
         C::likelyUserIntent("Marivolt playback or Lock Screen Support is inactive")},
        {"3: playback off",
         unreadable,
         {.playback = false},
         C::likelyUserIntent("Marivolt playback or Lock Screen Support is inactive")},
        {"4: unreadable after a write",
         unreadable,
         {.recentWrite = true},
         C::likelySystemRewrite("Index.plist became unreadable shortly after a Marivolt write")},
        {"4: unreadable otherwise",
         unreadable,
         {},
         C::likelyUserIntent("Index.plist is unreadable outside a recent Marivolt write window")},
        {"5: empty default shape, no recent write",
         emptyShape,
         {.known = {"OURS"}},
         C::likelySystemRewrite("Index.plist reverted to an empty/default shape")},
        {"6: a photo right after our write",
         showing({"OURS"}, {"com.z.photos", "com.a.dynamic"}),
         {.known = {"OURS"}, .manifest = {"X"}, .recentWrite = true},
         C::likelyUserIntent("Wallpaper provider changed outside Marivolt: com.a.dynamic, com.z.photos")},
        {"7: aerials the manifest lost, before our own are looked at",
         showing({"OURS", "GONE", "ALSO"}),
         {.known = {"OURS"}, .manifest = {"OURS"}, .repaired = true},
         C::likelySystemRewrite("Index.plist references aerial IDs absent from active manifest: ALSO, GONE")},
        {"7: skipped without manifest identifiers",
         showing({"GONE"}),
         {.recentWrite = true},
         C::likelySystemRewrite("Ambiguous wallpaper rewrite occurred shortly after a Marivolt write")},
        {"8a: our stale aerial",
         showing({"OURS"}),
         {.known = {"OURS", "NEWER"}},
         C::likelySystemRewrite("Index.plist references stale Marivolt asset IDs")},
        {"8a: our stale aerial after one repair",
         showing({"OURS"}),
         {.known = {"OURS"}, .repaired = true},
         C::likelyUserIntent("Index.plist changed away from Marivolt's desired asset after one repair")},
        {"8b: ours gone after a write",
         showing({"SYS"}),
         {.known = {"OURS"}, .recentWrite = true, .repaired = true},
         C::likelySystemRewrite(
             "Marivolt assets are staged but Index.plist stopped referencing them after a recent write")},
        {"8c: ours gone otherwise",
         showing({"SYS"}),
         {.known = {"OURS"}},
         C::likelyUserIntent(ambiguousUser)},
        {"9: ambiguous after a write",
         showing({"SYS"}),
         {.recentWrite = true},
         C::likelySystemRewrite("Ambiguous wallpaper rewrite occurred shortly after a Marivolt write")},
        {"10: ambiguous after a repair",
         showing({"SYS"}),
         {.recentWrite = true, .repaired = true},
         C::likelyUserIntent(ambiguousUser)},
        {"10: ambiguous outside a write", showing({"SYS"}), {}, C::likelyUserIntent(ambiguousUser)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Facts& f = c.facts;
        // The second call, after the shift operator, is evaluated when the comparison fails, and
        // prints the verdict as text.
        EXPECT_EQ(WallpaperManager::classify(c.snapshot, f.screens, f.known, f.manifest, f.playback,
                                             f.lockScreen, f.recentWrite, f.repaired),
                  c.expected)
            << WallpaperManager::classify(c.snapshot, f.screens, f.known, f.manifest, f.playback,
                                          f.lockScreen, f.recentWrite, f.repaired)
                   .description();
    }
}

// Both the kind and the message take part in equality. Without that, the table above would accept
// the right kind with the wrong reason, and a user-intent verdict with an empty message must still
// differ from the expected state.
TEST(WallpaperStoreClassification, Equality) {
    EXPECT_EQ(C::expectedState(), C::expectedState());
    EXPECT_NE(C::likelyUserIntent("a"), C::likelySystemRewrite("a"));
    EXPECT_NE(C::likelyUserIntent("a"), C::likelyUserIntent("b"));
    EXPECT_NE(C::likelyUserIntent(""), C::expectedState());
}

class WallpaperStoreClassificationTest : public StoreTest {};

// The manager's own classification reads the store now.
TEST_F(WallpaperStoreClassificationTest, ClassifiesTheStoreOnDisk) {
    // The arguments stay the same for each call: A wanted and known, no manifest, playback and
    // Lock Screen support on, no recent write, no repair. Any change of verdict therefore comes
    // from the file.
    auto classify = [&] {
        return manager_->classifyExternalChange({{"D1", "A"}}, {"A"}, {}, true, true, false, false);
    };
    // Nothing has been written yet, and a missing file is classified like an unreadable one.
    EXPECT_EQ(classify(),
              C::likelyUserIntent("Index.plist is unreadable outside a recent Marivolt write window"));
    run(manager_->setWallpapersForDisplays({{"D1", "A"}}));
    EXPECT_EQ(classify(), C::expectedState());
    writeStore({{"Displays", Dictionary{{"D1", foreignD("com.example.photos")}}}});
    // A is wanted and known but appears nowhere now; the foreign provider is still reported, as
    // rule 6 comes before the rules about our own aerials.
    EXPECT_EQ(classify(),
              C::likelyUserIntent("Wallpaper provider changed outside Marivolt: com.example.photos"));
    run(manager_->resetToDefaults());
    // Reset leaves a readable file without selections, so this is rule 5 and not rule 4. The test
    // has just written the store, but the recent-write fact comes from the caller and is false
    // here.
    EXPECT_EQ(classify(), C::likelySystemRewrite("Index.plist reverted to an empty/default shape"));
}

} // namespace
