// Publishing a modern update and the two modern staging paths, on real files under the test's
// system root and home; the service refresh runs on the manual clock against an empty process
// table, so its lookups count the refreshes.
#include "AerialStagingTestSupport.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::foundation::Data;
using platform::foundation::Json;
namespace fs = std::filesystem;

namespace {

// The manager is held by pointer so that a test can replace it with one built on a changed
// environment, as the step hooks further down require.
class AerialPublicationTest : public AerialStagingFixture {
protected:
    std::unique_ptr<AerialManager> manager = makeManager(AerialSystemMode::modern);

    AerialManager::ModernManifestUpdate prepared(const std::vector<CustomAerialDefinition>& definitions) {
        return runOnClock(manager->prepareModernManifestUpdate(definitions)).result();
    }
    // Gives the failure text of the verification, or an empty string when it passes, so a table
    // can hold both outcomes in one field.
    std::string verify(const AerialManager::ModernManifestUpdate& update) {
        return reason(runOnClock(manager->verifyModernCatalogUnchanged(update)));
    }
    // The count keeps growing through a test, so callers save a value and compare later ones with
    // it.
    int refreshes() { return lookupCount(AerialManager::agentProcessName); }
};

TEST_F(AerialPublicationTest, MediaReplacementsSkipIdenticalFilesAndLeaveNothingOnFailure) {
    // The preparation is called directly here, without the staging that would otherwise make these
    // folders first.
    fs::create_directories(AerialManager::modernVideosDirectory());
    fs::create_directories(AerialManager::modernThumbnailsDirectory());
    const auto a = source("a");
    const auto b = source("b");

    const auto first = manager->prepareModernMediaReplacements({a, b});
    // Two definitions with a video and a thumbnail each give four replacements, in the order
    // a.mov, a.png, b.mov, b.png.
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[0].destinationURL, AerialManager::modernVideosDirectory() / "a.mov");
    EXPECT_EQ(first[1].destinationURL, AerialManager::modernThumbnailsDirectory() / "a.png");
    EXPECT_EQ(first[3].destinationURL, AerialManager::modernThumbnailsDirectory() / "b.png");
    for (const auto& replacement : first) {
        // The test does the publication itself. Renaming uses up the temporary copy and leaves the
        // media in place for the comparison in the next call.
        fs::rename(replacement.temporaryURL, replacement.destinationURL);
    }
    // Identical media give no replacement at all.
    EXPECT_TRUE(manager->prepareModernMediaReplacements({a, b}).empty());

    // The second definition's thumbnail fails: every copy the call made is gone.
    const auto c = source("c", "new");
    const auto d = source("d", "new");
    // Only the last of the four sources is missing, so the copies of c's two files and d's video
    // may already exist when the call fails.
    fs::remove(d.thumbnailURL.path());
    EXPECT_NE(reasonOf([&] { manager->prepareModernMediaReplacements({c, d}); }), "");
    EXPECT_TRUE(temporaryCopies().empty());

    // An empty source is refused, and leaves nothing either.
    writeText(c.videoURL.path(), "");
    // The thumbnail is still good; an empty video alone is enough to refuse the definition, and
    // the message names the file without its folder.
    EXPECT_EQ(reasonOf([&] { manager->prepareModernMediaReplacements({c}); }),
              "Prepared media file is empty: c.mov");
    EXPECT_TRUE(temporaryCopies().empty());
}

