// The modern catalog update on files under the test's system root and home: the system's built-in
// catalog and extension program, its preference file, the user's catalog and its generation
// marker; the recovery's download from a loopback resource host or from a fetch of the test's own.
#include "AerialManagerTestSupport.hpp"

#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialCatalogDownload.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/net/NetworkSettings.hpp"
#include "Platform/net/testing/TlsTestServer.hpp"

using namespace marivolt;
using namespace marivolt::aerial_testing;
using platform::foundation::Data;
using platform::foundation::Json;
using platform::foundation::URL;
using Step = AerialRecoveryFailureDiagnostics::Step;
namespace fs = std::filesystem;

namespace {

// Entries are told apart by this category: an asset that lists it is one of the custom ones, and
// the tests expect an update to replace exactly those.
const std::string custom = AerialConstants::customCategoryID;

// This is the path alone, without scheme or host. The marker file holds this form, and the update
// reports it as its expected and bundled source.
std::string generationPath(const std::string& numbers) {
    return "/itunes-assets/Aerials12/v4/ab/cd/ef/5ae10700-0000-4000-8000-000000000001/resources-" + numbers +
           ".tar";
}
// The same generation as a full URL. The extension program and the preference file carry this
// form, so the two helpers must agree on the path for a marker to match an advertised or built-in
// generation.
std::string generationURL(const std::string& numbers) {
    return "https://" + ModernAerialCatalogDownload::resourceHost() + generationPath(numbers);
}

// A catalog with system assets (category "C1", an unmodelled field kept) and custom ones.
std::string catalog(const std::vector<std::string>& systemAssets,
                    const std::vector<std::string>& customAssets = {}, bool customCategory = false,
                    const std::vector<std::string>& systemCategories = {"C1"}) {
    // The result is JSON text with the system assets first and the custom ones after them, each in
    // the order given. Tests rely on that when they address assets by index.
    Json assets = Json::array();
    for (const auto& id : systemAssets) {
        assets.push_back(Json{{"id", id}, {"categories", Json::array({"C1"})}, {"unmodelled", "kept"}});
    }
    for (const auto& id : customAssets) {
        assets.push_back(Json{{"id", id}, {"categories", Json::array({custom})}});
    }
    // The category list does not depend on the assets: with no system categories passed, the
    // assets still name "C1" but the catalog does not list it.
    Json categories = Json::array();
    for (const auto& id : systemCategories) {
        categories.push_back(Json{{"id", id}});
    }
    if (customCategory) {
        categories.push_back(Json{{"id", custom}});
    }
    return Json{{"assets", assets}, {"categories", categories}, {"version", 1}}.dump();
}

// The starting state is quiet: the built-in catalog, the extension and the preference file all
// agree on one generation, and no user catalog or marker exists. Each test then disturbs the part
// it is about, before it calls prepare().
class AerialModernUpdateTest : public AerialManagerFixture {
protected:
    std::string builtIn = "26-1-0";
    // Counted at the start of each fetch, so a fetch that then fails counts as well.
    int fetches = 0;
    bool fetchFails = false;
    // S3 is absent from the built-in catalog, so its presence in a result shows that the
    // downloaded catalog was the base.
    std::string downloaded = catalog({"S1", "S2", "S3"});
    // Runs while a fetch is under way, which lets a test change the files between the manager's
    // first look at them and the arrival of the data.
    std::function<void()> duringFetch;

    void SetUp() override {
        setOS(26);
        writeText(AerialManager::systemCatalogEntriesPath(), catalog({"S1", "S2"}));
        writeExtension(builtIn);
        advertise(builtIn);
    }

    // Builds a program file with one generation URL set between NUL bytes, and replaces the whole
    // file, so a second call leaves one URL and not two.
    static void writeExtension(const std::string& numbers) {
        // The length is given because the text holds NUL bytes, at which a plain C string would
        // end: 1 + 3 + 2 + 6 + 1 = 13. The literal is split after \x7f because the E that follows
        // would otherwise be read as another hex digit.
        std::string program("\x7f"
                            "ELF\0\0binary\0",
                            13);
        // Here too the length counts the leading NUL, 1 + 4 = 5; that byte ends the URL, so "tail"
        // does not run into it.
        program += generationURL(numbers) + std::string("\0tail", 5);
        writeText(AerialManager::systemAerialsExtensionBinaryPath(), program);
    }

