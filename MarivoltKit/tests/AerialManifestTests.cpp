// The aerial manifest model's JSON round trips, read back by Python's json as an outside reader.
#include "MarivoltKit/Aerials/AerialManifest.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace marivolt;
using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

// Gives one valid asset with all twelve required keys. `extra` is pasted in before the closing
// brace, so it must start with a comma. It may repeat a key already present: with `,
// "preferredOrder": "3"` the text holds that key twice, and the failure cases below count on the
// parser letting the later value win.
std::string assetJSON(const std::string& extra = "") {
    return R"({"localizedNameKey": "N", "shotID": "S", "showInTopLevel": true, "preferredOrder": 3,
        "pointsOfInterest": {"0": "P"}, "previewImage": "https://x/p.jpg", "accessibilityLabel": "A",
        "id": "ID-1", "includeInShuffle": false, "subcategories": ["SUB"], "categories": ["CAT"],
        "url-4K-SDR-240FPS": "file:///v.mov")" +
           extra + "}";
}

// `assets` and `categories` are the comma-separated elements without their brackets, so an empty
// string gives an empty array. `extra` lands beside the top-level keys and needs its own leading
// comma.
Json manifestJSON(const std::string& assets, const std::string& categories, const std::string& extra = "") {
    return platform::foundation::parseJson(
        R"({"localizationVersion": "L", "initialAssetCount": 1, "version": 2,
        "assets": [)" +
        assets + R"(], "categories": [)" + categories + "]" + extra + "}");
}

// Python's reading of the written text, as compact JSON with sorted keys.
std::string pythonRead(const std::string& text) {
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c",
                     "import json,sys; print(json.dumps(json.loads(sys.stdin.read()), sort_keys=True))"};
    // The text goes in on standard input, which avoids quoting it for a command line. The check
    // below is an EXPECT because ASSERT cannot be used in a function that returns a value; after a
    // failure the output is still returned.
    auto result = platform::foundation::Process::run(run, text);
    EXPECT_EQ(result.termination.status, 0) << result.error;
    return result.output;
}

} // namespace