TEST_F(AerialPublicationTest, VerificationNamesWhatChangedSincePreparation) {
    struct Case {
        const char* name;
        // Decides how the update is prepared: with a user catalog it builds on that one, without
        // it the update is rebased on Apple's installed catalog, and only then does the extension
        // matter.
        bool withUserCatalog;
        std::function<void()> change;
        std::string reason;
    };
    const std::string entries =
        "Apple updated entries.json while Marivolt was preparing media; retrying with the new catalog";
    const std::vector<Case> cases{
        {"nothing", true, [] {}, ""},
        {"marker gains only white space", true,
         [this] { writeText(AerialManager::manifestSourcePath(), "\n " + generationPath(builtIn) + " \n"); },
         ""},
        // Built on the user's own catalog: the extension is not read.
        {"extension unreadable, not rebased", true,
         [] { fs::remove(AerialManager::systemAerialsExtensionBinaryPath()); }, ""},
        {"user catalog appears", false,
         [this] {
             // There was no user catalog at preparation, so the mere appearance of one counts as a
             // change and gives the same reason as an edit.
             writeText(AerialManager::modernEntriesPath(), typedCatalog({"S1", "S2"}));
         },
         entries},
        {"user catalog edited", true,
         [this] { writeText(AerialManager::modernEntriesPath(), typedCatalog({"S1"})); }, entries},
        {"marker rewritten", true,
         [this] { writeText(AerialManager::manifestSourcePath(), generationPath("26-2-0")); },
         "Apple updated manifest.source while Marivolt was preparing media; retrying with the new catalog"},
        {"advertised URL moved", true, [] { advertise("26-3-0"); },
         "Apple's aerial resource URL changed while Marivolt was preparing media; retrying after the system "
         "update settles"},
        {"advertised URL gone", true, [] { fs::remove(AerialManager::aerialPreferencesPath()); },
         "Apple's aerial resource URL changed while Marivolt was preparing media; retrying after the system "
         "update settles"},
        {"extension replaced, rebased", false, [] { writeExtension("26-0-9"); },
         "Apple's installed aerial extension changed while Marivolt was preparing media"},
        {"extension without a generation, rebased", false,
         [this] { writeText(AerialManager::systemAerialsExtensionBinaryPath(), "no urls"); },
         "Could not identify one trusted aerial resource generation in Apple's installed extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes also touch the extension and the advertised URL, so all three are put back
        // for each case. Otherwise the removed preferences of one case would decide the next.
        fs::remove_all(AerialManager::modernManifestDirectory());
        writeExtension(builtIn);
        advertise(builtIn);
        if (c.withUserCatalog) {
            installUserCatalog(typedCatalog({"S1", "S2"}), generationPath(builtIn));
        }
        // The order is the point of the test: the update records the state first, then the change
        // happens, then the verification compares the two.
        const auto update = prepared({source("a")});
        EXPECT_EQ(update.rebased, !c.withUserCatalog);
        c.change();
        EXPECT_EQ(verify(update), c.reason);
    }
}

TEST_F(AerialPublicationTest, CommitWritesThenReadsBack) {
    const std::string expected = generationPath(builtIn);
    struct Case {
        const char* name;
        // No value means that there is no marker file at all, which is different from a marker
        // with other contents.
        std::optional<std::string> marker; // before the commit
        // When false, the commit leaves the marker alone but still compares it with the expected
        // source. A kept 25-0-0 marker therefore fails, while one that differs only in surrounding
        // white space passes and keeps its spaces.
        bool shouldWriteSource;
        std::string data;
        std::set<std::string> desired;
        // Runs just before the commit. Most cases leave it empty, and calling an empty
        // std::function would throw, so the loop tests it first.
        std::function<void()> before;
        std::string reason;
        std::string markerAfter;
    };
    // One system asset, S1, and one custom asset, a. The failing cases at the end of the table
    // change either this catalog or the wanted ids, so that the two no longer agree.
    const std::string good = typedCatalog({"S1"}, {"a"}, true);
    const std::vector<Case> cases{
        {"kept marker", expected, false, good, {"a"}, {}, "", expected},
        {"marker differing by white space",
         "  " + expected + "\n\n",
         false,
         good,
         {"a"},
         {},
         "",
         "  " + expected + "\n\n"},
        {"marker rewritten", generationPath("25-0-0"), true, good, {"a"}, {}, "", expected},
        {"marker written where none was", std::nullopt, true, good, {"a"}, {}, "", expected},
        {"kept marker of another generation",
         generationPath("25-0-0"),
         false,
         good,
         {"a"},
         {},
         "Written manifest source did not match Apple's current resource generation",
         generationPath("25-0-0")},
        {"generation moved before the marker",
         generationPath("25-0-0"),
         true,
         good,
         {"a"},
         [] { advertise("26-9-0"); },
         "Apple's aerial generation changed while Marivolt was committing the catalog",
         generationPath("25-0-0")},
        {"no system category",
         expected,
         false,
         typedCatalog({}, {"a"}, true, {}),
         {"a"},
         {},
         "Written manifest has no system categories",
         expected},
        {"other ids",
         expected,
         false,
         good,
         {"a", "b"},
         {},
         "Written manifest did not contain exactly the desired Marivolt IDs",
         expected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(AerialManager::modernManifestDirectory());
        // One case advertises 26-9-0, so the built-in generation has to be advertised again before
        // each run.
        advertise(builtIn);
        fs::create_directories(AerialManager::modernManifestDirectory());
        if (c.marker) {
            writeText(AerialManager::manifestSourcePath(), *c.marker);
        }
        if (c.before) {
            c.before();
        }
        // The update is filled in by hand so that the commit can be given combinations the
        // preparation might not produce, such as a catalog without system categories.
        AerialManager::ModernManifestUpdate update;
        update.data = Data::fromString(c.data);
        update.expectedSource = expected;
        update.bundledSource = expected;
        update.shouldWriteSource = c.shouldWriteSource;
        update.desiredMarivoltIDs = c.desired;
        logs.clear();
        EXPECT_EQ(reasonOf([&] { manager->commitModernManifestUpdate(update); }), c.reason);
        // The catalog is in place whatever a later step found.
        EXPECT_EQ(read(AerialManager::modernEntriesPath()), c.data);
        // When the generation moved, the new catalog is already written but the marker still says
        // 25-0-0: the advertised URL is checked between the two writes.
        EXPECT_EQ(read(AerialManager::manifestSourcePath()), c.markerAfter);
        // The success line may appear only after the reading back has passed, so it is expected
        // exactly when there is no failure reason.
        EXPECT_EQ(logs.has("Committed modern manifest atomically: rebased=false, source=" + expected),
                  c.reason.empty());
    }
}

TEST_F(AerialPublicationTest, CommitReplacesAPlantedLinkInsteadOfWritingThroughIt) {
    const fs::path outside = temporary.path() / "outside.json";
    writeText(outside, "untouched");
    fs::create_directories(AerialManager::modernManifestDirectory());
    writeText(AerialManager::manifestSourcePath(), generationPath(builtIn));
    fs::create_symlink(outside, AerialManager::modernEntriesPath());
    AerialManager::ModernManifestUpdate update;
    update.data = Data::fromString(typedCatalog({"S1"}));
    // The wanted ids stay empty, which agrees with a catalog built from S1 alone. The commit
    // therefore succeeds, and the link is the only unusual thing.
    update.expectedSource = generationPath(builtIn);
    manager->commitModernManifestUpdate(update);
    EXPECT_FALSE(fs::is_symlink(AerialManager::modernEntriesPath()));
    // Writing through the link would have changed this file. Renaming a finished file over the
    // path replaces the link and leaves its target alone.
    EXPECT_EQ(read(outside), "untouched");
}

TEST_F(AerialPublicationTest, CleanupRemovesWhatItCanAndLogsTheRest) {
    const auto videos = AerialManager::modernVideosDirectory();
    const auto thumbnails = AerialManager::modernThumbnailsDirectory();
    writeText(videos / "b.mov", "x");
    writeText(thumbnails / "b.png", "x");
    // A folder in place of a video cannot be unlinked as a file.
    fs::create_directories(videos / "a.mov" / "inside");
    writeText(thumbnails / "a.png", "x");
    // A link is removed as the link.
    const fs::path outside = temporary.path() / "keep.mov";
    writeText(outside, "keep");
    fs::create_symlink(outside, videos / "c.mov");
    // This is the path the last id would lead to if it were simply joined to the folder: five
    // steps up from the thumbnails. lexically_normal resolves the dots in the text alone, without
    // asking the file system.
    const fs::path escape = (thumbnails / "../../../../../escape.png").lexically_normal();
    writeText(escape, "keep");

    // One call mixes all the kinds. The failure on a.mov must not stop a.png or the later ids, and
    // an id without files is passed over without a log line.
    manager->cleanupModernAerialFiles({"a", "b", "c", "gone", "../../../../../escape"});
    EXPECT_TRUE(logs.has("Could not remove modern video file: a.mov"));
    EXPECT_TRUE(logs.has("Removed modern thumbnail file: a.png"));
    EXPECT_TRUE(logs.has("Removed modern video file: b.mov"));
    EXPECT_TRUE(logs.has("Removed modern thumbnail file: b.png"));
    EXPECT_TRUE(logs.has("Removed modern video file: c.mov"));
    EXPECT_FALSE(logs.has("gone"));
    EXPECT_FALSE(fs::exists(videos / "b.mov") || fs::exists(thumbnails / "b.png") ||
                 fs::exists(thumbnails / "a.png"));
    // symlink_status looks at the link itself, where a plain exists would follow it to the target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(videos / "c.mov")));
    EXPECT_EQ(read(outside), "keep");
    EXPECT_EQ(read(escape), "keep");
}

// ---- the hardened path ----

class AerialHardenedStagingTest : public AerialPublicationTest {
protected:
    // True means that the call did something, either a staging or an owed refresh; false means
    // that nothing was needed. A failure is thrown when the result is read.
    bool stage(const std::vector<CustomAerialDefinition>& definitions) {
        return runOnClock(manager->stageCustomAerialsModernHardened(definitions)).result();
    }
    // The ids are read from the catalog on disk, not from the manager, so they show what was
    // really published.
    std::set<std::string> catalogIDs() {
        return ModernAerialManifestEditor::summary(read(AerialManager::modernEntriesPath()),
                                                   AerialConstants::customCategoryID)
            .marivoltAssetIDs;
    }
};

TEST_F(AerialHardenedStagingTest, StagesIntoMissingFoldersThenSkipsAnUnchangedRequest) {
    const auto a = source("a");
    const auto b = source("b");
    ASSERT_TRUE(stage({a, b}));
    for (const auto& folder :
         {AerialManager::modernManifestDirectory(), AerialManager::modernVideosDirectory(),
          AerialManager::modernThumbnailsDirectory()}) {
        EXPECT_TRUE(
            logs.has("Ensured modern aerial directory exists: " + folder.string() + " existed=false"));
    }
    EXPECT_EQ(catalogIDs(), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(read(AerialManager::manifestSourcePath()), generationPath(builtIn));
    EXPECT_EQ(read(AerialManager::modernVideosDirectory() / "b.mov"), "video b v1");
    EXPECT_EQ(read(AerialManager::modernThumbnailsDirectory() / "a.png"), "thumbnail a v1");
    // The marker exists only while a refresh is owed; finding none here means that the staging
    // carried on through its refresh.
    EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));
    EXPECT_TRUE(temporaryCopies().empty());
    EXPECT_TRUE(logs.has("Staged modern manifest with 2 aerials"));
    const int afterFirst = refreshes();
    EXPECT_GT(afterFirst, 0);

    // Unchanged, no marker: nothing is written and nothing refreshed.
    const auto written = fs::last_write_time(AerialManager::modernEntriesPath());
    logs.clear();
    EXPECT_FALSE(stage({a, b}));
    EXPECT_TRUE(logs.has("Aerial assets already staged in modern system - skipping manifest/file update"));
    EXPECT_EQ(fs::last_write_time(AerialManager::modernEntriesPath()), written);
    EXPECT_EQ(refreshes(), afterFirst);

    // Unchanged with a marker left behind: the owed refresh runs and the marker goes.
    writeText(AerialManager::serviceRefreshMarkerPath(), generationPath(builtIn));
    // True although no media changed: the result reports the refresh. The catalog's time, checked
    // at the end, shows that only the refresh ran.
    EXPECT_TRUE(stage({a, b}));
    EXPECT_TRUE(logs.has(
        "Modern assets are staged but a previous service refresh did not complete; retrying refresh"));
    EXPECT_GT(refreshes(), afterFirst);
    EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));
    EXPECT_EQ(fs::last_write_time(AerialManager::modernEntriesPath()), written);
}

