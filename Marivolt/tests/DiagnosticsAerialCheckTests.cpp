// The diagnostics' summary of the aerial manifest and its cross-check with the aerial choices of
// the store index, on manifests and indexes made here.
#include "DiagnosticsFixtures.hpp"

#include "Marivolt/Diagnostics/WallpaperDiagnosticsCollector.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

using marivolt::WallpaperDiagnosticsCollector;
using platform::foundation::Data;
using platform::foundation::Json;
using platform::foundation::PropertyList;
using platform::foundation::PropertyListFormat;
using platform::foundation::TemporaryDirectory;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;
using namespace marivolt::tests;

namespace {

// An asset whose categories include this ID counts as Marivolt's in the summaries, and a category
// entry with this ID makes marivoltCategoryPresent true.
constexpr const char* kCategory = "FE000000-0000-4000-8000-000000000001";

// The configuration is a property list of its own, written in binary and embedded as data, so a
// reader has to decode twice to reach the asset ID. With another provider the choice is expected
// to be passed over, though it still takes up an index.
PropertyList choice(const std::string& assetID, const char* provider = "com.apple.wallpaper.choice.aerials") {
    const Data configuration = platform::foundation::writePropertyList(
        PropertyList(Dictionary{{"assetID", assetID}}), PropertyListFormat::Binary);
    return Dictionary{{"Provider", provider}, {"Configuration", configuration}};
}

// Wraps the choices in the nesting the store uses: surface, then Content, then Choices. The
// surface key ("Desktop", "Idle" or "Linked") comes back as the last part of a reference's
// location and as its surface.
PropertyList config(const char* surfaceKey, Array choices) {
    return Dictionary{{"Type", "individual"},
                      {surfaceKey, Dictionary{{"Content", Dictionary{{"Choices", choices}}}}}};
}

// Holds the paths of a manifest and a store index inside a temporary folder. The paths are only
// names until a write method is called, so a test can leave one file out to see how its absence is
// reported. dir has to stay first, because both paths are derived from it.
struct Folder {
    TemporaryDirectory dir;
    std::filesystem::path manifest = dir.path() / "aerials" / "manifest" / "entries.json";
    std::filesystem::path index = dir.path() / "Store" / "Index.plist";

    void writeManifest(const std::string& json) { writeText(manifest, json); }
    void writeIndex(const Dictionary& root) {
        writeText(
            index,
            platform::foundation::writePropertyList(PropertyList(root), PropertyListFormat::Binary).view());
    }
    Json manifestSummary() const { return WallpaperDiagnosticsCollector::manifestSummary(fileURL(manifest)); }
    // Both files are named anew on each call, so a test can rewrite one of them and ask again.
    Json consistency() const {
        return WallpaperDiagnosticsCollector::consistencySummary(fileURL(manifest), fileURL(index));
    }
};

// Builds one manifest asset as JSON text by joining strings without escaping, so the arguments
// must already be fit for a JSON string, and extra must begin with its own comma. For example,
// asset("O", false) gives {"id": "O", "localizedNameKey": "name-O", "shotID": "shot-O"}.
std::string asset(const std::string& id, bool marivolt, const std::string& video = "",
                  const std::string& extra = "") {
    std::string json =
        R"({"id": ")" + id + R"(", "localizedNameKey": "name-)" + id + R"(", "shotID": "shot-)" + id + "\"";
    // The category comes second, after "other", so a reader that looks at the first category alone
    // would miss it.
    if (marivolt)
        json += std::string(R"(, "categories": ["other", ")") + kCategory + "\"]";
    // Without a video the key is left out altogether, which the summary is expected to show as an
    // empty, invalid URL.
    if (!video.empty())
        json += R"(, "url-4K-SDR-240FPS": ")" + video + "\"";
    return json + extra + "}";
}

} // namespace