    // The file is written anew with this one key, so a later call replaces the generation
    // advertised before.
    static void advertise(const std::string& numbers) {
        fs::create_directories(AerialManager::aerialPreferencesPath().parent_path());
        platform::foundation::PropertyList::Dictionary dictionary{
            {"remoteResourceURL", platform::foundation::PropertyList(generationURL(numbers))}};
        platform::foundation::writeFileAtomically(
            AerialManager::aerialPreferencesPath(),
            platform::foundation::writePropertyList(platform::foundation::PropertyList(dictionary),
                                                    platform::foundation::PropertyListFormat::XML));
    }

    // Without a source the marker file is not touched: one that is already there stays.
    static void install(const std::string& userCatalog, const std::optional<std::string>& source) {
        writeText(AerialManager::modernEntriesPath(), userCatalog);
        if (source) {
            writeText(AerialManager::manifestSourcePath(), *source);
        }
    }

    // This initialiser runs while the fixture is constructed, before SetUp() sets the system
    // version and writes the files. It must stay below the members that the fetch reads, as
    // members are initialised in the order of their declaration.
    std::unique_ptr<AerialManager> manager = makeFetchingManager();

    // The fetch captures the fixture and reads its members at the time of the call, so a test can
    // change the answer, the failure or the hook after the manager exists. Each call gives a new
    // manager with no cached catalog.
    std::unique_ptr<AerialManager> makeFetchingManager() {
        auto environment = this->environment();
        environment.catalogFetch = [this](URL) -> platform::core::Task<Data> {
            ++fetches;
            if (duringFetch) {
                // The hook comes before both the failure and the answer, so its changes are on
                // disk when the manager resumes with the data.
                duringFetch();
            }
            if (fetchFails) {
                // A plain runtime_error and not an AerialError, so reason() returns its text
                // through the general handler. That lets a test see that the manager passes the
                // error on unchanged.
                throw std::runtime_error("transport failed");
            }
            co_return Data::fromString(downloaded);
        };
        return std::make_unique<AerialManager>(AerialSystemMode::modern, environment);
    }

    // Gives back the handle and not the result, so that a caller can either take the update with
    // result(), which rethrows, or hand the handle to reason(). Without a second argument the
    // fixture's own manager is used.
    platform::core::TaskHandle<AerialManager::ModernManifestUpdate>
    prepare(const std::vector<CustomAerialDefinition>& definitions, AerialManager* with = nullptr) {
        return runOnClock((with ? with : manager.get())->prepareModernManifestUpdate(definitions));
    }

    // The reason of the AerialError the preparation threw, or the text of another error.
    static std::string reason(const platform::core::TaskHandle<AerialManager::ModernManifestUpdate>& handle) {
        try {
            (void)handle.result();
        } catch (const AerialError& error) {
            return error.reason();
        } catch (const std::exception& error) {
            return error.what();
        }
        // An empty text means that the preparation succeeded; the table of changes during a fetch
        // uses it as an expected value.
        return "";
    }