TEST_F(AerialHardenedStagingTest, ADroppedAerialLosesItsFilesAndTheOthersStay) {
    ASSERT_TRUE(stage({source("a"), source("b"), source("c")}));
    // A request is the full list of wanted aerials, not a set of changes, so leaving out b is what
    // removes it.
    ASSERT_TRUE(stage({source("a"), source("c")}));
    EXPECT_EQ(catalogIDs(), (std::set<std::string>{"a", "c"}));
    EXPECT_FALSE(fs::exists(AerialManager::modernVideosDirectory() / "b.mov"));
    EXPECT_FALSE(fs::exists(AerialManager::modernThumbnailsDirectory() / "b.png"));
    EXPECT_TRUE(fs::exists(AerialManager::modernVideosDirectory() / "a.mov"));
    EXPECT_TRUE(fs::exists(AerialManager::modernThumbnailsDirectory() / "c.png"));
    EXPECT_TRUE(logs.has("Removed modern video file: b.mov"));
}

TEST_F(AerialHardenedStagingTest, AFailedSecondReplacementLeavesTheCatalogAndMarkerAlone) {
    ASSERT_TRUE(stage({source("a"), source("b")}));
    const std::string before = read(AerialManager::modernEntriesPath());
    // Three files change, in this order: a's new video, then c's video and thumbnail.
    const auto a = source("a", "v2");
    const auto b = source("b");
    const auto c = source("c");
    // The new source of a would bring a new thumbnail as well. Giving it the published bytes
    // leaves only the video different, which makes c.mov the second publication.
    writeText(a.thumbnailURL.path(), read(AerialManager::modernThumbnailsDirectory() / "a.png"));

    int publications = 0;
    auto environment = this->environment();
    environment.stagingStep = [&](std::string_view step) {
        // The count goes up only for publication steps, because && stops at the first false part.
        // The hook runs before the rename, so the copy can still be taken away in time.
        if (step == "hardened.mediaPublication" && ++publications == 2) {
            // The second copy vanishes before its rename.
            for (const auto& entry : fs::directory_iterator(AerialManager::modernVideosDirectory())) {
                // The temporary copy lies beside its destination under a hidden name that starts
                // with the final file name; what follows the prefix is not fixed, hence the
                // search.
                if (entry.path().filename().string().starts_with(".c.mov.marivolt-")) {
                    fs::remove(entry.path());
                }
            }
        }
    };
    // The hook is part of the environment a manager is built with, so the fixture's manager is
    // replaced.
    manager = std::make_unique<AerialManager>(AerialSystemMode::modern, environment);
    auto handle = runOnClock(manager->stageCustomAerialsModernHardened({a, b, c}));
    EXPECT_NE(reason(handle), "");
    EXPECT_EQ(manager->diagnosticStep, AerialRecoveryFailureDiagnostics::Step::mediaPublication);
    // A publication already made is not rolled back: a.mov stays at v2 although the staging
    // failed. Only the catalog and the marker, which come later, keep their old state.
    EXPECT_EQ(read(AerialManager::modernVideosDirectory() / "a.mov"), "video a v2");
    EXPECT_FALSE(fs::exists(AerialManager::modernVideosDirectory() / "c.mov"));
    EXPECT_TRUE(temporaryCopies().empty());
    EXPECT_EQ(read(AerialManager::modernEntriesPath()), before);
    EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));
}

