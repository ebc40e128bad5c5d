// Hero items built from catalog entries with and without their wallpaper records: the preview
// asset chosen, the keyword line, the details text, and the two keys derived from them.

#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "MarivoltKit/Records/CKModel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace marivolt {
namespace {

using platform::cloud::RecordID;
using platform::cloud::Reference;
using Kind = DiscoverHeroPreviewAsset::Kind;

// A catalog entry whose id, thumbnail and title are fixed, because the tests below compare them
// literally. The two optional texts are what the cases vary; left out, they are absent and not
// empty.
MarivoltCatalogItem entry(std::optional<std::string> previewId = std::nullopt,
                          std::optional<std::string> description = std::nullopt) {
    MarivoltCatalogItem item;
    item.marivoltId = "abc";
    item.thumbnailId = "t1";
    item.title = "Harbour Lights";
    item.version = 3;
    item.previewId = std::move(previewId);
    item.editorialDescription = std::move(description);
    return item;
}

// A wallpaper record with the same id as the entry. `edit` sets the fields a case is about.
MarivoltRecord record(const std::function<void(MarivoltRecord&)>& edit) {
    auto made = CKModel::make<MarivoltRecord>("abc");
    edit(made);
    return made;
}

// The preview is chosen in order: a large reference with a non-empty name, then a non-empty
// preview id, then none. For the details an own description with visible text wins and is trimmed.
// A blank one leads to the record's details as they stand, while an absent one leads to the
// record's editorial description, trimmed. The keyword line takes up to three keywords,
// capitalises each word and lowers the rest, so `NIGHT` becomes `Night`.
TEST(DiscoverHeroItem, PreviewAssetTagsAndDetails) {
    struct Case {
        const char* name;
        MarivoltCatalogItem item;
        std::optional<MarivoltRecord> record;
        std::optional<DiscoverHeroPreviewAsset> asset;
        std::string tags;
        std::string details;
    };
    const std::vector<Case> cases = {
        {"no record: empty tags, trimmed own description, a standard preview",
         entry("p9", "  \n Calm waters\n "), std::nullopt, DiscoverHeroPreviewAsset::standard("p9"), "",
         "Calm waters"},
        {"no record and no description", entry("p9"), std::nullopt, DiscoverHeroPreviewAsset::standard("p9"), "",
         ""},
        {"a large preview wins over the preview id", entry("p9"),
         record([](MarivoltRecord& r) { r.setLargePreview(Reference(RecordID("big7"))); }),
         DiscoverHeroPreviewAsset::large("big7"), "", ""},
        {"an empty large reference falls back to the preview id", entry("p9"),
         record([](MarivoltRecord& r) { r.setLargePreview(Reference(RecordID(""))); }),
         DiscoverHeroPreviewAsset::standard("p9"), "", ""},
        {"empty reference and empty preview id: none", entry(""),
         record([](MarivoltRecord& r) { r.setLargePreview(Reference(RecordID(""))); }), std::nullopt, "", ""},
        {"four keywords keep the first three, capitalised", entry(),
         record([](MarivoltRecord& r) { r.setKeywords({"neon city", "rain", "NIGHT", "tokyo"}); }), std::nullopt,
         "Neon City \u00B7 Rain \u00B7 Night", ""},
        {"one keyword", entry(), record([](MarivoltRecord& r) { r.setKeywords({"aurora"}); }), std::nullopt,
         "Aurora", ""},
        {"a blank own description gives the record's details, untrimmed", entry(std::nullopt, " \n\t "),
         record([](MarivoltRecord& r) {
             // Both texts are set, and differently, so the result shows which of them was taken.
             r.setEditorialDescription("Record editorial");
             r.setDetails(" Record details ");
         }),
         std::nullopt, "", " Record details "},
        {"without an own description the record's editorial one", entry(),
         record([](MarivoltRecord& r) {
             r.setEditorialDescription(" Record editorial ");
             r.setDetails("Record details");
         }),
         std::nullopt, "", "Record editorial"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscoverHeroItem item(c.item, c.record);
        EXPECT_EQ(item.id, "abc");
        EXPECT_EQ(item.title, "Harbour Lights");
        EXPECT_EQ(item.thumbnailId, "t1");
        // The entry is kept unchanged: in the first case the item's details are trimmed, but the
        // description inside `catalogItem` still has its spaces and line breaks.
        EXPECT_EQ(item.catalogItem, c.item);
        EXPECT_EQ(item.previewAsset, c.asset);
        EXPECT_EQ(item.tags, c.tags);
        EXPECT_EQ(item.details, c.details);
    }
}

TEST(DiscoverHeroItem, AssetIDsAndMediaSignatures) {
    const DiscoverHeroItem standard(entry("p9"), std::nullopt);
    EXPECT_EQ(standard.previewAsset->assetID(), "standard:p9");
    // Entry id, thumbnail id and asset id joined with bars, so a change of the preview alone
    // changes the signature, as `large:big7` does below.
    EXPECT_EQ(standard.mediaSignature(), "abc|t1|standard:p9");

    const DiscoverHeroItem large(entry("p9"), record([](MarivoltRecord& r) {
                                     r.setLargePreview(Reference(RecordID("big7")));
                                 }));
    EXPECT_EQ(large.previewAsset->assetID(), "large:big7");
    EXPECT_EQ(large.mediaSignature(), "abc|t1|large:big7");

    const DiscoverHeroItem none(entry(), std::nullopt);
    // Without an asset the last bar stays and the field after it is empty.
    EXPECT_EQ(none.mediaSignature(), "abc|t1|");

    // The same record name as a large and a standard preview: two different assets.
    const auto a = DiscoverHeroPreviewAsset::large("same");
    const auto b = DiscoverHeroPreviewAsset::standard("same");
    EXPECT_NE(a, b);
    EXPECT_NE(a.assetID(), b.assetID());
    // Three insertions, two of them equal, must leave two entries. That needs the hash to agree
    // with equality, and both to take the kind into account as well as the name.
    const std::unordered_set<DiscoverHeroPreviewAsset> set{a, b, DiscoverHeroPreviewAsset::large("same")};
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace marivolt