TEST(DiagnosticsManifestTest, FailureForms) {
    Folder folder;
    // Valid JSON with the wrong root. The two summaries have separate failure forms: one uses
    // decodeStatus, the other status, and the messages differ as well.
    folder.writeManifest("[1, 2]");
    EXPECT_TRUE(sameJson(folder.manifestSummary(),
                         R"({"decodeStatus": "failed", "error": "Root JSON object is not a dictionary"})"));
    EXPECT_TRUE(
        sameJson(folder.consistency(),
                 R"({"status": "failed", "error": "Manifest root JSON object is not a dictionary"})"));

    // The manifest is now good but no index has been written, so the manifest summary succeeds
    // while the cross-check fails on the index. A part of the system's message is searched for,
    // which leaves the text around it free.
    folder.writeManifest(R"({"assets": []})");
    EXPECT_EQ(folder.manifestSummary()["decodeStatus"], "success");
    const Json noIndex = folder.consistency();
    EXPECT_EQ(noIndex["status"], "failed");
    EXPECT_NE(noIndex["error"].get<std::string>().find("No such file or directory"), std::string::npos);

    // A readable property list whose root is an array: decoding succeeds and the root's type is
    // what fails.
    writeText(folder.index,
              platform::foundation::writePropertyList(PropertyList(Array{}), PropertyListFormat::XML).view());
    EXPECT_TRUE(sameJson(folder.consistency(),
                         R"({"status": "failed", "error": "Index plist root object is not a dictionary"})"));

    // Text that does not parse must become a failure record in both summaries instead of an
    // exception. The parser's own wording is not compared.
    folder.writeManifest("{ not json");
    EXPECT_EQ(folder.manifestSummary()["decodeStatus"], "failed");
    EXPECT_EQ(folder.consistency()["status"], "failed");
}