TEST_F(AerialHardenedStagingTest, MissingSystemMetadataFallsBackBeforeOS27AndFailsFrom27) {
    // Without this file there is nothing of Apple's to check the user's catalog against. What
    // happens next depends on the system version: first a refusal, then, after setOS(26), the
    // other staging path.
    fs::remove(AerialManager::systemCatalogEntriesPath());
    installUserCatalog(typedCatalog({"S1", "S2"}), std::nullopt);
    EXPECT_EQ(
        reason(runOnClock(manager->stageCustomAerialsModernHardened({source("a")}))),
        "Apple's installed aerial catalog metadata is unavailable; refusing an unverified macOS 27 update");
    EXPECT_FALSE(fs::exists(AerialManager::modernVideosDirectory() / "a.mov"));

    setOS(26);
    EXPECT_TRUE(stage({source("a")}));
    EXPECT_TRUE(logs.has(
        "Apple's installed aerial catalog metadata is unavailable; using the compatibility staging path"));
    EXPECT_TRUE(logs.has("Staged modern manifest and media with 1 custom aerials"));
    EXPECT_EQ(catalogIDs(), (std::set<std::string>{"a"}));
    // The compatibility path keeps its own marker under this name in the manifest folder; it too
    // has to be gone once the refresh is done.
    EXPECT_FALSE(fs::exists(AerialManager::modernManifestDirectory() / ".marivolt-asset-refresh-required"));
}

