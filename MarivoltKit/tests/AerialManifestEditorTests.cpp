// The aerial manifest editor and the catalog base decision: summaries, updates that carry every
// unknown key and system field through (read back by Python's json), the resource paths and
// generations, the one-way system comparison, and the decision table.
#include "MarivoltKit/Aerials/AerialError.hpp"
#include "MarivoltKit/Aerials/ModernAerialManifestEditor.hpp"
#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

using namespace marivolt;
using Editor = ModernAerialManifestEditor;
using platform::foundation::Data;
using platform::foundation::Json;

namespace {

// The id of Marivolt's own category. An asset counts as custom when its `categories` contain this
// id, and a category when its id equals it; everything else is treated as the system's.
const std::string custom = "FE000000-0000-4000-8000-000000000001";

// Turns the outcome of an action into text that a table can compare: the reason of an AerialError,
// a fixed text for a parse error, whose wording belongs to the parser, and "" for success. Other
// exceptions pass through and fail the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const AerialError& error) {
        return error.reason();
    } catch (const platform::foundation::JsonError&) {
        return "json error";
    }
    return "";
}

// Evaluates a Python expression over the manifest, which it sees as `m`. A second JSON
// implementation thus judges the output, and not the one that wrote it. sort_keys makes key order
// irrelevant when two manifests are compared, and print() ends the text with the newline that the
// expected strings carry.
std::string pythonRead(const std::string& text, const std::string& expression) {
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", "import json,sys; m=json.loads(sys.stdin.read()); print(json.dumps(" + expression +
                               ", sort_keys=True))"};
    auto result = platform::foundation::Process::run(run, text);
    EXPECT_EQ(result.termination.status, 0) << result.error;
    return result.output;
}

// Lists the custom category, which is how the editor will recognize the asset as replaceable in a
// later update.
AerialAsset customAsset(const std::string& id) {
    AerialAsset asset;
    asset.id = id;
    asset.localizedNameKey = "Mine " + id;
    asset.categories = {custom};
    asset.subcategories = {"FE000000-0000-4000-8000-000000000002"};
    asset.url4KSDR240FPS = "file:///Users/me/Movies/" + id + ".mov";
    return asset;
}

AerialCategory customCategory() {
    AerialCategory category;
    category.id = custom;
    category.localizedNameKey = "Marivolt";
    return category;
}

// Each entry tries one way of losing data. The custom assets OLD1 and OLD2 stand between system
// ones, so removal must keep the order of the rest. "NUM" has a number for categories, one
// category lacks an id, and the custom category appears twice. Unknown keys, a null, 2.5 and 1e3
// have to come through an update with their values unchanged.
const std::string systemManifest = R"({
  "version": 3, "localizationVersion": "L-1", "initialAssetCount": 2, "futureKey": {"nested": [1, 2.5, null]},
  "assets": [
    {"id": "S1", "categories": ["C1"], "url-4K-SDR-240FPS": "https://v/s1.mov", "unknownField": {"x": true}},
    {"id": "OLD1", "categories": [")" +
                                   custom + R"("], "url-4K-SDR-240FPS": "file:///old1.mov"},
    {"id": "S2", "categories": ["C1", "C2"], "pointsOfInterest": {"0": "P"}, "weird": 1e3},
    {"id": "OLD2", "categories": [")" +
                                   custom + R"("]},
    {"id": "NUM", "categories": 7}
  ],
  "categories": [
    {"id": "C1", "localizedNameKey": "Landscapes", "extra": "kept"},
    {"id": ")" + custom + R"("},
    {"localizedNameKey": "no id"},
    {"id": ")" + custom + R"(", "second": true},
    {"id": "C2"}
  ]
})";

} // namespace