    static Json parse(const Data& data) { return platform::foundation::parseJson(data); }
};

TEST_F(AerialModernUpdateTest, CustomAssetsAreReplacedAndEverythingElseKept) {
    install(catalog({"S1", "S2"}, {"old1", "old2"}, true), generationPath(builtIn));
    auto handle = prepare({definition("b", "Second"), definition("a-b", "First")});
    const auto update = handle.result();
    // The marker names the built-in generation, so the user's own catalog stays the base and the
    // marker needs no rewrite.
    EXPECT_FALSE(update.rebased);
    EXPECT_FALSE(update.shouldWriteSource);
    // The previous ids come from the custom assets in the user's catalog, the desired ones from
    // the definitions. Both are sets, so their order says nothing about the order of the assets.
    EXPECT_EQ(update.previousMarivoltIDs, (std::set<std::string>{"old1", "old2"}));
    EXPECT_EQ(update.desiredMarivoltIDs, (std::set<std::string>{"a-b", "b"}));
    EXPECT_EQ(update.expectedSource, generationPath(builtIn));
    EXPECT_EQ(update.bundledSource, generationPath(builtIn));

    const Json result = parse(update.data);
    const auto& assets = result["assets"];
    // S1 and S2 stay at 0 and 1, the two old custom assets go, and the definitions follow in the
    // order they were passed: "b" at 2, "a-b" at 3.
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_EQ(assets[0]["unmodelled"].get<std::string>(), "kept");
    EXPECT_EQ(result["version"].get<int>(), 1);
    // The first definition previews the category; positions give the order.
    EXPECT_EQ(assets[2]["id"].get<std::string>(), "b");
    EXPECT_EQ(assets[2]["preferredOrder"].get<int>(), 0);
    // The id passes through the shot stem: "a-b" becomes A_B, and the prefix makes it CUSTOM_A_B.
    EXPECT_EQ(assets[3]["shotID"].get<std::string>(), "CUSTOM_A_B");
    EXPECT_EQ(assets[3]["pointsOfInterest"]["0"].get<std::string>(), "CUSTOM_A_B_0");
    EXPECT_EQ(assets[3]["preferredOrder"].get<int>(), 1);
    const auto& categories = result["categories"];
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[1]["representativeAssetID"].get<std::string>(), "b");
    EXPECT_EQ(categories[1]["preferredOrder"].get<int>(), 0);
    EXPECT_EQ(categories[1]["previewImage"].get<std::string>(), assets[2]["previewImage"].get<std::string>());
    // The log lists the desired ids sorted, "a-b, b", although the assets stand in the order of
    // the definitions.
    EXPECT_TRUE(logs.has("Prepared lossless modern manifest update: rebased=false, finalAssets=4, "
                         "finalCategories=2, finalMarivoltAssets=2, desiredIDs=a-b, b"));

    // No definitions: every custom entry goes, the ids to clean up stay known.
    const auto cleared = prepare({}).result();
    const Json empty = parse(cleared.data);
    EXPECT_EQ(empty["assets"].size(), 2u);
    EXPECT_EQ(empty["categories"].size(), 1u);
    // Preparing returns data and leaves the user's catalog alone, so this second pass still finds
    // old1 and old2 there.
    EXPECT_EQ(cleared.previousMarivoltIDs, (std::set<std::string>{"old1", "old2"}));
    EXPECT_TRUE(logs.has("desiredIDs=none"));
}

TEST_F(AerialModernUpdateTest, MissingAndUnsummarisableUserCatalogsRebaseOnTheBuiltInOne) {
    // Missing: nothing observed, the built-in catalog is the base and the marker is rewritten.
    auto missing = prepare({definition("m1")}).result();
    EXPECT_FALSE(missing.observedLocalData);
    EXPECT_TRUE(missing.previousMarivoltIDs.empty());
    EXPECT_TRUE(missing.rebased);
    // No marker exists yet, so the update asks for one to be written along with the catalog.
    EXPECT_TRUE(missing.shouldWriteSource);
    EXPECT_TRUE(
        logs.has("Rebasing modern aerial catalog from Apple's bundled generation: installedSource=missing, "
                 "bundledSource=" +
                 generationPath(builtIn) + ", expectedSource=" + generationPath(builtIn)));

    // Present but not a catalog: its bytes are still observed.
    install(R"({"assets": 3})", generationPath(builtIn));
    auto broken = prepare({definition("m1")}).result();
    ASSERT_TRUE(broken.observedLocalData);
    EXPECT_EQ(broken.observedLocalData->toString(), R"({"assets": 3})");
    EXPECT_TRUE(broken.previousMarivoltIDs.empty());
    EXPECT_TRUE(broken.rebased);
    // Rebasing and rewriting the marker are separate decisions: the base changed, but the marker
    // already names the built-in generation.
    EXPECT_FALSE(broken.shouldWriteSource);
}

