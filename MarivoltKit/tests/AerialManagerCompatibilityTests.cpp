// The compatibility manifest, the already-staged check, the trust in the system's catalog and the
// compatibility staging, on manifests and media under the test's system root and home.
#include "AerialStagingTestSupport.hpp"

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::foundation::Data;
using platform::foundation::Json;
namespace fs = std::filesystem;

namespace {

// Looked for twice: as the id of the category that the rewrite adds, and as the localizedNameKey
// that a second rewrite has to leave in place.
const std::string custom = AerialConstants::customCategoryID;

// Holds one manager per mode, both logging to the same fixture log. GoogleTest builds a new
// fixture for each test, so manager state never passes from one test to the next; within a
// table-driven test, however, the same managers serve every row, and the loop itself has to reset
// files and logs. The managers exist before a test calls setOS, so the tests rely on the system
// version being read when a method runs, not when the manager is built.
class AerialCompatibilityTest : public AerialStagingFixture {
protected:
    std::unique_ptr<AerialManager> modern = makeManager(AerialSystemMode::modern);
    std::unique_ptr<AerialManager> legacy = makeManager(AerialSystemMode::legacy);

    AerialManager& of(AerialSystemMode mode) { return mode == AerialSystemMode::legacy ? *legacy : *modern; }
    // Has to follow the same mode as of(): a manager given the other mode's path would be checked
    // against a catalog laid out for a different system.
    static fs::path manifestOf(AerialSystemMode mode) {
        return mode == AerialSystemMode::legacy ? AerialManager::legacyEntriesPath()
                                                : AerialManager::modernEntriesPath();
    }
    static Json parse(const Data& data) { return platform::foundation::parseJson(data); }
};

// Runs the same rewrite, two system assets plus x1 and x2, under both modes and on both sides of
// OS 27. The system version decides which keys survive and how file URLs are written; the order of
// the custom category depends on version and mode together, being 1 for modern on 27 and 0 in the
// other three rows.
TEST_F(AerialCompatibilityTest, RewriteByModeAndSystemVersion) {
    struct Case {
        AerialSystemMode mode;
        std::int64_t os;
        int categoryOrder;
        // Whether "variant" and "videoGravity" on system assets outlive the rewrite: dropped on
        // 26, kept on 27, in either mode.
        bool keepsLaterKeys;
        std::string videoPrefix;
    };
    const std::string legacyVideos = AerialManager::legacyVideosDirectory().string();
    const std::string modernVideos = AerialManager::modernVideosDirectory().string();
    // The 26 and 27 rows of legacy mode differ in their URL just by the encoded space. If the path
    // held no space, both prefixes would be equal and the rows would no longer tell raw from
    // encoded.
    ASSERT_NE(legacyVideos.find("Application Support"), std::string::npos);
    // Replaces spaces and nothing else, so "Application Support" becomes "Application%20Support".
    // A test root with other characters that need escaping would need more here.
    const auto encoded = [](std::string path) {
        std::string out;
        for (char c : path) {
            out += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        return out;
    };
    const std::vector<Case> cases{
        {AerialSystemMode::legacy, 26, 0, false, "file://" + legacyVideos + "/"},
        {AerialSystemMode::legacy, 27, 0, true, "file://" + encoded(legacyVideos) + "/"},
        {AerialSystemMode::modern, 26, 0, false, "file://" + modernVideos + "/"},
        {AerialSystemMode::modern, 27, 1, true, "file://" + encoded(modernVideos) + "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.mode)) + " " + std::to_string(c.os));
        setOS(c.os);
        Json base = parse(Data::fromString(typedCatalog({"S1", "S2"})));
        // A key that the typed model doesn't know, put on S1 so that the rewrite has something to
        // lose on both system versions.
        base["assets"][0]["unmodelled"] = "dropped";
        writeText(manifestOf(c.mode), base.dump());
        // The "Added Marivolt category" line reads the same in all four rows, so without this a
        // line from an earlier row would satisfy a later one.
        logs.clear();
        const auto result =
            of(c.mode).prepareCompatibilityManifest({source("x1"), source("x2")}, manifestOf(c.mode));
        // The base catalog holds system assets alone, so there are no earlier custom assets to
        // report.
        EXPECT_TRUE(result.previousMarivoltAssets.empty());
        const Json written = parse(result.data);
        const auto& assets = written["assets"];
        ASSERT_EQ(assets.size(), 4u);
        EXPECT_EQ(assets[0]["id"], "S1");
        EXPECT_EQ(assets[1]["id"], "S2");
        EXPECT_FALSE(assets[0].contains("unmodelled")); // the typed model keeps only its own keys
        EXPECT_EQ(assets[0].contains("variant"), c.keepsLaterKeys);
        EXPECT_EQ(assets[1].contains("videoGravity"), c.keepsLaterKeys);
        // Custom assets are numbered among themselves, not by their place in the array: x1 sits at
        // index 2 and gets 0, x2 sits at index 3 and gets 1.
        EXPECT_EQ(assets[2]["preferredOrder"], 0);
        EXPECT_EQ(assets[3]["preferredOrder"], 1);
        EXPECT_EQ(assets[3]["shotID"], "CUSTOM_X2");
        EXPECT_EQ(assets[3]["url-4K-SDR-240FPS"], c.videoPrefix + "x2.mov");
        // Holds on OS 27 too: the later keys are kept where a system asset already has them, but
        // not added to custom assets.
        EXPECT_FALSE(assets[3].contains("variant"));
        const auto& categories = written["categories"];
        ASSERT_EQ(categories.size(), 2u);
        EXPECT_EQ(categories[1]["id"], custom);
        EXPECT_EQ(categories[1]["preferredOrder"], c.categoryOrder);
        EXPECT_EQ(categories[1]["representativeAssetID"], "x1");
        // The custom subcategory borrows its picture from the first custom asset, x1 at index 2,
        // the same one that represents the category.
        EXPECT_EQ(categories[1]["subcategories"][0]["previewImage"], assets[2]["previewImage"]);
        EXPECT_EQ(written["localizationVersion"], "1");
        EXPECT_TRUE(logs.has("Added Marivolt category with representativeAssetID=x1"));
        EXPECT_TRUE(logs.has("Prepared " + std::string(toString(c.mode)) +
                             " manifest update: finalAssets=4, finalCategories=2, finalMarivoltAssets=2, "
                             "desiredIDs=x1, x2"));
    }
}

// Starts from a catalog that already has custom entries. S1, old1 and old2 become S1 and n1, and
// the three categories stay three, because the custom one is updated where it stands instead of
// being appended again. The replaced assets come back in previousMarivoltAssets in their manifest
// order.
TEST_F(AerialCompatibilityTest, RewritingAgainReplacesTheCustomEntriesInPlace) {
    setOS(26);
    const auto path = AerialManager::legacyEntriesPath();
    writeText(path, typedCatalog({"S1"}, {"old1", "old2"}, true, {"C1", "C2"}));
    const auto result = legacy->prepareCompatibilityManifest({source("n1")}, path);
    ASSERT_EQ(result.previousMarivoltAssets.size(), 2u);
    EXPECT_EQ(result.previousMarivoltAssets[1].id, "old2");
    const Json written = parse(result.data);
    ASSERT_EQ(written["assets"].size(), 2u);
    EXPECT_EQ(written["assets"][1]["id"], "n1");
    ASSERT_EQ(written["categories"].size(), 3u);
    const auto& mine = written["categories"][2];
    EXPECT_EQ(mine["representativeAssetID"], "n1");
    EXPECT_EQ(mine["localizedNameKey"], custom); // the existing keys stay
    EXPECT_EQ(mine["subcategories"][0]["representativeAssetID"], "n1");
    EXPECT_TRUE(logs.has("Updated Marivolt category representativeAssetID=n1, subcategoryUpdated=true"));

    // A custom category without the custom subcategory keeps its subcategories as they are.
    Json noSub = parse(Data::fromString(typedCatalog({"S1"}, {"old1"}, true)));
    // With another id the subcategory no longer counts as the custom one, so its representative
    // must remain "old", the value it had in the input, while the category around it is still
    // rewritten.
    noSub["categories"][1]["subcategories"][0]["id"] = "someone-else";
    writeText(path, noSub.dump());
    const Json again = parse(legacy->prepareCompatibilityManifest({source("n1")}, path).data);
    EXPECT_EQ(again["categories"][1]["subcategories"][0]["representativeAssetID"], "old");
    // The log isn't cleared between the two rewrites, but the first one logged
    // subcategoryUpdated=true, so this text can come from the second alone.
    EXPECT_TRUE(logs.has("subcategoryUpdated=false"));
}

// Inputs that the rewrite must refuse by throwing instead of returning data. A catalog without
// system categories is refused whether or not definitions are given, and a repeated id is refused
// because the prepared assets no longer match the requested ids one to one. The last part is the
// contrast: an empty request is valid as long as a system category remains.
TEST_F(AerialCompatibilityTest, RewritesThatCannotStand) {
    setOS(26);
    const auto path = AerialManager::legacyEntriesPath();
    struct Case {
        const char* name;
        std::string manifest;
        std::vector<CustomAerialDefinition> definitions;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"only the custom category, with definitions",
         typedCatalog({}, {"a"}, true, {}),
         {source("a")},
         "Manifest would have no system categories after update"},
        {"only the custom category, none",
         typedCatalog({}, {"a"}, true, {}),
         {},
         "Manifest would have no system categories after update"},
        {"the same id twice",
         typedCatalog({"S1"}),
         {source("a"), source("a")},
         "Prepared manifest did not contain exactly the desired Marivolt IDs"},
        {"not a manifest", R"({"assets": []})", {source("a")}, "missing key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(path, c.manifest);
        const auto text = reasonOf([&] { legacy->prepareCompatibilityManifest(c.definitions, path); });
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    // The fourth manifest, {"assets": []}, is 14 characters long, which ties this line to that row
    // even though the log has gathered lines from the whole table.
    EXPECT_TRUE(logs.has("Failed to decode legacy aerial manifest before update: path=" + path.string() +
                         ", bytes=14"));

    // No definitions: every custom asset and every custom category go.
    Json two = parse(Data::fromString(typedCatalog({"S1"}, {"a", "b"}, true)));
    // Index 1 is the custom category, after the one system category. Doubling it gives three, and
    // the expected count of one shows that the removal doesn't stop at the first match.
    two["categories"].push_back(two["categories"][1]);
    writeText(path, two.dump());
    const Json cleared = parse(legacy->prepareCompatibilityManifest({}, path).data);
    EXPECT_EQ(cleared["assets"].size(), 1u);
    EXPECT_EQ(cleared["categories"].size(), 1u);
    EXPECT_TRUE(logs.has("Removed Marivolt category for empty aerial update: hadMarivoltCategory=true"));
}

// The two modes name thumbnails differently: legacy uses a prefixed .jpg, modern the bare id with
// .png. Summaries are sorted by id, so b before a in the input comes out as a, b, and an aerial
// without a screen leaves the part after "screen:" blank.
TEST_F(AerialCompatibilityTest, LocationsAndSummaries) {
    EXPECT_EQ(legacy->stagedFileURLs("a").first, AerialManager::legacyVideosDirectory() / "a.mov");
    EXPECT_EQ(legacy->stagedFileURLs("a").second,
              AerialManager::legacySnapshotsDirectory() / "asset-preview-a.jpg");
    EXPECT_EQ(modern->stagedFileURLs("a").second, AerialManager::modernThumbnailsDirectory() / "a.png");
    EXPECT_EQ(AerialManager::definitionsSummary({}), "none");
    EXPECT_EQ(AerialManager::definitionsSummary({source("b", "v", "s2"), source("a")}),
              "a@screen:, b@screen:s2");
    EXPECT_EQ(AerialManager::sortedIDList({}), "none");
    const auto screens =
        AerialManager::screenWallpapers({source("a", "v", "s1"), source("b"), source("c", "v", "s1")});
    // Both a and c name screen s1 and the later one wins; b names no screen and gets no entry.
    EXPECT_EQ(screens, (AerialManager::ScreenWallpapers{{"s1", "c"}}));
}

// ---- the already-staged check and the trust in the system's catalog ----

TEST_F(AerialCompatibilityTest, AlreadyStagedCheck) {
    setOS(26);
    const auto path = AerialManager::legacyEntriesPath();
    // Writes both files that a staged aerial needs. One byte in each is enough, since the "staged"
    // row passes with these, so the check looks for the files and not for playable media.
    const auto stageMedia = [](const std::string& id) {
        writeText(AerialManager::legacyVideosDirectory() / (id + ".mov"), "v");
        writeText(AerialManager::legacySnapshotsDirectory() / ("asset-preview-" + id + ".jpg"), "t");
    };
    struct Case {
        const char* name;
        std::optional<std::string> manifest;
        std::vector<std::string> media;
        std::vector<std::string> request;
        bool staged;
        std::string line;
    };
    const std::string thumbnail =
        (AerialManager::legacySnapshotsDirectory() / "asset-preview-b.jpg").string();
    // The first row asks for b, a while the manifest lists a, b: order must not matter. An empty
    // request counts as staged when a readable manifest has no custom entries, but not when the
    // manifest is absent or still holds some. Repeated ids are not merged: a, a against one
    // existing a is reported as existing=1, desired=2.
    const std::vector<Case> cases{
        {"staged",
         typedCatalog({"S1"}, {"a", "b"}, true),
         {"a", "b"},
         {"b", "a"},
         true,
         "Existing legacy manifest check: bytes="},
        {"empty request, no custom entries", typedCatalog({"S1"}), {}, {}, true, "marivoltAssets=0"},
        {"no manifest",
         std::nullopt,
         {},
         {},
         false,
         "Aerial manifest missing for existing-state check: " + path.string()},
        {"a thumbnail missing",
         typedCatalog({"S1"}, {"a", "b"}, true),
         {"a"},
         {"a", "b"},
         false,
         "Video file missing: " + (AerialManager::legacyVideosDirectory() / "b.mov").string()},
        {"the same id twice",
         typedCatalog({"S1"}, {"a"}, true),
         {"a"},
         {"a", "a"},
         false,
         "Aerial count mismatch: existing=1, desired=2"},
        {"empty request, custom entries left",
         typedCatalog({"S1"}, {"a"}, true),
         {"a"},
         {},
         false,
         "Aerial count mismatch: existing=1, desired=0"},
        {"other ids",
         typedCatalog({"S1"}, {"a"}, true),
         {"a"},
         {"z"},
         false,
         "Aerial IDs mismatch: existing=[\"a\"], desired=[\"z\"]"},
        {"no custom category",
         typedCatalog({"S1"}, {"a"}, false),
         {"a"},
         {"a"},
         false,
         "Marivolt category is missing from the manifest"},
        {"undecodable", R"({"assets": 1})", {}, {}, false, "Failed to check existing aerials: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears manifest and media together. Otherwise the files that the first row staged for b
        // would still be there when a later row needs its thumbnail absent, and the "no manifest"
        // row would find one.
        fs::remove_all(AerialManager::legacyServiceDirectory());
        if (c.manifest) {
            writeText(path, *c.manifest);
        }
        for (const auto& id : c.media) {
            stageMedia(id);
        }
        // stageMedia writes a video and a thumbnail together, so b's video is added on its own
        // here. That leaves the thumbnail as the one thing lacking, and the row is checked against
        // the thumbnail's log line.
        if (std::string(c.name) == "a thumbnail missing") {
            writeText(AerialManager::legacyVideosDirectory() / "b.mov", "v");
        }
        std::vector<CustomAerialDefinition> request;
        for (const auto& id : c.request) {
            request.push_back(source(id));
        }
        logs.clear();
        EXPECT_EQ(await(legacy->areAerialAssetsStaged(request, path, false)), c.staged);
        if (std::string(c.name) == "a thumbnail missing") {
            EXPECT_TRUE(logs.has("Thumbnail file missing: " + thumbnail));
        } else {
            EXPECT_TRUE(logs.has(c.line)) << c.line;
        }
    }
}

// Before OS 27 the answer depends on the installed generation, the advertised one, the generation
// inside the extension program and the refresh marker. An older installed catalog is trusted when
// the extension has the advertised generation, but not when the extension is older as well. The
// marker brings trust even where installed equals advertised, yet it can't make up for a missing
// extension program, as the last row shows.
TEST_F(AerialCompatibilityTest, TrustInTheSystemCatalog) {
    struct Case {
        const char* name;
        std::int64_t os;
        std::optional<std::string> installed;
        bool marker;
        std::string builtIn;
        bool extensionPresent;
        bool trusted;
    };
    const std::string advertised = "26-1-0";
    // Traced for the fifth row: 25-0-0 is installed, 26-1-0 is advertised and the extension holds
    // 26-1-0, so the catalog is trusted, even with a newline in front of the installed path. With
    // 26-0-0 in the extension, the sixth row gives false.
    const std::vector<Case> cases{
        {"from OS 27 always", 27, generationPath(advertised), false, "26-0-0", false, true},
        {"installed equals advertised", 26, generationPath(advertised), false, advertised, true, false},
        {"the marker overrides", 26, generationPath(advertised), true, "26-0-0", true, true},
        {"nothing installed", 26, std::nullopt, false, advertised, true, false},
        {"older installed, extension advertised", 26, "\n" + generationPath("25-0-0"), false, advertised,
         true, true},
        {"older installed, extension older", 26, generationPath("25-0-0"), false, "26-0-0", true, false},
        {"no extension program", 26, generationPath("25-0-0"), true, advertised, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setOS(c.os);
        // Removes the source file that the previous row installed, which the "nothing installed"
        // row depends on.
        fs::remove_all(AerialManager::modernManifestDirectory());
        advertise(advertised);
        writeExtension(c.builtIn);
        // Must follow writeExtension, which creates the program anew for each row; that also
        // undoes the removal for the row after.
        if (!c.extensionPresent) {
            fs::remove(AerialManager::systemAerialsExtensionBinaryPath());
        }
        if (c.installed) {
            writeText(AerialManager::manifestSourcePath(), *c.installed);
        }
        if (c.marker) {
            writeText(AerialManager::serviceRefreshMarkerPath(), "x");
        }
        EXPECT_EQ(modern->hasTrustedSystemAerialCatalog(), c.trusted);
    }
}

// Video, thumbnail, manifest entry and custom category are all in place for a, and on OS 27 the
// system catalog is trusted without further conditions. The check must still say no because of the
// installed generation, so complete media alone never counts as staged.
TEST_F(AerialCompatibilityTest, ATrustedModernCatalogOfAnOlderGenerationIsNotStaged) {
    setOS(27);
    writeText(AerialManager::modernVideosDirectory() / "a.mov", "v");
    writeText(AerialManager::modernThumbnailsDirectory() / "a.png", "t");
    installUserCatalog(typedCatalog({"S1", "S2"}, {"a"}, true), generationPath("25-0-0"));
    EXPECT_FALSE(
        await(modern->areAerialAssetsStaged({source("a")}, AerialManager::modernEntriesPath(), true)));
    EXPECT_TRUE(logs.has("Modern aerial catalog generation is stale - manifest must be rebased"));
}

// ---- compatibility staging ----

TEST_F(AerialCompatibilityTest, StagingDropsOnlyTheAerialNoLongerRequested) {
    setOS(26);
    installUserCatalog(typedCatalog({"S1", "S2"}), std::nullopt);
    const fs::path marker = AerialManager::modernManifestDirectory() / ".marivolt-asset-refresh-required";
    fs::create_directories(AerialManager::modernVideosDirectory());
    fs::create_directories(AerialManager::modernThumbnailsDirectory());
    ASSERT_TRUE(runOnClock(modern->stageCompatibilityAssets({source("a"), source("b"), source("c")},
                                                            AerialManager::modernEntriesPath(), marker))
                    .result());
    // Confirms the first staging with the manager's own check, so that b's absence further down is
    // the work of the second staging and not of a first one that never wrote it.
    EXPECT_TRUE(await(modern->areAerialAssetsStaged({source("a"), source("b"), source("c")},
                                                    AerialManager::modernEntriesPath(), true)));
    ASSERT_TRUE(runOnClock(modern->stageCompatibilityAssets({source("c"), source("a")},
                                                            AerialManager::modernEntriesPath(), marker))
                    .result());
    EXPECT_FALSE(fs::exists(AerialManager::modernVideosDirectory() / "b.mov"));
    EXPECT_FALSE(fs::exists(AerialManager::modernThumbnailsDirectory() / "b.png"));
    EXPECT_TRUE(fs::exists(AerialManager::modernVideosDirectory() / "a.mov"));
    EXPECT_TRUE(fs::exists(AerialManager::modernThumbnailsDirectory() / "c.png"));
    // The marker path is handed to both stagings, and a finished one must not leave the file
    // behind.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(logs.has("Staged modern manifest and media with 2 custom aerials"));
    const Json written = parse(platform::foundation::readFile(AerialManager::modernEntriesPath()));
    // S1 and S2 take indices 0 and 1, so index 2 is the first custom aerial: c, as the second
    // request put it ahead of a.
    EXPECT_EQ(written["assets"][2]["id"], "c");
}

// The folder put where the database belongs has a child on purpose: std::filesystem::remove
// deletes an empty folder but fails on one with content. The failed removal must end up as a log
// line, not as the error that the caller receives.
TEST_F(AerialCompatibilityTest, LegacyRefreshGoesOnWhenTheDatabaseCannotBeRemoved) {
    // A folder in its place cannot be removed as a file.
    fs::create_directories(AerialManager::legacyServiceDirectory() / "Aerial.sqlite" / "inside");
    const auto text = failureText(runOnClock(legacy->refreshLegacyStagedAssets()));
    EXPECT_TRUE(logs.has("Could not remove Aerial.sqlite: "));
    // The refresh itself ran: without a daemon it fails as it always does.
    EXPECT_EQ(text, std::string(AerialError::daemonUnavailable().what()));
}

} // namespace