TEST(AerialManifestEditorTest, SummariesCountSystemAndCustomEntries) {
    // Holds A twice and M twice, the second M with the custom category in second place, so
    // membership must be looked for in the whole list and not just its first element.
    const std::string manifest =
        R"({"assets": [{"id": "A", "categories": ["C"]}, {"id": "A", "categories": ["C"]},
        {"id": "M", "categories": [")" +
        custom + R"("]}, {"id": "M", "categories": ["X", ")" + custom + R"("]}],
        "categories": [{"id": "C"}, {"id": ")" +
        custom + R"("}]})";
    const auto summary = Editor::summary(manifest, custom);
    // Counts are per entry and id sets per distinct id: four assets in all, two of them custom,
    // yet one id in each set. The category count includes the custom category, while the set of
    // system categories leaves it out.
    EXPECT_EQ(summary.assetCount, 4);
    EXPECT_EQ(summary.categoryCount, 2);
    EXPECT_EQ(summary.marivoltAssetCount, 2);
    EXPECT_EQ(summary.marivoltAssetIDs, (std::set<std::string>{"M"}));
    EXPECT_EQ(summary.systemAssetIDs, (std::set<std::string>{"A"}));
    EXPECT_EQ(summary.systemCategoryIDs, (std::set<std::string>{"C"}));
    EXPECT_TRUE(summary.hasMarivoltCategory);

    struct Case {
        std::string text;
        std::string message;
    };
    // Shows which check answers for which damage. An array as root is parsed and then refused for
    // its type, whereas a bare string as root already fails as a parse error. An asset must be an
    // object with a string id and an array of categories; the three asset rows break one of these
    // each.
    const std::vector<Case> cases = {
        {R"([1, 2])", "Root JSON value is not an object"},
        {R"({"assets": []})", "Missing or invalid categories array"},
        {R"({"assets": {}, "categories": []})", "Missing or invalid assets array"},
        {R"({"assets": [{"id": "A", "categories": 7}], "categories": []})",
         "Asset entry is missing its structural id or categories fields"},
        {R"({"assets": [{"id": 1, "categories": []}], "categories": []})",
         "Asset entry is missing its structural id or categories fields"},
        {R"({"assets": ["A"], "categories": []})",
         "Asset entry is missing its structural id or categories fields"},
        {R"({"assets": [], "categories": [{"name": "C"}]})",
         "Category entry is missing its structural id field"},
        {R"({"assets": [], "categories": [)", "json error"},
        {R"("text")", "json error"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { Editor::summary(c.text, custom); }), c.message) << c.text;
    }
}