TEST_F(AerialModernUpdateTest, RequestsThatCannotBeBuiltAreRefused) {
    install(catalog({"S1", "S2"}), generationPath(builtIn));
    struct Case {
        std::vector<CustomAerialDefinition> definitions;
        std::string reason;
    };
    // The last case puts a good id before the bad one: a single bad id refuses the whole request.
    const std::vector<Case> cases{
        {{definition("same"), definition("same")}, "Duplicate Marivolt IDs were supplied for modern staging"},
        {{definition("../escape")}, "Marivolt IDs must be safe file names for modern staging"},
        {{definition("ok"), definition("with/slash")},
         "Marivolt IDs must be safe file names for modern staging"},
    };
    // The bytes are kept to compare after the refusals, none of which may change the user's
    // catalog.
    const auto before = platform::foundation::readFile(AerialManager::modernEntriesPath());
    for (const auto& c : cases) {
        EXPECT_EQ(reason(prepare(c.definitions)), c.reason);
    }
    EXPECT_EQ(platform::foundation::readFile(AerialManager::modernEntriesPath()), before);

    // A built-in catalog of nothing but the custom category leaves no system category.
    writeText(AerialManager::systemCatalogEntriesPath(), catalog({"S1"}, {}, false, {}));
    // With the user's catalog gone, the built-in one becomes the base. It lists no category, and
    // the custom category that the update would add does not count as a system one.
    fs::remove(AerialManager::modernEntriesPath());
    EXPECT_EQ(reason(prepare({definition("x")})), "Manifest would have no system categories after update");
    // An extension naming two generations is not trusted.
    writeExtension(builtIn);
    std::string program =
        platform::foundation::readFile(AerialManager::systemAerialsExtensionBinaryPath()).toString();
    // The second generation is older than the first, yet the newer one is not picked: two
    // different ones are an error. The built-in catalog still lacks system categories here, so the
    // expected reason also shows that the generation is checked before them.
    writeText(AerialManager::systemAerialsExtensionBinaryPath(),
              program + " " + generationURL("26-0-9") + " ");
    EXPECT_EQ(reason(prepare({definition("x")})),
              "Could not identify one trusted aerial resource generation in Apple's installed extension");
}

TEST_F(AerialModernUpdateTest, ShotStemsAndMediaURLTexts) {
    struct Case {
        std::string id;
        std::string stem;
    };
    // Letters become upper case, other characters than letters and digits become underscores, and
    // underscores at the ends go. "-_-" leaves nothing and takes the fallback, and 60 letters are
    // cut to 48.
    for (const auto& c : std::vector<Case>{{"a-b", "A_B"},
                                           {"-_-", "MARIVOLT"},
                                           {"__x.y__", "X_Y"},
                                           {std::string(60, 'q'), std::string(48, 'Q')},
                                           {"Ab9", "AB9"}}) {
        EXPECT_EQ(AerialManager::shotStem(c.id), c.stem) << c.id;
    }
    // The per-user folder holds a space: raw before OS 27, percent-encoded from it.
    const fs::path video = AerialManager::modernVideosDirectory() / "w1.mov";
    // Without a space in the path, the raw and the encoded form would be the same text and the
    // comparisons below would prove nothing.
    ASSERT_NE(video.string().find(' '), std::string::npos);
    setOS(26);
    EXPECT_EQ(AerialManager::modernAsset(definition("w1"), 0).url4KSDR240FPS, "file://" + video.string());
    EXPECT_EQ(AerialManager::modernCategory(definition("w1")).preferredOrder, 0);
    setOS(27);
    const auto asset = AerialManager::modernAsset(definition("w1"), 3);
    EXPECT_EQ(asset.url4KSDR240FPS, URL::fileURL(video).absoluteString());
    EXPECT_NE(asset.url4KSDR240FPS.find("Application%20Support"), std::string::npos);
    EXPECT_EQ(asset.preferredOrder, 3);
    // The category's order depends on the system version, 0 before OS 27 and 1 from it, while an
    // asset's order is the position passed in.
    EXPECT_EQ(AerialManager::modernCategory(definition("w1")).preferredOrder, 1);
}

