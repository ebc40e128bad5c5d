/*
 * Fixes the vocabularies that wallpaper records use: categories, interests, ratings, resolution
 * tiers and formats. Raw identifiers are stored data, so they match exactly and their order is
 * part of the contract, while the texts shown to people go through a localized resource bundle.
 * Tiers and formats are computed from pixel sizes, first directly and then through a wallpaper
 * record, where a stored aspect ratio takes precedence over the one from width and height.
 */
#include "MarivoltKit/Records/ContentRating.hpp"
#include "MarivoltKit/Records/KitResources.hpp"
#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Records/MarivoltInterest.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltKit/Records/MarivoltResolution.hpp"

#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace marivolt;

namespace {

TEST(RecordVocabularyTests, RawIdentifiersMatchExactly) {
    // The identifier carries the dash, so neither the enumerator's spelling nor another letter
    // case is accepted. Unknown text gives an empty optional, not a fallback such as "other".
    EXPECT_EQ(MarivoltInterest::fromRawValue("sci-fi"), MarivoltInterest::scifi);
    EXPECT_FALSE(MarivoltInterest::fromRawValue("scifi"));
    EXPECT_FALSE(MarivoltInterest::fromRawValue("Sci-Fi"));
    EXPECT_EQ(MarivoltCategory::fromRawValue("movies-tv"), MarivoltCategory::moviesTv);
    EXPECT_FALSE(MarivoltCategory::fromRawValue("movies"));
    EXPECT_EQ(MarivoltResolution::fromRawValue("5K+"), MarivoltResolution::fiveKPlus);
    EXPECT_FALSE(MarivoltResolution::fromRawValue("hd"));
    EXPECT_FALSE(ContentRating::fromRawValue("Mild"));
    EXPECT_FALSE(ContentRating::fromRawValue(""));
    // The enumerator ends in an underscore because explicit is a C++ keyword; the stored
    // identifier has none.
    EXPECT_EQ(ContentRating::fromRawValue("explicit"), ContentRating::explicit_);
    EXPECT_EQ(MarivoltCategory(MarivoltCategory::moviesTv).id(), "movies-tv");

    // A generic lambda is used because each vocabulary has its own element type.
    auto raw = [](const auto& cases) {
        std::vector<std::string> out;
        for (const auto& item : cases)
            out.push_back(item.rawValue());
        return out;
    };
    // Comparing vectors also fixes the order, so inserting or moving a case fails here even when
    // the identifiers stay the same. The interests below are a separate list with its own order,
    // though some identifiers occur in both.
    EXPECT_EQ(raw(MarivoltCategory::allCases()),
              (std::vector<std::string>{"abstract", "anime", "gaming", "fantasy", "movies-tv", "music",
                                        "sci-fi", "animals", "landscape", "sports", "technology", "other"}));
    EXPECT_EQ(raw(MarivoltInterest::allCases()),
              (std::vector<std::string>{"cute", "anime", "gaming", "fantasy", "sci-fi", "nature", "abstract",
                                        "technology"}));
    EXPECT_EQ(raw(ContentRating::allCases()), (std::vector<std::string>{"none", "mild", "explicit"}));
    EXPECT_EQ(raw(MarivoltResolution::allCases()), (std::vector<std::string>{"HD", "QHD", "4K", "5K+"}));
    EXPECT_EQ(raw(MarivoltFormat::allCases()), (std::vector<std::string>{"Standard", "Ultrawide"}));
    for (const auto& category : MarivoltCategory::allCases())
        EXPECT_EQ(category.title(), category.displayName()); // English without a translation
    EXPECT_EQ(MarivoltCategory(MarivoltCategory::moviesTv).title(), "Movies & TV");
    EXPECT_EQ(MarivoltInterest(MarivoltInterest::scifi).title(), "Sci-Fi");
}

TEST(RecordVocabularyTests, TextsAreLocalizedThroughTheKitBundleWithEnglishFallback) {
    // The English text itself is the lookup key. Where a language or a single entry has no
    // translation, the key comes back unchanged, which is the English fallback.
    EXPECT_EQ(KitResources::localized("Movies & TV", "de"), "Filme & TV");
    EXPECT_EQ(KitResources::localized("Anime and manga artwork", "de"), "Anime and manga artwork");
    EXPECT_EQ(KitResources::localized("Movies & TV", "fr"), "Movies & TV");
    EXPECT_EQ(MarivoltResolution(MarivoltResolution::hd).displayName(), "1080p and below (1920\u00d71080)");
}

TEST(RecordVocabularyTests, TheKitBundleIsFoundInTheFirstFolderThatHoldsIt) {
    platform::foundation::TemporaryDirectory root("kit-bundle");
    // The lambda lays out the bundle skeleton: a Resources folder and a minimal Info.plist under
    // Contents.
    auto makeBundle = [&](const std::string& folder) {
        auto bundle = root / folder / KitResources::kBundleName / "Contents" / "Resources";
        // Creating the Resources folder also creates Contents above it. This has to come first,
        // because opening a file stream does not create missing folders.
        std::filesystem::create_directories(bundle);
        std::ofstream(root / folder / KitResources::kBundleName / "Contents" / "Info.plist")
            << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>";
    };
    makeBundle("beside-code");
    // The first candidate does not hold the bundle yet, so the search must move on to the second
    // instead of giving up.
    auto found = KitResources::find({root / "main-resources", root / "beside-code", root / "main"});
    ASSERT_TRUE(found);
    EXPECT_EQ(found->bundlePath().parent_path(), root / "beside-code");
    makeBundle("main-resources");
    // Now both folders hold the bundle, and the earlier place in the list decides although that
    // bundle was made later.
    found = KitResources::find({root / "main-resources", root / "beside-code"});
    EXPECT_EQ(found->bundlePath().parent_path(), root / "main-resources");
    EXPECT_FALSE(KitResources::find({root / "nowhere"}));
}

TEST(RecordVocabularyTests, ContentRatingJSONIsTheRawIdentifier) {
    EXPECT_EQ(ContentRating::fromJSON("explicit"), ContentRating::explicit_);
    EXPECT_EQ(ContentRating(ContentRating::mild).toJSON(), "mild");
    // Decoding JSON is stricter than fromRawValue: wrong case raises an error where the other call
    // returns an empty optional. A number fails in the same way.
    EXPECT_THROW(ContentRating::fromJSON("NONE"), platform::foundation::JsonError);
    EXPECT_THROW(ContentRating::fromJSON(1), platform::foundation::JsonError);
}

TEST(RecordVocabularyTests, TiersAndFormatsOfSizes) {
    struct Case {
        std::int64_t width, height;
        std::optional<std::string> tier;
        std::optional<std::string> format;
    };
    // The shorter side decides the tier. 1080 x 1920 is HD because its shorter side is 1080, and
    // 5120 x 2879 stays 4K although it is wider than 3840. 2560 x 1080 has the width of QHD but
    // not the height, so it is HD. The format looks at the ratio: 2200 / 1000 is exactly 2.2 and
    // already counts as ultrawide. A side of 0 gives neither tier nor format.
    const Case cases[] = {
        {1280, 720, "HD", "Standard"},   {1279, 719, std::nullopt, "Standard"},
        {1080, 1920, "HD", "Standard"},  {2560, 1440, "QHD", "Standard"},
        {3840, 2160, "4K", "Standard"},  {5120, 2879, "4K", "Standard"},
        {6016, 3384, "5K+", "Standard"}, {2560, 1080, "HD", "Ultrawide"},
        {2200, 1000, "HD", "Ultrawide"}, {0, 1080, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto tier = MarivoltResolution::fromSize(c.width, c.height);
        auto format = MarivoltFormat::fromSize(c.width, c.height);
        // The results become optional text, so an absent tier can be compared with an absent
        // expectation without being dereferenced.
        EXPECT_EQ(tier ? std::optional(tier->rawValue()) : std::nullopt, c.tier)
            << c.width << "x" << c.height;
        EXPECT_EQ(format ? std::optional(format->rawValue()) : std::nullopt, c.format)
            << c.width << "x" << c.height;
    }
    // A width of 1000 is below 1280, yet the shorter side of 720 is enough for HD. One pixel less
    // than 1440 fails QHD on the next line.
    EXPECT_TRUE(MarivoltResolution(MarivoltResolution::hd).isSatisfied(1000, 720));
    EXPECT_FALSE(MarivoltResolution(MarivoltResolution::qhd).isSatisfied(2560, 1439));
    EXPECT_EQ(MarivoltResolution(MarivoltResolution::fourK).minimumSize(), (PixelSize{3840, 2160}));
    // The ultrawide threshold includes 2.2 itself.
    EXPECT_TRUE(MarivoltFormat::isUltrawide(2.2));
}

TEST(RecordVocabularyTests, WallpaperRecordsDeriveTierFormatAndLabel) {
    struct Case {
        std::optional<std::int64_t> width, height;
        std::optional<double> aspectRatio;
        std::optional<std::string> tier, format;
        std::string label;
    };
    // 3440 / 1440 is about 2.39 and would be ultrawide, but the stored 1.0 makes it Standard
    // without affecting the tier. 640 x 480 is below the lowest tier, so the label falls back to
    // the size. A ratio alone is enough for a format, but not for a tier or a size label.
    const Case cases[] = {
        {3440, 1440, 1.0, "QHD", "Standard", "QHD"}, // the stored ratio wins
        {1920, 1080, 2.5, "HD", "Ultrawide", "HD"},
        {640, 480, std::nullopt, std::nullopt, "Standard", "640\u00d7480"},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Unknown"},
        {std::nullopt, std::nullopt, 3.0, std::nullopt, "Ultrawide", "Unknown"},
    };
    for (const auto& c : cases) {
        auto record = Record::make("Marivolt", RecordID("w"));
        MarivoltRecord wallpaper(record);
        // Width and height are written only when the case has them, so a missing size is tested as
        // an absent key and not as a stored zero.
        if (c.width)
            wallpaper.setWidth(*c.width);
        if (c.height)
            wallpaper.setHeight(*c.height);
        // This setter takes the optional itself, so an empty one leaves no stored ratio.
        wallpaper.setAspectRatio(c.aspectRatio);
        auto tier = wallpaper.resolution();
        auto format = wallpaper.format();
        EXPECT_EQ(tier ? std::optional(tier->rawValue()) : std::nullopt, c.tier) << c.label;
        EXPECT_EQ(format ? std::optional(format->rawValue()) : std::nullopt, c.format) << c.label;
        EXPECT_EQ(wallpaper.resolutionLabel(), c.label);
    }
    auto record = Record::make("Marivolt", RecordID("w"));
    MarivoltRecord wallpaper(record);
    wallpaper.setWidth(2560);
    wallpaper.setHeight(1080);
    // No ratio is stored on this record, so the value of about 2.37 has to come from the two
    // sides.
    EXPECT_DOUBLE_EQ(*wallpaper.computedAspectRatio(), 2560.0 / 1080.0);
}

} // namespace