TEST(AerialManifestTest, RoundTripsKeepExactlyTheModelsKeys) {
    // The input mixes what must survive with what must vanish: a null optional, a key unknown to
    // the asset and another at the top level. The variant holds every JSON kind, nested and empty
    // values included.
    const Json input = manifestJSON(
        assetJSON(R"(, "group": null, "previewImage-900x580": "https://x/s.jpg", "unknown": 1,
                  "variant": {"a": 1, "b": 1.5, "c": [true, null, "s"], "d": {}, "e": 2.0, "f": 1e3})"),
        R"({"id": "C1"}, {"id": "C2", "subcategories": [{"id": "S1", "combineVariants": false}, {"id": "S2"}]})",
        R"(, "extraTopLevel": true)");
    const AerialManifest manifest = AerialManifest::fromJSON(input);
    // Fatal, since the next line indexes the array.
    ASSERT_EQ(manifest.assets.size(), 1u);
    const AerialAsset& asset = manifest.assets[0];
    EXPECT_EQ(asset.group, std::nullopt);
    EXPECT_EQ(asset.previewImage900x580, std::optional<std::string>("https://x/s.jpg"));
    EXPECT_EQ(asset.url4KSDR240FPS, "file:///v.mov");
    ASSERT_TRUE(asset.variant);
    // The kind follows how the number is spelled, not its value: 1 is an integer, while 2.0 and
    // 1e3 are whole numbers yet stay doubles.
    EXPECT_EQ(asset.variant->at("a").kind(), AerialJSONValue::Kind::integer);
    EXPECT_EQ(asset.variant->at("b").kind(), AerialJSONValue::Kind::double_);
    EXPECT_EQ(asset.variant->at("e").kind(), AerialJSONValue::Kind::double_);
    EXPECT_EQ(asset.variant->at("f").kind(), AerialJSONValue::Kind::double_);
    // C1 gave only its id, so the order falls back to 0, the texts to empty and the subcategories
    // to none.
    EXPECT_EQ(manifest.categories[0], (AerialCategory{"C1", 0, "", "", "", "", {}}));
    // An explicit false must stay distinct from an absent key.
    EXPECT_EQ(manifest.categories[1].subcategories[0].combineVariants, std::optional<bool>(false));
    EXPECT_EQ(manifest.categories[1].subcategories[1].combineVariants, std::nullopt);

    const std::string written = platform::foundation::writeJson(manifest.toJSON());
    // Equality through the model's own reader would miss a key misnamed alike in reading and
    // writing; the outside reading below catches that.
    EXPECT_EQ(AerialManifest::fromJSON(platform::foundation::parseJson(written)), manifest);
    // Checked only here, so the model's own checks above run even without Python.
    if (::access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "needs /usr/bin/python3";
    const Json python = platform::foundation::parseJson(pythonRead(written));
    EXPECT_FALSE(python.contains("extraTopLevel"));
    const Json& a = python["assets"][0];
    EXPECT_EQ(a.size(), 14u); // twelve required keys, the preview and the variant
    EXPECT_FALSE(a.contains("group"));
    EXPECT_FALSE(a.contains("unknown"));
    EXPECT_EQ(a["url-4K-SDR-240FPS"], "file:///v.mov");
    EXPECT_EQ(a["previewImage-900x580"], "https://x/s.jpg");
    // Both sides are reparsed into the plain nlohmann type to compare like with like. That
    // comparison treats 1 and 1.0 as equal, which is why the number types are checked separately
    // below.
    EXPECT_EQ(nlohmann::json::parse(a["variant"].dump()),
              nlohmann::json::parse(
                  R"({"a": 1, "b": 1.5, "c": [true, null, "s"], "d": {}, "e": 2.0, "f": 1000.0})"));
    EXPECT_TRUE(a["variant"]["a"].is_number_integer());
    EXPECT_TRUE(a["variant"]["b"].is_number_float());
    const Json& c1 = python["categories"][0];
    // One key in, seven out: defaults are written explicitly, unlike unset optionals, which are
    // left out.
    EXPECT_EQ(
        nlohmann::json::parse(c1.dump()),
        nlohmann::json::parse(R"({"id": "C1", "preferredOrder": 0, "previewImage": "", "localizedNameKey": "",
        "representativeAssetID": "", "localizedDescriptionKey": "", "subcategories": []})"));
    EXPECT_EQ(python["categories"][1]["subcategories"][0]["combineVariants"], false);
    EXPECT_FALSE(python["categories"][1]["subcategories"][1].contains("combineVariants"));
}

TEST(AerialManifestTest, AMissingKeyOrAWrongTypeFailsTheWholeManifest) {
    struct Case {
        const char* name;
        Json manifest;
    };
    // Eleven of the twelve required keys, all with valid types, so only the absent shotID can
    // cause the failure.
    const std::string noShot = R"({"localizedNameKey": "N", "showInTopLevel": true, "preferredOrder": 3,
        "pointsOfInterest": {}, "previewImage": "", "accessibilityLabel": "", "id": "X", "includeInShuffle": false,
        "subcategories": [], "categories": [], "url-4K-SDR-240FPS": ""})";
    // Each entry departs from a readable manifest in one respect, so a throw can be put down to
    // that defect.
    const std::vector<Case> cases{
        {"asset without shotID", manifestJSON(noShot, "")},
        {"category without id", manifestJSON(assetJSON(), R"({"preferredOrder": 1})")},
        {"subcategory without id", manifestJSON(assetJSON(), R"({"id": "C", "subcategories": [{}]})")},
        {"order as text", manifestJSON(assetJSON(R"(, "preferredOrder": "3")"), "")},
        {"a real where an integer belongs", manifestJSON(assetJSON(R"(, "preferredOrder": 3.5)"), "")},
        {"group of another type", manifestJSON(assetJSON(R"(, "group": 4)"), "")},
        {"points of interest not text", manifestJSON(assetJSON(R"(, "pointsOfInterest": {"0": 1})"), "")},
        {"variant not an object", manifestJSON(assetJSON(R"(, "variant": [1])"), "")},
        {"no version",
         platform::foundation::parseJson(
             R"({"localizationVersion": "L", "initialAssetCount": 1, "assets": [], "categories": []})")},
        {"root is an array", Json::array()},
    };
    for (const auto& c : cases)
        EXPECT_THROW(AerialManifest::fromJSON(c.manifest), JsonError) << c.name;
    // A category without its name key is fine.
    EXPECT_NO_THROW(
        AerialManifest::fromJSON(manifestJSON(assetJSON(), R"({"id": "C", "localizedNameKey": null})")));
}

TEST(AerialManifestTest, CustomDefinitionsCompareAllFiveFields) {
    const auto video = *platform::foundation::URL::parse("file:///v/a.mov");
    const auto thumb = *platform::foundation::URL::parse("file:///v/a.png");
    const CustomAerialDefinition a{"T", video, thumb, "M", "SCREEN-1"};
    CustomAerialDefinition b = a;
    // The copy differs in the screen alone, so the inequality shows that this field takes part in
    // the comparison.
    b.screenID = "SCREEN-2";
    EXPECT_NE(a, b);
    EXPECT_EQ(CustomAerialDefinition::fromJSON(a.toJSON()), a);
    EXPECT_EQ(a.toJSON()["videoURL"], "file:///v/a.mov");
    Json missing = a.toJSON();
    // An absent screenID is an error on reading, not an empty default.
    missing.erase("screenID");
    EXPECT_THROW(CustomAerialDefinition::fromJSON(missing), JsonError);
    // STREQ compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(AerialConstants::customCategoryID, "FE000000-0000-4000-8000-000000000001");
    EXPECT_STREQ(AerialConstants::customSubcategoryID, "FE000000-0000-4000-8000-000000000002");
}