TEST_F(AerialModernUpdateTest, AnAdvertisedGenerationNotNewerNeverDownloads) {
    // The marker names another generation and the advertised one is older than the built-in one.
    install(catalog({"S1", "S2"}), generationPath("26-0-5"));
    // In order of age: the marker's 26-0-5, the advertised 26-0-9, the built-in 26-1-0.
    advertise("26-0-9");
    const std::string failure = reason(prepare({definition("x")}));
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(failure.empty());
    // "recently" belongs to the cool-down's message; its absence shows that this failure is not a
    // download being held back.
    EXPECT_EQ(failure.find("recently"), std::string::npos);
}

// Each test here starts in the state that leads to a download. The tests differ in how the fetch
// ends and in what changes around it.
class AerialModernRecoveryTest : public AerialModernUpdateTest {
protected:
    void SetUp() override {
        // The base must go first: it advertises the built-in generation, which the last line of
        // this SetUp() replaces with a newer one.
        AerialModernUpdateTest::SetUp();
        // The system advertises a newer catalog than its extension carries; the user's catalog is
        // still marked with the built-in one.
        install(catalog({"S1", "S2"}, {"old"}, true), generationPath(builtIn) + "\n");
        advertise("26-2-0");
    }
};

TEST_F(AerialModernRecoveryTest, TheAdvertisedCatalogIsFetchedOnceAndCached) {
    auto update = prepare({definition("x")}).result();
    EXPECT_EQ(fetches, 1);
    EXPECT_TRUE(update.rebased);
    EXPECT_TRUE(update.shouldWriteSource);
    ASSERT_TRUE(update.downloadedURL);
    EXPECT_EQ(update.downloadedURL->absoluteString(), generationURL("26-2-0"));
    // The marker to be written names the downloaded generation and not the built-in one.
    EXPECT_EQ(update.expectedSource, generationPath("26-2-0"));
    EXPECT_EQ(parse(update.data)["assets"].size(), 4u); // S1, S2, S3 and x
    // The custom ids still come from the user's catalog, although the assets are now based on the
    // downloaded one; otherwise "old" would be lost to the clean-up.
    EXPECT_EQ(update.previousMarivoltIDs, std::set<std::string>{"old"});
    // After a successful download the step is back at catalog resolution; it stays at the download
    // when the fetch fails.
    EXPECT_EQ(manager->diagnosticStep, Step::catalogResolution);
    EXPECT_TRUE(logs.has("Recovering missing or invalid aerial catalog from Apple's advertised archive: " +
                         generationPath("26-2-0")));
    EXPECT_TRUE(logs.has("Rebasing modern aerial catalog from Apple's downloaded generation"));

    // The next pass takes the cached catalog.
    prepare({definition("x")}).result();
    // The marker and the user's catalog are as they were, so this pass needs the advertised
    // catalog again. The unchanged count shows that it came from the cache.
    EXPECT_EQ(fetches, 1);
}

TEST_F(AerialModernRecoveryTest, AFailedDownloadCoolsDownForSixtySecondsForThatURL) {
    fetchFails = true;
    EXPECT_EQ(reason(prepare({definition("x")})), "transport failed");
    EXPECT_EQ(manager->diagnosticStep, Step::catalogDownload);
    // The second try is refused before it reaches the fetch, so the count below stays at 1 and the
    // step tells a held-back download from a failed one.
    EXPECT_EQ(reason(prepare({definition("x")})),
              "Apple's catalog download failed recently; waiting before retrying");
    EXPECT_EQ(manager->diagnosticStep, Step::downloadCooldown);
    EXPECT_EQ(fetches, 1);

    // Another URL is tried at once.
    advertise("26-3-0");
    // The cool-down belongs to the URL that failed, so a newly advertised generation does not wait
    // for it.
    EXPECT_EQ(reason(prepare({definition("x")})), "transport failed");
    EXPECT_EQ(fetches, 2);

    // After the cool-down the same URL is tried again, and a success clears the failure.
    clock.advance(std::chrono::seconds(61));
    fetchFails = false;
    EXPECT_TRUE(prepare({definition("x")}).result().rebased);
    // One fetch for the first URL and two for the second, before and after its cool-down.
    EXPECT_EQ(fetches, 3);
}

