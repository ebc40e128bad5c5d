// Publishing a wallpaper the user made: the checks, the submission record, the hand-over to the
// submission service.
#include "Marivolt/Library/Library.hpp"
#include "MarivoltKit/Profile/SubmissionService.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/cloud/Record.hpp"
#include "Platform/core/Task.hpp"

#include <sys/stat.h>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

// stat follows links, so a link whose target is gone counts as missing, as does a path that can't
// be examined.
bool fileExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// `text` split at every ",", nothing trimmed: "" gives one empty tag.
std::vector<std::string> splitTags(const std::string& text) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // For "sea,,night" the pieces are "sea", "" and "night": the commas at 3 and 4 move start
        // to 4 and then 5, and the last piece runs to the end.
        tags.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return tags;
        start = comma + 1;
    }
}

} // namespace

// Fills a new record from the entity, with a fresh UUID as its name, so two calls for one
// wallpaper give two separate records. Missing texts get defaults, such as "other" for the
// category.
SubmissionRecord Library::submissionRecord(Marivolt& marivolt) {
    SubmissionRecord record(platform::cloud::Record::make(
        SubmissionRecord::recordType, platform::cloud::RecordID(platform::foundation::UUID().uuidString())));
    record.setTitle(marivolt.title().value_or(""));
    record.setDetails(marivolt.details().value_or(""));
    const auto tags = marivolt.tags();
    // Absent tags give an empty list, unlike an empty text, which goes through splitTags.
    record.setTags(tags ? splitTags(*tags) : std::vector<std::string>{});
    record.setBitrate(marivolt.bitrate());
    record.setFileSize(marivolt.fileSize());
    record.setDuration(marivolt.duration());
    record.setWidth(marivolt.width());
    record.setHeight(marivolt.height());
    record.setThumbnailTimestamp(marivolt.thumbnailTimestamp());
    record.setChecksum(marivolt.checksum().value_or(""));
    record.setSourceChecksum(marivolt.sourceChecksum().value_or(""));
    record.setType(marivolt.type().value_or("video"));
    record.setAppVersion(marivolt.appVersion().value_or("3"));
    // The record carries the next version, for example 3 for a wallpaper at 2; the entity keeps
    // its own number.
    record.setVersion(marivolt.version() + 1);
    record.setStatus("pending");
    record.setCategoryIdentifier(marivolt.categoryIdentifier().value_or("other"));
    // An absent or empty link leaves the record's field unset instead of storing an empty text.
    if (auto link = marivolt.linkURL(); link && !link->empty())
        record.setLinkURL(*link);
    if (auto title = marivolt.linkTitle(); title && !title->empty())
        record.setLinkTitle(*title);
    return record;
}

// The wallpaper is held by a shared_ptr in the coroutine's own state, so it survives the
// suspensions. The service is a reference and the library is reached through this, so both must
// outlive the task.
platform::core::Task<void> Library::publish(std::shared_ptr<Marivolt> marivolt, SubmissionService& service,
                                            std::function<void(double)> progress) const {
    if (!marivolt->marivoltType().isVideo())
        throw pelwarn::SimpleError("Scenes can't be published yet.");
    // A wallpaper with no version at all is refused here too, because an empty optional never
    // equals "3". Drafts get that value in Marivolt::update.
    if (marivolt->appVersion() != std::optional<std::string>("3"))
        throw pelwarn::SimpleError(
            "This Marivolt is using an old format and cannot be published. Recreate it and try again.");
    const auto checksum = marivolt->checksum();
    if (!checksum)
        throw pelwarn::SimpleError("Marivolt is missing checksum");
    const std::string identifier = marivolt->id();
    // The identifier names the five files read below.
    requireStorableIdentifier(identifier);

    // Runs before the record is built and the files are looked at; if it throws, nothing is
    // submitted.
    co_await service.checkForDuplicates(*checksum, marivolt->sourceChecksum());

    SubmissionRecord record = submissionRecord(*marivolt);
    const fs::path asset = fs::path(assetURL(*marivolt).path());
    const fs::path thumbnail = fs::path(thumbnailURL(identifier).path());
    const fs::path largeThumbnail = fs::path(largeThumbnailURL(identifier).path());
    const fs::path preview = fs::path(previewURL(identifier).path());
    const fs::path largePreview = fs::path(largePreviewURL(identifier).path());
    const std::pair<const char*, const fs::path*> checks[] = {{"Asset", &asset},
                                                              {"Thumbnail", &thumbnail},
                                                              {"Large thumbnail", &largeThumbnail},
                                                              {"Preview", &preview},
                                                              {"Large preview", &largePreview}};
    // All five files are required, and the error names the first one missing in the order above.
    // Testing after the wait also catches a file removed in the meantime.
    for (const auto& [what, file] : checks)
        if (!fileExists(*file))
            throw pelwarn::SimpleError(std::string(what) + " file does not exist at " + file->string());

    co_await service.createSubmission(std::move(record), asset, thumbnail, largeThumbnail, preview,
                                      largePreview, std::move(progress));
}

} // namespace marivolt
