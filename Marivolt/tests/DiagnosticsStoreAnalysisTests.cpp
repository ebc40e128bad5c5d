// The diagnostics' reading of the system wallpaper store index, on index files written here in
// both property-list forms (one by Python's plistlib), each summary compared as JSON.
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

// Choices of this provider are the ones whose asset IDs the summary reads. The same configuration
// under kOther contributes a choice and a provider name but no asset ID.
constexpr const char* kAerials = "com.apple.wallpaper.choice.aerials";
constexpr const char* kOther = "com.example.wallpaper.choice.image";

// Configuration is itself a complete binary property list carried as data inside the outer one. It
// stays binary even when the outer index is written as XML, so reading an asset ID takes a second
// decoding step.
PropertyList aerialChoice(const std::string& assetID, const char* provider = kAerials) {
    const Data configuration = platform::foundation::writePropertyList(
        PropertyList(Dictionary{{"assetID", assetID}}), PropertyListFormat::Binary);
    return Dictionary{{"Provider", provider}, {"Configuration", configuration}, {"Files", Array{}}};
}

PropertyList surface(Array choices) {
    return Dictionary{{"Content", Dictionary{{"Choices", std::move(choices)}, {"Shuffle", "$null"}}}};
}

PropertyList configuration(const char* type, Dictionary surfaces) {
    surfaces.emplace("Type", type);
    return surfaces;
}

// Goes through a real file so that reading and decoding are tested together. The temporary
// directory must live until indexSummary has returned, which the local variable ensures.
Json summaryOf(const Dictionary& root, PropertyListFormat format = PropertyListFormat::Binary) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "Index.plist";
    writeText(file, platform::foundation::writePropertyList(PropertyList(root), format).view());
    return WallpaperDiagnosticsCollector::indexSummary(fileURL(file));
}

} // namespace

// Covers three points of failure in turn: the file cannot be opened, the file parses but has the
// wrong root, and the bytes do not parse.
TEST(DiagnosticsIndexSummaryTest, UnreadableIndexesGiveTheFailureForm) {
    TemporaryDirectory dir;
    const Json missing = WallpaperDiagnosticsCollector::indexSummary(fileURL(dir.path() / "Index.plist"));
    EXPECT_EQ(missing["decodeStatus"], "failed");
    // Matches just the system's wording for a missing file, so text around it, such as a path, may
    // change without breaking the test.
    EXPECT_NE(missing["error"].get<std::string>().find("No such file or directory"), std::string::npos);
    // Exactly decodeStatus and error are present: a failure carries no half-filled sections or
    // counts.
    EXPECT_EQ(missing.size(), 2u);

    // This file is valid XML property-list data, so the error must come from the check on the
    // root's kind and not from the parser.
    writeText(
        dir.path() / "array.plist",
        platform::foundation::writePropertyList(PropertyList(Array{1, 2}), PropertyListFormat::XML).view());
    EXPECT_TRUE(sameJson(WallpaperDiagnosticsCollector::indexSummary(fileURL(dir.path() / "array.plist")),
                         R"({"decodeStatus": "failed", "error": "Root plist object is not a dictionary"})"));

    // The text begins with the binary property-list signature, so a reader that judged by the
    // header alone would accept it.
    writeText(dir.path() / "garbage.plist", "bplist00 and then nothing useful");
    const Json garbage = WallpaperDiagnosticsCollector::indexSummary(fileURL(dir.path() / "garbage.plist"));
    EXPECT_EQ(garbage["decodeStatus"], "failed");
    EXPECT_FALSE(garbage["error"].get<std::string>().empty());
}

TEST(DiagnosticsIndexSummaryTest, AnEmptyIndexDescribesWhatIsAbsent) {
    // Missing sections are reported as not present, with zero counts and empty objects, instead of
    // being left out. A key the summary does not use still shows up in topLevelKeys.
    EXPECT_TRUE(sameJson(summaryOf(Dictionary{{"Unrelated", 1}}), R"({
        "decodeStatus": "success", "topLevelKeys": ["Unrelated"],
        "allSpacesAndDisplays": {"present": false}, "systemDefault": {"present": false},
        "displayCount": 0, "displays": {}, "spaceCount": 0, "spaces": {}})"));
}