TEST_F(AerialModernRecoveryTest, AnythingThatMovesDuringTheFetchEndsThePass) {
    const std::string moved =
        "Apple's aerial catalog changed during recovery; retrying with the current state";
    struct Case {
        std::string name;
        std::function<void()> change;
        std::string reason;
    };
    // Each case changes one of the inputs the pass had read before the fetch. The first changes
    // the marker's bytes but not its trimmed text, which does not count as a move, so its expected
    // reason is empty.
    const std::vector<Case> cases{
        {"marker white space only",
         [] { writeText(AerialManager::manifestSourcePath(), "  " + generationPath("26-1-0") + " \n\n"); },
         ""},
        {"advertised URL", [] { advertise("26-2-1"); }, moved},
        {"built-in generation", [] { writeExtension("26-1-1"); }, moved},
        {"marker", [] { writeText(AerialManager::manifestSourcePath(), generationPath("26-0-0")); }, moved},
        {"user catalog", [] { writeText(AerialManager::modernEntriesPath(), catalog({"S1"})); }, moved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again by hand to restore the files that the previous case changed, so that each
        // case starts from the same state.
        SetUp();
        auto fresh = makeFetchingManager(); // no cache from the previous case
        duringFetch = c.change;
        EXPECT_EQ(reason(prepare({definition("x")}, fresh.get())), c.reason);
        // Cleared so that the hook does not act on a later fetch.
        duringFetch = nullptr;
    }
}

// The recovery's download from the loopback resource host, reached through the system's network
// settings, with an archive the system's own tar writes.
TEST_F(AerialModernRecoveryTest, TheDownloadComesFromTheAdvertisedArchive) {
    platform::net::testing::TlsTestServer server{temporary.path(),
                                                 platform::net::testing::TlsTestServer::Mode::tls,
                                                 {ModernAerialCatalogDownload::resourceHost()}};
    // The URL keeps its host name and port 443 while the connection goes to the loopback server's
    // port. The certificate file lets the client accept the server under that host name.
    platform::net::NetworkSettings::write(
        {{ModernAerialCatalogDownload::resourceHost() + ":443:127.0.0.1:" + std::to_string(server.port())},
         server.certificateFile()});
    const fs::path folder = temporary.path() / "archive";
    // S9 is neither in the built-in catalog nor in the fixture's downloaded one, so it can come
    // from this archive alone.
    writeText(folder / "entries.json", catalog({"S1", "S2", "S9"}));
    using platform::foundation::Process;
    Process::Configuration tar;
    tar.executable = "/usr/bin/tar";
    // With -C the member is stored as plain "entries.json" and not under the folder's path. Naming
    // that one file also keeps the archive, written to the same folder, out of itself.
    tar.arguments = {"--format=ustar", "-C", folder.string(), "-cf", (folder / "a.tar").string(),
                     "entries.json"};
    ASSERT_TRUE(Process::run(tar).termination.succeeded());
    server.setAnswer(
        generationPath("26-2-0"),
        {200, platform::foundation::readFile(folder / "a.tar").toString(), {}, std::nullopt, std::nullopt});

    // This manager takes the plain environment, without the fixture's fetch, so its own download
    // runs.
    auto downloading = std::make_unique<AerialManager>(AerialSystemMode::modern, environment());
    // The download does real network work, so the task runs on the thread pool and is awaited in
    // real time, with 20 seconds as the limit.
    auto handle = platform::core::spawn(platform::core::ThreadPool::shared(),
                                        downloading->prepareModernManifestUpdate({definition("x")}));
    ASSERT_TRUE(handle.wait(std::chrono::seconds(20)));
    const auto update = handle.result();
    ASSERT_TRUE(update.downloadedURL);
    const Json result = parse(update.data);
    const auto& assets = result["assets"];
    ASSERT_EQ(assets.size(), 4u);
    EXPECT_EQ(assets[2]["id"].get<std::string>(), "S9");
    // The whole recovery takes a single request.
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