TEST_F(AerialHardenedStagingTest, AFolderPlantedAsALinkIsRefused) {
    const fs::path elsewhere = temporary.path() / "elsewhere";
    fs::create_directories(elsewhere);
    // The parent must exist before the link can be made in it.
    fs::create_directories(AerialManager::wallpaperDirectory() / "aerials");
    fs::create_directory_symlink(elsewhere, AerialManager::modernVideosDirectory());
    EXPECT_NE(reason(runOnClock(manager->stageCustomAerialsModernHardened({source("a")}))), "");
    // An error alone would not be enough: the refusal has to come before anything is written
    // through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(AerialHardenedStagingTest, ASupersededRequestStopsBeforeAnythingOfTheCatalogChanges) {
    ASSERT_TRUE(stage({source("a")}));
    const std::string before = read(AerialManager::modernEntriesPath());
    // A newer request arrives at each of the two points the staging checks.
    for (const char* step : {"hardened.check", "hardened.mediaPreparation"}) {
        SCOPED_TRACE(step);
        auto generation = AerialRequestGeneration::make();
        auto environment = this->environment();
        environment.stagingStep = [generation, step](std::string_view reached) {
            // Taking the next ticket makes the one held by the manager out of date, just as a
            // newer request would.
            if (reached == step) {
                generation->next();
            }
        };
        manager = std::make_unique<AerialManager>(AerialSystemMode::modern, environment);
        // The ticket is current when the staging starts and is overtaken only when the hook
        // reaches the chosen step.
        manager->activeRequestTicket = generation->next();
        auto handle = runOnClock(manager->stageCustomAerialsModernHardened({source("a", "v2"), source("b")}));
        EXPECT_THROW(handle.result(), AerialRequestSupersededError);
        EXPECT_EQ(read(AerialManager::modernEntriesPath()), before);
        // The request carries v2 of this video. Finding v1 shows that both stopping points come
        // before the publication of media.
        EXPECT_EQ(read(AerialManager::modernVideosDirectory() / "a.mov"), "video a v1");
        EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));
        EXPECT_TRUE(temporaryCopies().empty());
    }
}