TEST(AerialManifestEditorTest, UpdatesReplaceOnlyTheCustomEntries) {
    if (::access("/usr/bin/python3", X_OK) != 0) {
        GTEST_SKIP() << "needs /usr/bin/python3";
    }
    // Starts from a manifest with two custom assets and a doubled custom category, and asks for
    // one of each.
    const Data updated =
        Editor::updatedManifest(systemManifest, {customAsset("NEW")}, customCategory(), custom);
    const std::string text = updated.toString();
    // Pretty-printed, keys in their parsed order, "/" not escaped.
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_NE(text.find("https://v/s1.mov"), std::string::npos);
    // Parsed order differs from alphabetical order here: sorted keys would put "assets" before
    // "futureKey" and "version" last.
    EXPECT_LT(text.find("\"version\""), text.find("\"futureKey\""));
    EXPECT_LT(text.find("\"futureKey\""), text.find("\"assets\""));

    const Json before = platform::foundation::parseJson(systemManifest);
    // Everything but the two arrays, and every system entry, reads back unchanged.
    const std::string rest = "{k: v for k, v in m.items() if k not in ('assets', 'categories')}";
    EXPECT_EQ(pythonRead(text, rest), pythonRead(systemManifest, rest));
    // OLD1 and OLD2 are gone and the new asset stands at the end. NUM stays, as categories that
    // are a number cannot name the custom category.
    EXPECT_EQ(pythonRead(text, "[a.get('id') for a in m['assets']]"), "[\"S1\", \"S2\", \"NUM\", \"NEW\"]\n");
    // The system assets were at positions 0, 2 and 4 and now fill the first three places, with
    // equal contents.
    EXPECT_EQ(pythonRead(text, "m['assets'][:3]"),
              pythonRead(systemManifest, "[m['assets'][0], m['assets'][2], m['assets'][4]]"));
    // The category without an id is kept and reads as null. Both custom entries are removed and a
    // single one is appended.
    EXPECT_EQ(pythonRead(text, "[c.get('id') for c in m['categories']]"),
              "[\"C1\", null, \"C2\", \"" + custom + "\"]\n");
    EXPECT_EQ(pythonRead(text, "m['categories'][:3]"),
              pythonRead(systemManifest, "[m['categories'][0], m['categories'][2], m['categories'][4]]"));
    EXPECT_EQ(pythonRead(text, "m['assets'][3]['url-4K-SDR-240FPS']"),
              "\"file:///Users/me/Movies/NEW.mov\"\n");

    // No assets and no category: every custom entry goes, the system ones stay.
    const std::string cleared = Editor::updatedManifest(text, {}, std::nullopt, custom).toString();
    EXPECT_EQ(pythonRead(cleared, "[a.get('id') for a in m['assets']]"), "[\"S1\", \"S2\", \"NUM\"]\n");
    EXPECT_EQ(pythonRead(cleared, "[c.get('id') for c in m['categories']]"), "[\"C1\", null, \"C2\"]\n");

    // The summary refuses what the update keeps untouched.
    EXPECT_EQ(failureOf([&] { Editor::summary(systemManifest, custom); }),
              "Asset entry is missing its structural id or categories fields");
    EXPECT_EQ(failureOf([&] { Editor::updatedManifest("[]", {}, std::nullopt, custom); }),
              "Root JSON value is not an object");
}

TEST(AerialManifestEditorTest, ResourcePathsAndGenerations) {
    const std::string url =
        "https://host.example/itunes-assets/Aerials26/v4/5a/e1/07/x%20y/resources-26-1-0.tar";
    // The literal is split after \x7f because E and F are hexadecimal digits and would otherwise
    // become part of the escape. The explicit length of 6 (one byte, three letters, two zeros)
    // keeps the zero bytes, at which a plain C string would end.
    std::string bytes = std::string("\x7f"
                                    "ELF\0\0",
                                    6) +
                        url + '\0' + "\xff\xfe junk " + url + "\"" + "https:///resources-1-1-1.tar " +
                        "https://h/a/resources-10-1-3.tar'tail";
    // The URL occurs twice, ended once by a zero byte and once by a quote, and gives one path with
    // %20 decoded to a space. The URL without a host gives none. In the last one the path ends at
    // ".tar", before the quote and the word that follow it.
    EXPECT_EQ(Editor::resourcePaths(bytes),
              (std::set<std::string>{"/itunes-assets/Aerials26/v4/5a/e1/07/x y/resources-26-1-0.tar",
                                     "/a/resources-10-1-3.tar"}));
    EXPECT_TRUE(Editor::resourcePaths("nothing here").empty());

    using Generation = std::optional<std::array<std::int64_t, 3>>;
    // A generation is three numbers taken from the file name, whatever the folder. Leading zeros
    // do not matter, so "01" is 1.
    EXPECT_EQ(Editor::resourceGeneration("/a/resources-10-1-3.tar"), (Generation{{10, 1, 3}}));
    EXPECT_EQ(Editor::resourceGeneration("/a/resources-10-01-3.tar"), (Generation{{10, 1, 3}}));
    EXPECT_EQ(Editor::resourceGeneration("resources-10-1.tar"), std::nullopt);
    EXPECT_EQ(Editor::resourceGeneration("resources-10-1-3-4.tar"), std::nullopt);
    // Pieces between the dashes that are empty or not numbers are passed over: 10, "", 1, x, 3
    // leaves 10, 1, 3. Exactly three numbers must remain, which is why the names with two and with
    // four give nothing.
    EXPECT_EQ(Editor::resourceGeneration("resources-10--1-x-3.tar"), (Generation{{10, 1, 3}}));
    EXPECT_EQ(Editor::resourceGeneration("/a/resources-1-2-3.tar.gz"), std::nullopt);
    // Answers 1, -1 or 0 for newer, older or equal, looking at the generation and not at the
    // folder. When either side is absent or has no readable generation there is no answer at all,
    // which callers must tell apart from 0.
    EXPECT_EQ(Editor::compareResourceGenerations("/resources-10-1-3.tar", "/resources-10-1-2.tar"), 1);
    EXPECT_EQ(Editor::compareResourceGenerations("/resources-10-1-2.tar", "/resources-10-1-3.tar"), -1);
    EXPECT_EQ(Editor::compareResourceGenerations("/resources-9-9-9.tar", "/x/resources-9-9-9.tar"), 0);
    EXPECT_EQ(Editor::compareResourceGenerations("/resources-9-9-9.tar", std::nullopt), std::nullopt);
    EXPECT_EQ(Editor::compareResourceGenerations("/resources-9-9.tar", "/resources-9-9-9.tar"), std::nullopt);
}

