/*
 * Describes the fields of a submission in one table that is built on the first call and shared by
 * reference from then on.
 */
#include "MarivoltKit/Records/SubmissionRecord.hpp"

namespace marivolt {

const std::vector<RecordFieldInfo>& SubmissionRecord::fields() {
    // The two strings of a row agree throughout this table, but they are separate columns:
    // UserProfileRecord pairs isPublic with the key "public". In the record classes here that
    // declare their accessors next to such a table, true in the third column goes with an optional
    // accessor and false with one that has a fallback value.
    static const std::vector<RecordFieldInfo> declared{
        {"author", "author", true},
        {"title", "title", false},
        {"appVersion", "appVersion", false},
        {"version", "version", false},
        {"asset", "asset", true},
        {"marivolt", "marivolt", true},
        {"categoryIdentifier", "categoryIdentifier", true},
        {"bitrate", "bitrate", false},
        {"checksum", "checksum", false},
        {"contentRating", "contentRating", false},
        {"details", "details", false},
        {"duration", "duration", false},
        {"fileSize", "fileSize", false},
        {"sourceChecksum", "sourceChecksum", false},
        {"status", "status", false},
        {"tags", "tags", false},
        {"thumbnail", "thumbnail", true},
        {"largeThumbnail", "largeThumbnail", true},
        {"preview", "preview", true},
        {"largePreview", "largePreview", true},
        {"type", "type", false},
        {"width", "width", false},
        {"height", "height", false},
        {"thumbnailTimestamp", "thumbnailTimestamp", false},
        {"rejectionReason", "rejectionReason", true},
        {"rejectionMessage", "rejectionMessage", true},
        {"linkURL", "linkURL", true},
        {"linkTitle", "linkTitle", true},
    };
    return declared;
}

} // namespace marivolt