TEST(DiagnosticsManifestTest, CountsCategoryRepresentativeAndDuplicates) {
    struct Case {
        const char* name;
        std::string categories;
        bool present;
        const char* representative;
        bool exists;
    };
    // The representative is reported as written even when no asset has it: "X" comes back with
    // exists false. A representative that is not a string reads as "", with the category still
    // present. One element that is not an object, the 3 in the last row, makes the whole category
    // list unusable, so the category beside it is not found.
    const std::vector<Case> cases{
        {"none", R"([{"id": "other"}])", false, "", false},
        {"present",
         std::string(R"([{"id": "other", "representativeAssetID": "B"}, {"id": ")") + kCategory +
             R"(", "representativeAssetID": "A"}])",
         true, "A", true},
        {"unknown representative",
         std::string(R"([{"id": ")") + kCategory + R"(", "representativeAssetID": "X"}])", true, "X", false},
        {"representative not a string",
         std::string(R"([{"id": ")") + kCategory + R"(", "representativeAssetID": 4}])", true, "", false},
        {"categories not all objects", std::string(R"([{"id": ")") + kCategory + R"("}, 3])", false, "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        // Four assets: A in Marivolt's category, A again without it, B, and an object without an
        // ID whose categories is a string.
        folder.writeManifest(R"({"assets": [)" + asset("A", true) + "," + asset("A", false) + "," +
                             asset("B", false) + R"(, {"categories": "no id"}], "categories": )" +
                             c.categories + "}");
        const Json summary = folder.manifestSummary();
        EXPECT_EQ(summary["decodeStatus"], "success");
        // The object without an ID still counts, which makes four. Of the two entries named A only
        // the first is in the category, so Marivolt's count is one, and A is listed once as a
        // duplicate.
        EXPECT_EQ(summary["assetCount"], 4);
        EXPECT_EQ(summary["marivoltAssetCount"], 1);
        EXPECT_EQ(summary["marivoltCategoryPresent"], c.present);
        EXPECT_EQ(summary["marivoltRepresentativeAssetID"], c.representative);
        EXPECT_EQ(summary["marivoltRepresentativeAssetExists"], c.exists);
        EXPECT_TRUE(sameJson(summary["duplicateAssetIDs"], R"(["A"])"));
        // Must hold before element 0 is read below.
        ASSERT_EQ(summary["marivoltAssets"].size(), 1u);
        EXPECT_TRUE(sameJson(summary["marivoltAssets"][0], R"({"id": "A", "localizedNameKey": "name-A",
            "shotID": "shot-A", "previewImage": {"raw": "", "isValidURL": false},
            "videoURL": {"raw": "", "isValidURL": false}})"));
    }
    // A list with one element of the wrong type is rejected whole: {"id": "A"} beside 5 counts as
    // 0 assets, not 1. A string in place of the category list counts as 0 too.
    Folder folder;
    folder.writeManifest(R"({"assets": [{"id": "A"}, 5], "categories": "none"})");
    EXPECT_EQ(folder.manifestSummary()["assetCount"], 0);
    EXPECT_EQ(folder.manifestSummary()["categoryCount"], 0);
}

TEST(DiagnosticsConsistencyTest, ReferencesFollowTheStoresOrder) {
    Folder folder;
    folder.writeManifest(R"({"assets": []})");
    // The aerial choice stands third, behind two of another provider. Its expected choiceIndex is
    // 2, so the index is the position among all choices and not among the aerial ones.
    const PropertyList idle = config("Idle", {choice("x", "other"), choice("y", "other"), choice("IDLE")});
    // The entries are given in another order than the one expected: AllSpacesAndDisplays,
    // SystemDefault, the displays by key, then the spaces by key, with a space's Default ahead of
    // its Displays. S0 is a string instead of a dictionary and has to be skipped without failing
    // the rest.
    folder.writeIndex(
        Dictionary{{"Spaces", Dictionary{{"S2", Dictionary{{"Default", config("Desktop", {choice("S2D")})}}},
                                         {"S1", Dictionary{{"Displays", Dictionary{{"D", idle}}},
                                                           {"Default", config("Linked", {choice("S1D")})}}},
                                         {"S0", "skipped"}}},
                   {"Displays", Dictionary{{"b", config("Desktop", {choice("DB")})},
                                           {"a", config("Desktop", {choice("DA")})}}},
                   {"SystemDefault", config("Desktop", {choice("SYS")})},
                   {"AllSpacesAndDisplays", config("Linked", {choice("ALL")})}});
    const Json summary = folder.consistency();
    // Stops here on failure and prints the whole summary, since the success keys read below would
    // not be there.
    ASSERT_EQ(summary["status"], "success") << summary.dump();
    EXPECT_TRUE(sameJson(summary["selectedReferences"], R"([
        {"location": "AllSpacesAndDisplays.Linked", "surface": "Linked", "choiceIndex": 0, "assetID": "ALL"},
        {"location": "SystemDefault.Desktop", "surface": "Desktop", "choiceIndex": 0, "assetID": "SYS"},
        {"location": "Displays.a.Desktop", "surface": "Desktop", "choiceIndex": 0, "assetID": "DA"},
        {"location": "Displays.b.Desktop", "surface": "Desktop", "choiceIndex": 0, "assetID": "DB"},
        {"location": "Spaces.S1.Default.Linked", "surface": "Linked", "choiceIndex": 0, "assetID": "S1D"},
        {"location": "Spaces.S1.Displays.D.Idle", "surface": "Idle", "choiceIndex": 2, "assetID": "IDLE"},
        {"location": "Spaces.S2.Default.Desktop", "surface": "Desktop", "choiceIndex": 0, "assetID": "S2D"}])"));
    // Every selection is missing from the empty manifest, and none counts as missing media.
    EXPECT_TRUE(sameJson(summary["selectedAssetIDsMissingFromManifest"],
                         R"(["ALL", "DA", "DB", "IDLE", "S1D", "S2D", "SYS"])"));
    EXPECT_EQ(summary["selectedAssetMissingFromManifest"], true);
    // The manifest holds no Marivolt asset, so there is none that could be unselected and the flag
    // stays false.
    EXPECT_EQ(summary["manifestMarivoltAssetNotSelected"], false);
    EXPECT_EQ(summary["selectedAssetMediaMissing"], false);
    EXPECT_TRUE(sameJson(summary["selectedAssets"][0], R"({"id": "ALL", "existsInManifest": false})"));
}

TEST(DiagnosticsConsistencyTest, CrossChecksSelectionAndMedia) {
    Folder folder;
    writeText(folder.dir.path() / "present.mov", "video");
    const std::string present =
        platform::foundation::URL::fileURL(folder.dir.path() / "present.mov").absoluteString();
    // This file is never written; its URL stands for media that has disappeared.
    const std::string gone =
        platform::foundation::URL::fileURL(folder.dir.path() / "gone.mov").absoluteString();
    // A twice (the later one wins), M1 and M2 Marivolt's, R remote, X selected but absent.
    folder.writeManifest(R"({"assets": [)" + asset("A", false, gone) + "," + asset("A", true, present) + "," +
                         asset("M1", true, gone) + "," +
                         asset("M2", true, present, R"(, "previewImage": ")" + gone + "\"") + "," +
                         asset("R", true, "https://cdn.example.com/r.mov") + "]}");
    // X has no asset in the manifest. The choices are given as A, X, M1, while the ID lists below
    // are expected sorted.
    folder.writeIndex(
        Dictionary{{"AllSpacesAndDisplays", config("Desktop", {choice("A"), choice("X"), choice("M1")})}});
    const Json summary = folder.consistency();
    ASSERT_EQ(summary["status"], "success") << summary.dump();
    EXPECT_TRUE(sameJson(summary["selectedAssetIDs"], R"(["A", "M1", "X"])"));
    EXPECT_TRUE(sameJson(summary["manifestMarivoltAssetIDs"], R"(["A", "M1", "M2", "R"])"));
    EXPECT_TRUE(sameJson(summary["selectedMarivoltAssetIDs"], R"(["A", "M1"])"));
    EXPECT_TRUE(sameJson(summary["selectedAssetIDsMissingFromManifest"], R"(["X"])"));
    // A and M1 are selected, which is enough for false although M2 and R are not.
    EXPECT_EQ(summary["manifestMarivoltAssetNotSelected"], false);
    // Just M1: the later entry of A points to the existing video, and X, being absent from the
    // manifest, is reported as missing there and not as missing media.
    EXPECT_TRUE(sameJson(summary["selectedAssetIDsWithMissingMedia"], R"(["M1"])"));
    EXPECT_EQ(summary["selectedAssetMediaMissing"], true);
    // M2's video exists but its preview image does not, and one missing file is enough. R's video
    // is remote, so no file is looked for and it does not count.
    EXPECT_TRUE(sameJson(summary["manifestMarivoltAssetIDsWithMissingMedia"], R"(["M1", "M2"])"));
    EXPECT_EQ(summary["manifestMarivoltMediaMissing"], true);
    // The entry of A describes the later asset: a Marivolt asset whose video exists.
    const Json& a = summary["selectedAssets"][0];
    EXPECT_EQ(a["id"], "A");
    EXPECT_EQ(a["selected"], true);
    EXPECT_EQ(a["isMarivoltAsset"], true);
    EXPECT_EQ(a["videoURL"]["file"]["exists"], true);
    // Assets follow the sorted IDs A, M1, X, so element 2 is X. It has just these two fields,
    // because there is no manifest entry to describe.
    EXPECT_TRUE(sameJson(summary["selectedAssets"][2], R"({"id": "X", "existsInManifest": false})"));
    // Element 3 of A, M1, M2, R is R, the remote asset that nothing selects.
    const Json& r = summary["manifestMarivoltAssets"][3];
    EXPECT_EQ(r["selected"], false);
    EXPECT_EQ(r["videoURL"]["isFileURL"], false);
    // The keys of the success form in the order they are added.
    std::vector<std::string> keys;
    // Walks the object in its stored order, so this check relies on a Json type that keeps
    // insertion order; one that sorted its keys would fail here.
    for (auto it = summary.begin(); it != summary.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "status", "selectedReferences", "selectedAssetIDs", "manifestMarivoltAssetIDs",
                        "selectedMarivoltAssetIDs", "selectedAssetIDsMissingFromManifest",
                        "selectedAssetMissingFromManifest", "manifestMarivoltAssetNotSelected",
                        "selectedAssetIDsWithMissingMedia", "selectedAssetMediaMissing",
                        "manifestMarivoltAssetIDsWithMissingMedia", "manifestMarivoltMediaMissing",
                        "selectedAssets", "manifestMarivoltAssets"}));
}