namespace {

// The two paths differ in the last number alone, 10-1-3 against 10-1-2, so the rows below that mix
// them depend on the generation and not on the folder.
const std::string advertised = "/itunes-assets/Aerials26/v4/5a/e1/07/u/resources-10-1-3.tar";
const std::string older = "/itunes-assets/Aerials26/v4/5a/e1/07/u/resources-10-1-2.tar";

// The system's side of the comparisons: two assets, two categories and no custom entry.
std::string shipped() {
    return R"({"version": 1, "assets": [
        {"id": "S1", "categories": ["C1"], "url-4K-SDR-240FPS": "https://v/1.mov"},
        {"id": "S2", "categories": ["C1"], "url-4K-SDR-240FPS": "https://v/2.mov"}],
      "categories": [{"id": "C1", "order": 1}, {"id": "C2"}]})";
}

// The shipped catalog plus custom entries and an extra system asset, numbers written differently.
std::string localOf(const std::string& change = "") {
    // Without a change this must count as the same catalog as shipped(), although entries and keys
    // are in another order, 1 is written 1.0, and EXTRA and the custom entries are added. Each
    // change then spoils a single thing.
    std::string text = R"({"version": 1.0, "assets": [
        {"url-4K-SDR-240FPS": "https://v/2.mov", "id": "S2", "categories": ["C1"]},
        {"id": "S1", "categories": ["C1"], "url-4K-SDR-240FPS": "https://v/1.mov"},
        {"id": "EXTRA", "categories": ["C1"]},
        {"id": "M1", "categories": [")" +
                       custom + R"("]}],
      "categories": [{"id": "C2"}, {"order": 1.0, "id": "C1"}, {"id": ")" +
                       custom + R"("}]})";
    if (change == "asset") {
        // Changes the contents of S1 and keeps its id; 15 is the length of the URL that is
        // replaced.
        text.replace(text.find("https://v/1.mov"), 15, "https://v/X.mov");
    } else if (change == "category") {
        // The 14 characters include the comma and the space after the entry, so the array remains
        // valid JSON.
        text.replace(text.find(R"({"id": "C2"}, )"), 14, "");
    } else if (change == "root") {
        // The first "1.0" in the text is the version; the one in the category's order comes later
        // and stays.
        text.replace(text.find("1.0"), 3, "2");
    }
    return text;
}

// Builds a catalog of plain system entries. With `repeat`, the second asset takes the id of the
// first: 120 assets become D0, D0, D2 up to D119, which is 119 distinct ids.
std::string downloadedCatalog(int assets, int categories, bool repeat) {
    Json root = {{"assets", Json::array()}, {"categories", Json::array()}};
    for (int i = 0; i < assets; ++i) {
        root["assets"].push_back(
            {{"id", "D" + std::to_string(repeat && i == 1 ? 0 : i)}, {"categories", {"K0"}}});
    }
    for (int i = 0; i < categories; ++i) {
        root["categories"].push_back({{"id", "K" + std::to_string(i)}});
    }
    return root.dump();
}

} // namespace

