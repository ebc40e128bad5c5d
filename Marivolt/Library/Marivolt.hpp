#pragma once

#include "Marivolt/Library/EntityAccessors.hpp"
#include "Marivolt/Model/MarivoltType.hpp"
#include "MarivoltKit/Shared/MarivoltDraft.hpp"

namespace marivolt {

class MarivoltRecord;

// One wallpaper of the user's library.
class Marivolt : public platform::store::ManagedObject {
    MARIVOLT_ENTITY_CLASS(Marivolt)

    MARIVOLT_ENTITY_STRING(identifier, setIdentifier, "identifier")
    MARIVOLT_ENTITY_STRING(recordID, setRecordID, "recordID")
    MARIVOLT_ENTITY_STRING(submissionID, setSubmissionID, "submissionID")
    MARIVOLT_ENTITY_STRING(title, setTitle, "title")
    MARIVOLT_ENTITY_STRING(details, setDetails, "details")
    MARIVOLT_ENTITY_STRING(categoryIdentifier, setCategoryIdentifier, "categoryIdentifier")
    MARIVOLT_ENTITY_STRING(type, setType, "type")
    MARIVOLT_ENTITY_STRING(appVersion, setAppVersion, "appVersion")
    MARIVOLT_ENTITY_INT64(version, setVersion, "version")
    MARIVOLT_ENTITY_STRING(checksum, setChecksum, "checksum")
    MARIVOLT_ENTITY_STRING(sourceChecksum, setSourceChecksum, "sourceChecksum")
    MARIVOLT_ENTITY_DOUBLE(duration, setDuration, "duration")
    MARIVOLT_ENTITY_INT64(fileSize, setFileSize, "fileSize")
    MARIVOLT_ENTITY_INT64(bitrate, setBitrate, "bitrate")
    MARIVOLT_ENTITY_INT64(width, setWidth, "width")
    MARIVOLT_ENTITY_INT64(height, setHeight, "height")
    MARIVOLT_ENTITY_DOUBLE(thumbnailTimestamp, setThumbnailTimestamp, "thumbnailTimestamp")
    MARIVOLT_ENTITY_STRING(contentRating, setContentRating, "contentRating")
    MARIVOLT_ENTITY_STRING(keywords, setKeywords, "keywords")
    MARIVOLT_ENTITY_STRING(tags, setTags, "tags")
    MARIVOLT_ENTITY_STRING(linkTitle, setLinkTitle, "linkTitle")
    MARIVOLT_ENTITY_STRING(linkURL, setLinkURL, "linkURL")
    MARIVOLT_ENTITY_DATA(dominantColors, setDominantColors, "dominantColors")
    MARIVOLT_ENTITY_DATE(createdAt, setCreatedAt, "createdAt")
    MARIVOLT_ENTITY_DATE(modifiedAt, setModifiedAt, "modifiedAt")
    MARIVOLT_ENTITY_DATE(insertedAt, setInsertedAt, "insertedAt")

    // The identity for lists: `identifier`, generated (and stored) first when it is absent.
    std::string id();
    // The kind named by `type`: video when absent or empty, else the parsed kind.
    MarivoltType marivoltType();

    // Copies a cloud wallpaper record's facts into the entity.
    void update(const MarivoltRecord& record);
    // Copies an editor draft's facts; the asset's video facts only for a video asset.
    void update(const MarivoltDraft& draft, const AnyAsset& asset, const MarivoltDraft::Thumbnail& thumbnail);

    void awakeFromInsert() override;
    void validateForInsert() override;
    void validateForUpdate() override;
};

} // namespace marivolt