TEST(DiagnosticsConsistencyTest, MarivoltAssetsNotSelected) {
    struct Case {
        const char* name;
        std::string assets;
        bool notSelected;
    };
    // The flag needs two things at once: at least one Marivolt asset in the manifest, and none of
    // them selected. In the first row O is selected but is not Marivolt's, so the flag is true. In
    // the last row M is unselected, yet S being selected turns it off.
    const std::vector<Case> cases{
        {"Marivolt assets, none selected", asset("M", true) + "," + asset("O", false), true},
        {"no Marivolt assets", asset("O", false), false},
        {"one selected", asset("M", true) + "," + asset("S", true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        folder.writeManifest(R"({"assets": [)" + c.assets + "]}");
        // The same selection, S and O, serves every row; the manifest alone decides the outcome.
        // In the first two rows S is not in the manifest.
        folder.writeIndex(Dictionary{{"SystemDefault", config("Desktop", {choice("S"), choice("O")})}});
        EXPECT_EQ(folder.consistency()["manifestMarivoltAssetNotSelected"], c.notSelected);
    }
}

TEST(DiagnosticsConsistencyTest, MissingMediaNeedsAFileThatIsNotThere) {
    struct Case {
        const char* name;
        const char* summary;
        bool missing;
    };
    // Media is missing when the preview or the video has a file record whose exists is the boolean
    // false. A remote URL has no file record, an asset absent from the manifest has no URLs, and
    // the number 0 is not taken for false, so none of these count.
    const std::vector<Case> cases{
        {"video gone", R"({"videoURL": {"file": {"exists": false}}})", true},
        {"preview gone",
         R"({"previewImage": {"file": {"exists": false}}, "videoURL": {"file": {"exists": true}}})", true},
        {"both there",
         R"({"previewImage": {"file": {"exists": true}}, "videoURL": {"file": {"exists": true}}})", false},
        {"remote", R"({"videoURL": {"raw": "https://x", "isValidURL": true, "isFileURL": false}})", false},
        {"exists not a boolean", R"({"videoURL": {"file": {"exists": 0}}})", false},
        {"absent from the manifest", R"({"id": "X", "existsInManifest": false})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WallpaperDiagnosticsCollector::hasMissingMedia(platform::foundation::parseJson(c.summary)),
                  c.missing);
    }
}