TEST(AerialCatalogBaseDecisionTest, TheSystemComparisonRunsOneWay) {
    // The first catalog is the local one and the second the shipped one. The question is whether
    // the local catalog still holds everything shipped, so what it has beyond that is no
    // difference.
    EXPECT_FALSE(Editor::systemCatalogDiffers(localOf(), shipped(), custom, true));
    EXPECT_TRUE(Editor::systemCatalogDiffers(localOf("asset"), shipped(), custom, true));
    // The last argument decides whether changed contents count: the same altered asset is a
    // difference with true and none with false.
    EXPECT_FALSE(Editor::systemCatalogDiffers(localOf("asset"), shipped(), custom, false));
    EXPECT_TRUE(Editor::systemCatalogDiffers(localOf("category"), shipped(), custom, true));
    EXPECT_TRUE(Editor::systemCatalogDiffers(localOf("root"), shipped(), custom, true));
    // The other way round the local catalog's extra asset is missing from the shipped one.
    EXPECT_TRUE(Editor::systemCatalogDiffers(shipped(), localOf(), custom, true));
    // Index errors (shown without the root comparison, which would answer first here).
    EXPECT_EQ(failureOf([] {
                  Editor::systemCatalogDiffers(R"({"assets": [{"categories": []}], "categories": []})",
                                               shipped(), custom, false);
              }),
              "Asset entry is missing a string id");
    // The entry without an id is now in the second catalog, so both sides are checked when they
    // are indexed.
    EXPECT_EQ(failureOf([] {
                  Editor::systemCatalogDiffers(shipped(), R"({"assets": [], "categories": [{"x": 1}]})",
                                               custom, false);
              }),
              "Category entry is missing a string id");
}

