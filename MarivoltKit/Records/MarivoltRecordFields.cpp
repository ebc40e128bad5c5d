/*
 * Builds the one shared list that describes the wallpaper record's fields as data, so that code
 * can walk them without calling each accessor. MarivoltRecordFields::fieldLabels() takes its
 * labels from it, and RecordSchema keeps a pointer to it.
 */
#include "MarivoltKit/Records/MarivoltRecordFields.hpp"

namespace marivolt {

// Each row holds the accessor's name, the stored key and whether the field may be absent. The two
// names differ in one row: editorialDescription is stored under "description". The rows are
// written by hand, so a field added, renamed or made optional in the header needs the same change
// here.
const std::vector<RecordFieldInfo>& MarivoltRecordFields::fields() {
    static const std::vector<RecordFieldInfo> declared{
        {"appVersion", "appVersion", false},
        {"version", "version", false},
        {"asset", "asset", true},
        {"author", "author", true},
        {"bitrate", "bitrate", false},
        {"categoryIdentifier", "categoryIdentifier", true},
        {"checksum", "checksum", false},
        {"contentRating", "contentRating", false},
        {"details", "details", false},
        {"editorialDescription", "description", true},
        {"duration", "duration", false},
        {"fileSize", "fileSize", false},
        {"height", "height", false},
        {"sourceChecksum", "sourceChecksum", false},
        {"tags", "tags", false},
        {"thumbnail", "thumbnail", true},
        {"largeThumbnail", "largeThumbnail", true},
        {"preview", "preview", true},
        {"largePreview", "largePreview", true},
        {"title", "title", true},
        {"type", "type", false},
        {"width", "width", false},
        {"thumbnailTimestamp", "thumbnailTimestamp", false},
        {"submission", "submission", true},
        {"colors", "colors", false},
        {"keywords", "keywords", false},
        {"linkURL", "linkURL", true},
        {"linkTitle", "linkTitle", true},
        {"popularityScore", "popularityScore", false},
        {"resolutionTier", "resolutionTier", true},
        {"aspectRatio", "aspectRatio", true},
        {"motionLevel", "motionLevel", true},
        {"qualityScore", "qualityScore", true},
        {"runtimeABI", "runtimeABI", false},
        {"interactions", "interactions", false},
    };
    return declared;
}

} // namespace marivolt