// ---- the modern compatibility path ----

TEST_F(AerialHardenedStagingTest, CompatibilityPathStagesThenOnlyFinishesAnOwedRefresh) {
    setOS(26);
    installUserCatalog(typedCatalog({"S1", "S2"}), std::nullopt);
    const fs::path marker = AerialManager::modernManifestDirectory() / ".marivolt-asset-refresh-required";
    const auto a = source("a");
    EXPECT_TRUE(runOnClock(manager->stageCustomAerialsModernCompatibility({a})).result());
    EXPECT_FALSE(fs::exists(marker));
    const int staged = refreshes();
    EXPECT_GT(staged, 0);
    // The second request is identical and no marker is left, so the call returns false and the
    // number of refreshes stays the same.
    EXPECT_FALSE(runOnClock(manager->stageCustomAerialsModernCompatibility({a})).result());
    EXPECT_EQ(refreshes(), staged);
    writeText(marker, "pending");
    // With the marker put back by hand, the same request returns true because it finishes the
    // refresh, and the marker is removed afterwards.
    EXPECT_TRUE(runOnClock(manager->stageCustomAerialsModernCompatibility({a})).result());
    EXPECT_GT(refreshes(), staged);
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace

// ---- a staging killed at each step ----

class AerialKilledStagingTest : public AerialHardenedStagingTest {
protected:
    // Runs the staging in a separate program, because a process killed with SIGKILL cannot clean
    // up or report anything itself. Returns the raw wait status, which the caller takes apart with
    // the W macros.
    int runKilled(const std::string& step, int occurrence, const std::vector<std::string>& ids) {
        const fs::path helper = fs::path(MARIVOLT_TEST_HELPER_DIR) / "aerial_modern_staging";
        // The program name comes first, as execv expects, followed by the test's root, the step,
        // which occurrence of it to stop at, and the folder with the sources. The ids go at the
        // end because their number varies.
        std::vector<std::string> args = {helper.string(), temporary.path().string(), step,
                                         std::to_string(occurrence), (temporary.path() / "sources").string()};
        args.insert(args.end(), ids.begin(), ids.end());
        const pid_t child = ::fork();
        // execv returns only if it fails. The child then leaves with 127 through _exit, without
        // running the test program's exit handlers, and the caller sees a normal exit in place of
        // the expected signal.
        if (child == 0) {
            std::vector<char*> argv;
            for (const auto& a : args) {
                argv.push_back(const_cast<char*>(a.c_str()));
            }
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
};

TEST_F(AerialKilledStagingTest, TheNextStagingCompletesWhatAKilledOneLeft) {
    // A missing helper is reported here by name; otherwise it would show up only as an unexpected
    // status in the first case.
    ASSERT_TRUE(fs::exists(fs::path(MARIVOLT_TEST_HELPER_DIR) / "aerial_modern_staging"));
    struct Case {
        const char* step;
        int occurrence;
        // The steps are announced before their work is done. A kill at the marker's writing
        // therefore leaves no marker, and one at the commit leaves a marker beside the old
        // catalog.
        bool markerLeft;
        // True from the cleanup step on, since the commit has finished by then. At the fourth
        // publication three renames are done, a.mov, a.png and c.mov, but the catalog is still the
        // old one.
        bool catalogNew;
    };
    // Staging {a, c, d} over {a, b, c}: a and c change, d is new, so the publication has six files.
    const std::vector<Case> cases{
        {"hardened.mediaPreparation", 1, false, false}, {"hardened.mediaPublication", 1, false, false},
        {"hardened.mediaPublication", 4, false, false}, {"hardened.markerWrite", 1, false, false},
        {"hardened.catalogCommit", 1, true, false},     {"hardened.cleanup", 1, true, true},
        {"hardened.serviceRefresh", 1, true, true},     {"hardened.markerRemoval", 1, true, true},
    };
    const std::set<std::string> before{"a", "b", "c"};
    const std::set<std::string> after{"a", "c", "d"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.step) + " #" + std::to_string(c.occurrence));
        // Removes the leftovers of the previous case, so that each kill starts from a complete
        // staging of a, b and c at v1.
        fs::remove_all(AerialManager::wallpaperDirectory());
        ASSERT_TRUE(stage({source("a"), source("b"), source("c")}));
        const std::string oldCatalog = read(AerialManager::modernEntriesPath());
        // These calls matter for the files they write: the helper reads v2 from the shared sources
        // folder, so the returned definitions are not needed here.
        source("a", "v2");
        source("c", "v2");
        source("d", "v2");

        const int status = runKilled(c.step, c.occurrence, {"a", "c", "d"});
        // Any other ending, such as an exit because the step was never reached, would make the
        // checks below meaningless.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        // One whole catalog, old or new, never a part of one.
        const auto ids = catalogIDs();
        EXPECT_TRUE(ids == before || ids == after);
        EXPECT_EQ(ids == after, c.catalogNew);
        if (ids == before) {
            // Equal ids could still hide a rewritten file, so the old catalog is compared in full.
            EXPECT_EQ(read(AerialManager::modernEntriesPath()), oldCatalog);
        }
        EXPECT_EQ(fs::exists(AerialManager::serviceRefreshMarkerPath()), c.markerLeft);

        logs.clear();
        const int refreshed = refreshes();
        // True in all the cases: either the staging is still to be done, or the new catalog is
        // there and its refresh is owed. A kill at the marker's removal belongs to the second
        // kind, so the refresh is run again.
        EXPECT_TRUE(stage({source("a", "v2"), source("c", "v2"), source("d", "v2")}));
        // A marker beside the new catalog makes the next staging only finish the refresh.
        EXPECT_EQ(logs.has("a previous service refresh did not complete; retrying refresh"),
                  c.markerLeft && c.catalogNew);
        EXPECT_GT(refreshes(), refreshed);
        EXPECT_EQ(catalogIDs(), after);
        EXPECT_FALSE(fs::exists(AerialManager::serviceRefreshMarkerPath()));
        // One replaced file and one new file stand for the media. They have to be v2 whether the
        // killed run or this one published them.
        EXPECT_EQ(read(AerialManager::modernVideosDirectory() / "c.mov"), "video c v2");
        EXPECT_EQ(read(AerialManager::modernThumbnailsDirectory() / "d.png"), "thumbnail d v2");
        // Once nothing is owed, the same request changes nothing.
        EXPECT_FALSE(stage({source("a", "v2"), source("c", "v2"), source("d", "v2")}));
    }
}
