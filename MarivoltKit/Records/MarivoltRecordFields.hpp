/*
 * Declares a typed getter and setter for each field of the wallpaper record, over the shared
 * record that CKModel wraps. The accessors come from two macros, one for fields with a default and
 * one for fields that may be absent. The same fields are listed a second time as data in fields(),
 * which generic code reads in place of the accessors. MarivoltRecord derives from this class, and
 * its feed-item maker fills a new record through these setters.
 */
#pragma once

#include "MarivoltKit/Records/CKModel.hpp"

namespace marivolt {

// The fields of the wallpaper record, in declaration order (the wrapper adds its makers and
// derived values in MarivoltRecord.hpp).
class MarivoltRecordFields : public CKModel {
public:
    // Takes any record without looking at its type; the check of the type is left to the makers in
    // MarivoltRecord.
    explicit MarivoltRecordFields(RecordPtr record) : CKModel(std::move(record)) {}

    // The macro arguments are the type, the getter, the setter, the stored key and, for the VALUE
    // form, the default. The key is what ties the accessor to saved records, so changing one makes
    // existing values unreachable, while the getter may be renamed freely together with its row in
    // fields(). An OPTIONAL field lets callers tell "not set" from zero or empty: qualityScore can
    // be absent, whereas popularityScore has 0 as its default. Note that version defaults to 1,
    // unlike the other integers here, which default to 0.
    MARIVOLT_RECORD_VALUE(std::string, appVersion, setAppVersion, "appVersion", "")
    MARIVOLT_RECORD_VALUE(std::int64_t, version, setVersion, "version", 1)
    MARIVOLT_RECORD_OPTIONAL(Reference, asset, setAsset, "asset")
    MARIVOLT_RECORD_OPTIONAL(Reference, author, setAuthor, "author")
    MARIVOLT_RECORD_VALUE(std::int64_t, bitrate, setBitrate, "bitrate", 0)
    MARIVOLT_RECORD_OPTIONAL(std::string, categoryIdentifier, setCategoryIdentifier, "categoryIdentifier")
    MARIVOLT_RECORD_VALUE(std::string, checksum, setChecksum, "checksum", "")
    MARIVOLT_RECORD_VALUE(std::string, contentRating, setContentRating, "contentRating", "")
    MARIVOLT_RECORD_VALUE(std::string, details, setDetails, "details", "")
    MARIVOLT_RECORD_OPTIONAL(std::string, editorialDescription, setEditorialDescription, "description")
    MARIVOLT_RECORD_VALUE(double, duration, setDuration, "duration", 0.0)
    MARIVOLT_RECORD_VALUE(std::int64_t, fileSize, setFileSize, "fileSize", 0)
    MARIVOLT_RECORD_VALUE(std::int64_t, height, setHeight, "height", 0)
    MARIVOLT_RECORD_VALUE(std::string, sourceChecksum, setSourceChecksum, "sourceChecksum", "")
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, tags, setTags, "tags", {})
    MARIVOLT_RECORD_OPTIONAL(Reference, thumbnail, setThumbnail, "thumbnail")
    MARIVOLT_RECORD_OPTIONAL(Reference, largeThumbnail, setLargeThumbnail, "largeThumbnail")
    MARIVOLT_RECORD_OPTIONAL(Reference, preview, setPreview, "preview")
    MARIVOLT_RECORD_OPTIONAL(Reference, largePreview, setLargePreview, "largePreview")
    MARIVOLT_RECORD_OPTIONAL(std::string, title, setTitle, "title")
    MARIVOLT_RECORD_VALUE(std::string, type, setType, "type", "")
    MARIVOLT_RECORD_VALUE(std::int64_t, width, setWidth, "width", 0)
    MARIVOLT_RECORD_VALUE(double, thumbnailTimestamp, setThumbnailTimestamp, "thumbnailTimestamp", 0.0)
    MARIVOLT_RECORD_OPTIONAL(Reference, submission, setSubmission, "submission")
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, colors, setColors, "colors", {})
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, keywords, setKeywords, "keywords", {})
    MARIVOLT_RECORD_OPTIONAL(std::string, linkURL, setLinkURL, "linkURL")
    MARIVOLT_RECORD_OPTIONAL(std::string, linkTitle, setLinkTitle, "linkTitle")
    MARIVOLT_RECORD_VALUE(std::int64_t, popularityScore, setPopularityScore, "popularityScore", 0)
    MARIVOLT_RECORD_OPTIONAL(std::string, resolutionTier, setResolutionTier, "resolutionTier")
    MARIVOLT_RECORD_OPTIONAL(double, aspectRatio, setAspectRatio, "aspectRatio")
    MARIVOLT_RECORD_OPTIONAL(std::string, motionLevel, setMotionLevel, "motionLevel")
    MARIVOLT_RECORD_OPTIONAL(std::int64_t, qualityScore, setQualityScore, "qualityScore")
    MARIVOLT_RECORD_VALUE(std::int64_t, runtimeABI, setRuntimeABI, "runtimeABI", 0)
    MARIVOLT_RECORD_VALUE(std::vector<std::string>, interactions, setInteractions, "interactions", {})

    // The declared fields in declaration order.
    static const std::vector<RecordFieldInfo>& fields();
    // Labels follow the order of fields(), so reordering that table reorders them as well.
    std::vector<std::string> fieldLabels() const override { return labelsOf(fields()); }
};

} // namespace marivolt
