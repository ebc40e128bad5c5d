// The wallpaper record of a Discover feed item, held in memory only.
#include "MarivoltKit/Records/MarivoltRecord.hpp"

namespace marivolt {

namespace {

// Builds the target's ID from its name alone, with no zone given.
Reference referenceTo(const std::string& recordName) {
    return Reference(RecordID(recordName), platform::cloud::ReferenceAction::none);
}

// Carries absence through: missing media gives no reference, and the optional setter then leaves
// the key without a value.
std::optional<Reference> referenceTo(const std::optional<DiscoverCatalogV3::MediaRef>& media) {
    if (!media)
        return std::nullopt;
    return referenceTo(media->id);
}

} // namespace

MarivoltRecord MarivoltRecord::fromCatalogV3Item(const DiscoverCatalogV3::Item& item) {
    // The item's id becomes the record name, so two conversions of one item name the same record.
    MarivoltRecord record = CKModel::make<MarivoltRecord>(item.id);
    // Each write stores its value as given, defaults included; an absent value stores nothing.
    record.setVersion(item.version);
    record.setTitle(item.title);
    record.setDetails(item.details);
    // Skipped when empty so that the optional field reads as absent, not as an empty string;
    // details above is written even when empty.
    if (!item.description.empty())
        record.setEditorialDescription(item.description);
    record.setCategoryIdentifier(item.category);
    record.setTags(item.tags);
    record.setKeywords(item.keywords);
    record.setColors(item.colors);
    record.setWidth(item.width);
    record.setHeight(item.height);
    record.setDuration(item.duration);
    record.setFileSize(item.fileSize);
    record.setBitrate(item.bitrate);
    record.setType(item.type);
    record.setContentRating(item.contentRating);
    record.setResolutionTier(item.resolutionTier);
    record.setAspectRatio(item.aspectRatio);
    record.setMotionLevel(item.motionLevel);
    record.setQualityScore(item.qualityScore);
    record.setAppVersion(item.appVersion);
    record.setChecksum(item.checksum);
    record.setSourceChecksum(item.sourceChecksum);
    record.setThumbnailTimestamp(item.thumbnailTimestamp);
    if (item.link) {
        record.setLinkURL(item.link->url);
        record.setLinkTitle(item.link->title);
    }
    // An empty id counts as no author, since a reference built from it would name no record.
    if (item.authorId && !item.authorId->empty())
        record.setAuthor(referenceTo(*item.authorId));
    // The thumbnail and the video are plain members of the item, so they use the string overload;
    // the three other media may be absent and use the optional one.
    record.setThumbnail(referenceTo(item.media.thumbnail.id));
    record.setLargeThumbnail(referenceTo(item.media.largeThumbnail));
    record.setPreview(referenceTo(item.media.preview));
    record.setLargePreview(referenceTo(item.media.largePreview));
    record.setAsset(referenceTo(item.media.video.id));
    // The submission, popularityScore, runtimeABI and interactions fields are not written here, so
    // the new record holds nothing for them.
    return record;
}

} // namespace marivolt