TEST(DiagnosticsIndexSummaryTest, SurfacesCountChoicesProvidersAndInvalidAerials) {
    // Two different faults for a Configuration: these bytes do not parse at all, while noAssetID
    // parses into a dictionary that lacks the wanted key.
    const Data notAPlist = Data::fromString("not a property list");
    const Data noAssetID = platform::foundation::writePropertyList(PropertyList(Dictionary{{"other", "x"}}),
                                                                   PropertyListFormat::Binary);
    // This and the next two choices each fail at a later step: Configuration is not data, the data
    // does not parse, and the parsed dictionary has no assetID. Together they make the count of 3
    // expected for Idle.
    Dictionary brokenAerial{{"Provider", kAerials}, {"Configuration", "a string, not data"}};
    Dictionary unparsableAerial{{"Provider", kAerials}, {"Configuration", notAPlist}};
    Dictionary missingIDAerial{{"Provider", kAerials}, {"Configuration", noAssetID}};
    // Its Configuration is as unreadable as that of unparsableAerial, but the provider is not the
    // aerial one, so it does not add to the invalid count.
    Dictionary brokenOther{{"Provider", kOther}, {"Configuration", notAPlist}};
    // Without a provider the choice is still counted but adds no name, which is why Idle has 5
    // choices and 4 providers.
    Dictionary noProvider{{"Configuration", notAPlist}};
    const PropertyList config = configuration(
        "individual",
        Dictionary{
            {"Desktop", surface({aerialChoice("A"), aerialChoice("A"), aerialChoice("B", kOther)})},
            {"Idle", surface({brokenAerial, unparsableAerial, missingIDAerial, brokenOther, noProvider})},
            {"Linked", Dictionary{{"Content", Dictionary{{"Choices", Array{aerialChoice("C"), 7}}}}}}});
    // Written as XML so that the nested Configuration data also passes through the text form of
    // the outer list.
    const Json summary = summaryOf(Dictionary{{"AllSpacesAndDisplays", config}}, PropertyListFormat::XML);
    // An assertion rather than an expectation, because a failed summary has no sections for the
    // lookups below.
    ASSERT_EQ(summary["decodeStatus"], "success");
    // The total is Linked 0 + Desktop 3 + Idle 5 = 8. The 7 among Linked's choices voids that
    // whole list, so asset C is lost too, yet the surface stays present. Providers are unique at
    // the top but repeat per surface, once for each choice naming one. Desktop holds A twice and
    // reports it once, and B is ignored because its provider is kOther.
    EXPECT_TRUE(sameJson(summary["allSpacesAndDisplays"], R"({
        "present": true, "type": "individual", "choiceCount": 8,
        "providers": ["com.apple.wallpaper.choice.aerials", "com.example.wallpaper.choice.image"],
        "aerialAssetIDs": ["A"],
        "surfaces": {
          "Linked": {"present": true, "choiceCount": 0, "providers": [], "aerialAssetIDs": [],
                     "invalidAerialConfigurationCount": 0},
          "Desktop": {"present": true, "choiceCount": 3,
                      "providers": ["com.apple.wallpaper.choice.aerials", "com.apple.wallpaper.choice.aerials",
                                    "com.example.wallpaper.choice.image"],
                      "aerialAssetIDs": ["A"], "invalidAerialConfigurationCount": 0},
          "Idle": {"present": true, "choiceCount": 5,
                   "providers": ["com.apple.wallpaper.choice.aerials", "com.apple.wallpaper.choice.aerials",
                                 "com.apple.wallpaper.choice.aerials", "com.example.wallpaper.choice.image"],
                   "aerialAssetIDs": [], "invalidAerialConfigurationCount": 3}}})"));
    // The surfaces keep the order they are visited in.
    std::vector<std::string> keys;
    for (auto it = summary["allSpacesAndDisplays"]["surfaces"].begin();
         it != summary["allSpacesAndDisplays"]["surfaces"].end(); ++it)
        keys.push_back(it.key());
    // Alphabetical order would be Desktop, Idle, Linked, so this fails if the keys get sorted on
    // the way.
    EXPECT_EQ(keys, (std::vector<std::string>{"Linked", "Desktop", "Idle"}));
}

TEST(DiagnosticsIndexSummaryTest, ValuesOfOtherKindsAreNamedAndShown) {
    // Linked holds a number where a dictionary belongs. At surface level that reads as not
    // present, unlike a whole configuration of the wrong kind, which is present with its type and
    // value.
    const PropertyList config = configuration("linked", Dictionary{{"Linked", 3}});
    const Json summary = summaryOf(Dictionary{{"AllSpacesAndDisplays", "text"},
                                              {"SystemDefault", config},
                                              {"Displays", Dictionary{{"D1", 2.5}, {"D2", Array{1, "x"}}}},
                                              {"Spaces", Dictionary{{"S1", "a string"}}}});
    EXPECT_TRUE(
        sameJson(summary["allSpacesAndDisplays"], R"({"present": true, "type": "string", "value": "text"})"));
    EXPECT_EQ(summary["systemDefault"]["type"], "linked");
    EXPECT_EQ(summary["systemDefault"]["surfaces"]["Linked"]["present"], false);
    EXPECT_EQ(summary["systemDefault"]["surfaces"]["Desktop"]["present"], false);
    // The j delimiter is needed because the expected value "(1, x)" contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early. The real is shown as text,
    // not as a JSON number.
    EXPECT_TRUE(sameJson(summary["displays"], R"j({"D1": {"present": true, "type": "real", "value": "2.5"},
                                                   "D2": {"present": true, "type": "array", "value": "(1, x)"}})j"));
    // A space of the wrong kind yields its type alone, without the present and value entries that
    // a display gets.
    EXPECT_TRUE(sameJson(summary["spaces"], R"({"S1": {"type": "string"}})"));
    // Entries count by key, so displays and spaces of the wrong kind are included.
    EXPECT_EQ(summary["displayCount"], 2);
    EXPECT_EQ(summary["spaceCount"], 1);
}