// Tries the choice between the local, the bundled and the downloaded catalog row by row, with
// either a decision or a refusal as the outcome.
TEST(AerialCatalogBaseDecisionTest, TheDecisionTable) {
    using Base = Editor::CatalogBase;
    using Decision = Editor::CatalogDecision;
    using Optional = std::optional<std::string>;
    const auto data = [](const std::string& text) { return std::optional<Data>(Data::fromString(text)); };
    const std::string unavailable =
        "Apple's current aerial resource URL is unavailable; waiting for the system catalog to settle";
    const std::string disagree = "Apple's installed aerial extension and resource preference disagree; "
                                 "waiting for the OS update to settle";
    // The message names the advertised path, so the expected text is built from the same constant
    // as the rows.
    const std::string inProgress =
        "Apple's aerial catalog update is still in progress; refusing to label the bundled fallback as " +
        advertised;
    // One row holds the inputs of a decision and its outcome. Rows that expect a refusal have no
    // decision and a message; the others have a decision and an empty message.
    struct Case {
        const char* what;
        // Empty stands for a local catalog that could not be read, in contrast to one that is read
        // but is no manifest, such as "[]".
        std::optional<Data> local;
        // The label stored with the local catalog, naming the resource path it came from.
        Optional installed;
        Optional advertisedSource;
        Optional embedded;
        std::optional<Data> downloaded;
        Optional downloadedSource;
        // Base catalog, the path to label it with, and a flag. In these rows the flag is true when
        // the stored label is absent or names another path, and false when it already matches the
        // advertised one.
        std::optional<Decision> decision;
        std::string message;
    };
    // First come rows where the embedded path equals the advertised one: an unlabelled or
    // differently labelled local catalog gives way to the bundled one, and a correctly labelled
    // one is kept if it holds every shipped entry. Then the paths differ: 10-1-3 advertised over
    // an embedded 10-1-2 keeps a usable labelled catalog, else takes a download from that same
    // path, else refuses. The reverse, an older path advertised, is refused as a disagreement.
    // Blanks and line ends around paths in some rows show that they are trimmed before comparing.
    const std::vector<Case> cases = {
        {"no advertised URL", data(localOf()), advertised, std::nullopt, advertised, std::nullopt,
         std::nullopt, std::nullopt, unavailable},
        {"embedded matches, no label", data(localOf()), std::nullopt, advertised, advertised, std::nullopt,
         std::nullopt, Decision{Base::bundled, advertised, true}, ""},
        {"embedded matches, another label", data(localOf()), older, advertised, " " + advertised + "\n",
         std::nullopt, std::nullopt, Decision{Base::bundled, advertised, true}, ""},
        {"consistent, local holds every shipped entry", data(localOf()), advertised + "\n", "\t" + advertised,
         advertised, std::nullopt, std::nullopt, Decision{Base::local, advertised, false}, ""},
        {"consistent, a shipped asset changed", data(localOf("asset")), advertised, advertised, advertised,
         std::nullopt, std::nullopt, Decision{Base::bundled, advertised, false}, ""},
        {"consistent, a shipped category missing", data(localOf("category")), advertised, advertised,
         advertised, std::nullopt, std::nullopt, Decision{Base::bundled, advertised, false}, ""},
        {"consistent, local unreadable", std::nullopt, advertised, advertised, advertised, std::nullopt,
         std::nullopt, Decision{Base::bundled, advertised, false}, ""},
        {"consistent, local not a manifest", data("[]"), advertised, advertised, advertised, std::nullopt,
         std::nullopt, Decision{Base::bundled, advertised, false}, ""},
        {"advertised newer, labelled, local usable", data(localOf()), advertised, advertised, older,
         std::nullopt, std::nullopt, Decision{Base::local, advertised, false}, ""},
        {"advertised older, labelled, local usable", data(localOf()), older, older, advertised, std::nullopt,
         std::nullopt, std::nullopt, disagree},
        {"no embedded path, labelled, local usable", data(localOf()), advertised, advertised, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, disagree},
        {"advertised newer, no download yet", data(localOf()), std::nullopt, advertised, older, std::nullopt,
         std::nullopt, std::nullopt, inProgress},
        {"download of another path", data(localOf()), std::nullopt, advertised, older,
         data(downloadedCatalog(120, 6, false)), older, std::nullopt, inProgress},
        {"downloaded, no label", std::nullopt, std::nullopt, advertised, older,
         data(downloadedCatalog(120, 6, false)), advertised + " ",
         Decision{Base::downloaded, advertised, true}, ""},
        {"downloaded, labelled, local unusable", data("{}"), advertised, advertised, older,
         data(downloadedCatalog(120, 6, false)), advertised, Decision{Base::downloaded, advertised, false},
         ""},
        {"downloaded with a repeated asset", std::nullopt, std::nullopt, advertised, older,
         data(downloadedCatalog(120, 6, true)), advertised, std::nullopt,
         "Downloaded catalog must contain only Apple's system entries"},
        {"downloaded without categories", std::nullopt, std::nullopt, advertised, older,
         data(downloadedCatalog(3, 0, false)), advertised, std::nullopt,
         "Downloaded catalog must contain only Apple's system entries"},
    };
    for (const auto& c : cases) {
        // Made anew for each row. When the call throws, the assignment does not happen and the
        // decision stays empty, as the refusing rows expect.
        std::optional<Decision> decision;
        const std::string message = failureOf([&] {
            // The shipped catalog is the same in every row; the rows vary the local catalog, the
            // three paths and the download.
            decision = Editor::decideCatalogBase(c.local, Data::fromString(shipped()), c.installed,
                                                 c.advertisedSource, c.embedded, custom, c.downloaded,
                                                 c.downloadedSource);
        });
        EXPECT_EQ(message, c.message) << c.what;
        // Checked along with the message in every row, so a refusal cannot also leave a decision
        // behind, and a decision cannot come with an error.
        EXPECT_EQ(decision, c.decision) << c.what;
    }
}
