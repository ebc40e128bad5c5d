/*
 * Keeps a stored wallpaper identifiable and fills it from one of two sources, a catalog record or
 * an editor draft. An identifier is supplied on insertion, on validation before a save, or on the
 * first call of id(), whichever first finds none. The two update methods overwrite the identifier
 * with that of their source, so it should be read after them.
 */
#include "Marivolt/Library/Marivolt.hpp"

#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/foundation/UUID.hpp"

namespace marivolt {

namespace {

std::string newIdentifier() {
    return platform::foundation::UUID().uuidString();
}

} // namespace

// Not a plain getter: a missing identifier is generated and stored in the entity, so later calls
// return the same one.
std::string Marivolt::id() {
    if (auto present = identifier())
        return *present;
    auto generated = newIdentifier();
    setIdentifier(generated);
    return generated;
}

MarivoltType Marivolt::marivoltType() {
    auto raw = type();
    // An entity without a type, or with an empty one, counts as a video.
    if (!raw || raw->empty())
        return MarivoltType::video();
    return MarivoltType::fromRawValue(*raw);
}

void Marivolt::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    if (!identifier())
        setIdentifier(newIdentifier());
    if (!insertedAt())
        setInsertedAt(platform::foundation::Date::now());
}

// Catches an entity whose identifier was cleared after awakeFromInsert had set it.
void Marivolt::validateForInsert() {
    ManagedObject::validateForInsert();
    if (!identifier())
        setIdentifier(newIdentifier());
}

void Marivolt::validateForUpdate() {
    ManagedObject::validateForUpdate();
    if (!identifier())
        setIdentifier(newIdentifier());
}

void Marivolt::update(const MarivoltRecord& record) {
    const auto& name = record.recordID().recordName;
    setRecordID(name);
    // Record name and identifier are kept equal, so a later install of the same record finds this
    // entity by its identifier and updates it.
    setIdentifier(name);
    setAppVersion(record.appVersion());
    setVersion(record.version());
    setCategoryIdentifier(record.categoryIdentifier());
    setBitrate(record.bitrate());
    setChecksum(record.checksum());
    setDetails(record.details());
    setDuration(record.duration());
    setFileSize(record.fileSize());
    setSourceChecksum(record.sourceChecksum());
    // Joined with "," and no spaces; an empty list gives "".
    std::string joined;
    auto tags = record.tags();
    // The comma goes before each tag but the first: "sea" and "night" give "sea,night".
    for (std::size_t i = 0; i < tags.size(); ++i)
        joined += (i ? "," : "") + tags[i];
    setTags(joined);
    setTitle(record.title());
    setType(record.type());
    setWidth(record.width());
    setHeight(record.height());
    setThumbnailTimestamp(record.thumbnailTimestamp());
    setLinkURL(record.linkURL());
    setLinkTitle(record.linkTitle());
    setCreatedAt(record.creationDate());
    setModifiedAt(record.modificationDate());
    auto submission = record.submission();
    // A record without a submission clears an ID left from an earlier update.
    setSubmissionID(submission ? std::optional<std::string>(submission->recordID.recordName) : std::nullopt);
}

void Marivolt::update(const MarivoltDraft& draft, const AnyAsset& asset,
                      const MarivoltDraft::Thumbnail& thumbnail) {
    setCategoryIdentifier(draft.category ? std::optional<std::string>(draft.category->rawValue())
                                         : std::nullopt);
    // A new draft has no identifier, so this clears the one given on insertion, and the next id()
    // generates another. File names must therefore be derived after this call.
    setIdentifier(draft.identifier);
    setTitle(draft.title);
    setDetails(draft.details);
    setTags(draft.tags);
    setLinkTitle(draft.linkTitle);
    setLinkURL(draft.linkURL);
    // For an asset that is not a video, these fields and the type keep their previous values.
    if (auto video = asset.cast<VideoAsset>()) {
        setBitrate(video->info().bitrate);
        setSourceChecksum(video->sourceChecksum());
        setWidth(video->info().width);
        setHeight(video->info().height);
        setDuration(video->info().duration);
        setFileSize(video->info().fileSize);
        setType(std::string("video"));
    }
    setChecksum(asset.checksum());
    setThumbnailTimestamp(thumbnail.timestamp);
    setAppVersion(std::string("3"));
}

} // namespace marivolt