TEST(DiagnosticsIndexSummaryTest, RealsAreShownInTheShortestFormThatReadsBack) {
    struct Case {
        double value;
        const char* text;
    };
    // The cases fix the edges of the format: whole numbers keep ".0", negative zero keeps its
    // sign, and very large or small values switch to an exponent of at least two digits.
    const Case cases[] = {
        {0.1, "0.1"},
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {2.5, "2.5"},
        {1e16, "1e+16"},
        {1e-7, "1e-07"},
        {1.0 / 3, "0.3333333333333333"},
        {123456.789, "123456.789"},
    };
    for (const auto& c : cases) {
        const std::string text = WallpaperDiagnosticsCollector::textualForm(PropertyList(c.value));
        EXPECT_EQ(text, c.text);
        // Reading back proves no digits were lost. It cannot check the sign of zero, since -0.0
        // equals 0.0, so that case rests on the text comparison above.
        EXPECT_EQ(std::stod(text), c.value) << text;
    }
}

TEST(DiagnosticsIndexSummaryTest, SpacesListTheirDisplaysSorted) {
    const PropertyList config =
        configuration("individual", Dictionary{{"Desktop", surface({aerialChoice("Z")})}});
    // The displays are given as b, then a, to show the sorting. Extra is no dictionary and appears
    // just among the space's keys, while the top-level Displays of the wrong kind must not disturb
    // the reading of Spaces.
    const Json summary = summaryOf(Dictionary{
        {"Spaces", Dictionary{{"S", Dictionary{{"Displays", Dictionary{{"b", config}, {"a", config}}},
                                               {"Default", config},
                                               {"Extra", true}}}}},
        {"Displays", "not a dictionary"}});
    // A Displays value that is not a dictionary counts as having no displays.
    EXPECT_EQ(summary["displayCount"], 0);
    EXPECT_TRUE(sameJson(summary["displays"], "{}"));
    const Json& space = summary["spaces"]["S"];
    EXPECT_TRUE(sameJson(space["keys"], R"(["Default", "Displays", "Extra"])"));
    EXPECT_TRUE(sameJson(space["displayIDs"], R"(["a", "b"])"));
    EXPECT_EQ(space["displayCount"], 2);
    EXPECT_EQ(space["default"]["aerialAssetIDs"], Json::array({"Z"}));
    EXPECT_EQ(space["displays"]["a"]["choiceCount"], 1);
}

TEST(DiagnosticsIndexSummaryTest, ReadsAnIndexWrittenByPlistlib) {
    if (!havePython())
        GTEST_SKIP() << "needs /usr/bin/python3 (scripts/setup installs it)";
    TemporaryDirectory dir;
    const auto file = dir.path() / "Index.plist";
    // The script sits at the left margin because Python rejects indented top-level statements.
    // LastSet puts a date beside the surfaces, a kind of value the C++ helpers above do not write.
    runPython(R"(
import datetime, plistlib, sys
aerial = lambda a: {"Provider": "com.apple.wallpaper.choice.aerials",
                    "Configuration": plistlib.dumps({"assetID": a}, fmt=plistlib.FMT_BINARY), "Files": []}
config = {"Type": "individual", "Desktop": {"Content": {"Choices": [aerial("Q"), aerial("P")], "Shuffle": "$null"},
          "LastSet": datetime.datetime(2026, 1, 2, 3, 4, 5)}}
root = {"AllSpacesAndDisplays": config, "Displays": {"7": config}, "Spaces": {"": {"Default": config}}}
open(sys.argv[1], "wb").write(plistlib.dumps(root, fmt=plistlib.FMT_BINARY))
)",
              {file.string()});
    const Json summary = WallpaperDiagnosticsCollector::indexSummary(fileURL(file));
    ASSERT_EQ(summary["decodeStatus"], "success") << summary.dump();
    EXPECT_TRUE(sameJson(summary["topLevelKeys"], R"(["AllSpacesAndDisplays", "Displays", "Spaces"])"));
    // Asset IDs come out sorted although the script lists Q before P. The providers below are not
    // merged: two choices give the same name twice.
    EXPECT_TRUE(sameJson(summary["displays"]["7"]["aerialAssetIDs"], R"(["P", "Q"])"));
    EXPECT_TRUE(sameJson(summary["displays"]["7"]["surfaces"]["Desktop"]["providers"],
                         R"(["com.apple.wallpaper.choice.aerials", "com.apple.wallpaper.choice.aerials"])"));
    EXPECT_EQ(summary["spaces"][""]["default"]["choiceCount"], 2);
}
