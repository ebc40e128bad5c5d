/*
 * Installs the wallpaper that ships in the application bundle into the user's library. seed()
 * drives the work: it stops if the user removed the wallpaper, reads and checks the manifest,
 * resolves source and destination paths, and stops again if files and entity already match.
 * Otherwise it replaces outdated files through temporary siblings and then saves the entity, so
 * the record is written after the files it describes. The small thumbnail is encoded in place or
 * handed to a runner, whose unfinished jobs are counted in one process-wide counter that
 * waitForThumbnailEncodes watches.
 */
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"

#include "Marivolt/Library/AspectFill.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageEncoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/graphics/Resize.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;
using platform::foundation::Json;
using platform::foundation::JsonError;

namespace {

// The reference points into `object`, which must outlive it. A key holding null counts as present
// here, so the typed readers below reject it as a wrong type.
const Json& member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        throw JsonError(std::string("Bundled default Marivolt manifest is missing \"") + key + "\"");
    return *it;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw JsonError(std::string("Bundled default Marivolt manifest: \"") + key + "\" is not " + expected);
}

std::string string(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_string())
        wrongType(key, "a string");
    return value.get<std::string>();
}

// Unlike string(), this treats a missing key and an explicit null alike. A value of another type
// still throws, so a malformed date field is not mistaken for an absent one.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        wrongType(key, "a string");
    return it->get<std::string>();
}

// A number written with a fraction, such as 12.0, is refused rather than truncated.
std::int64_t integer(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number_integer())
        wrongType(key, "an integer");
    return value.get<std::int64_t>();
}

// Accepts both 12 and 12.5, since whole seconds may be written without a fraction.
double number(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_number())
        wrongType(key, "a number");
    return value.get<double>();
}

// One element that is not a string rejects the whole list. An empty array is valid and gives an
// empty vector.
std::vector<std::string> strings(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (!value.is_array())
        wrongType(key, "an array of strings");
    std::vector<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string())
            wrongType(key, "an array of strings");
        out.push_back(element.get<std::string>());
    }
    return out;
}

// The form in which keywords and tags are stored: "sea" and "night" become "sea,night", and an
// empty list becomes an empty string. entityMatches and upsertEntity must both use it, or a saved
// entity would never compare equal to its manifest.
std::string joined(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i)
        out += (i ? "," : "") + values[i];
    return out;
}

std::optional<platform::foundation::Date> parsedDate(const std::optional<std::string>& text) {
    return text ? platform::foundation::Date::fromISO8601(*text) : std::nullopt;
}

// symlink_status does not follow links, so a link whose target is gone still counts as an item.
bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec)) || fs::exists(path, ec);
}

// Gives nullopt instead of an error, which lets needsCopy tell an unreadable size from a real
// difference.
std::optional<std::uintmax_t> sizeOf(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return size;
}

AppPreferences& preferencesOr(AppPreferences* preferences) {
    return preferences ? *preferences : AppPreferences::shared();
}

// The temporary file shares the destination's folder because rename cannot move a file between
// file systems. For "a.heic" the name is ".a.heic.", a fresh UUID and ".tmp", so two writers of
// one destination do not share a temporary file.
fs::path temporarySibling(const fs::path& destination) {
    return destination.parent_path() /
           ("." + destination.filename().string() + "." + platform::foundation::UUID().uuidString() + ".tmp");
}

// Renames `from` over `to` in one step: a reader of `to` sees the old file or the new one.
void renameOver(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw CocoaError::fromErrno(errno, CocoaError::Operation::fileOperation, to);
}

} // namespace

// Called inside catch blocks just before they rethrow, so a failed cleanup must not replace the
// error being reported. A path with nothing at it is no failure.
void removeItemIgnoringErrors(const fs::path& url) noexcept {
    std::error_code ec;
    fs::remove_all(url, ec);
}

// Members are read in order and the first bad one throws, so a caller gets either a complete
// manifest or none. Only the JSON types are checked here; seed() compares the id afterwards.
BundledMarivoltManifest BundledMarivoltManifest::fromJSON(const Json& json) {
    if (!json.is_object())
        throw JsonError("Bundled default Marivolt manifest is not an object");
    BundledMarivoltManifest m;
    m.id = string(json, "id");
    m.title = string(json, "title");
    m.details = string(json, "details");
    m.categoryIdentifier = string(json, "categoryIdentifier");
    m.type = string(json, "type");
    m.appVersion = string(json, "appVersion");
    m.version = integer(json, "version");
    m.checksum = string(json, "checksum");
    m.sourceChecksum = string(json, "sourceChecksum");
    m.duration = number(json, "duration");
    m.fileSize = integer(json, "fileSize");
    m.bitrate = integer(json, "bitrate");
    m.width = integer(json, "width");
    m.height = integer(json, "height");
    m.thumbnailTimestamp = number(json, "thumbnailTimestamp");
    m.contentRating = string(json, "contentRating");
    m.linkTitle = string(json, "linkTitle");
    m.linkURL = string(json, "linkURL");
    m.keywords = strings(json, "keywords");
    m.tags = strings(json, "tags");
    m.createdAt = optionalString(json, "createdAt");
    m.modifiedAt = optionalString(json, "modifiedAt");
    const Json& files = member(json, "files");
    if (!files.is_object())
        wrongType("files", "an object");
    m.files.asset = string(files, "asset");
    m.files.largeThumbnail = string(files, "largeThumbnail");
    m.files.preview = string(files, "preview");
    m.files.largePreview = string(files, "largePreview");
    return m;
}

BundledDefaultMarivoltSeeder::BundledDefaultMarivoltSeeder(const Library& library,
                                                           AppPreferences* preferences)
    : library_(library), preferences_(preferences) {}

// Works on a copy of the stored set and writes the whole set back, which keeps the other
// identifiers in it. Recording the same removal twice changes nothing.
void BundledDefaultMarivoltSeeder::recordRemoval(AppPreferences* preferences) {
    auto& key = preferencesOr(preferences).removedDefaultMarivoltIds();
    auto ids = key.get();
    ids.insert(identifier);
    key.set(ids);
}

// The counterpart of recordRemoval: until the identifier is taken out again, seed() returns
// without doing anything. Clearing an identifier that is not in the set is harmless.
void BundledDefaultMarivoltSeeder::clearRemoval(AppPreferences* preferences) {
    auto& key = preferencesOr(preferences).removedDefaultMarivoltIds();
    auto ids = key.get();
    ids.erase(identifier);
    key.set(ids);
}

BundledMarivoltManifest BundledDefaultMarivoltSeeder::loadManifest() const {
    const auto bundle = pelwarn::Bundle::main();
    const std::string name = std::string(identifier) + "-manifest.json";
    const fs::path resources = bundle.resourcePath();
    std::optional<fs::path> found;
    // The "petals" folder wins over the resource root when both hold the manifest. resolve()
    // searches for the media files in the same order.
    for (const fs::path& candidate : {resources / "petals" / name, resources / name})
        if (!resources.empty() && fs::is_regular_file(candidate)) {
            found = candidate;
            break;
        }
    if (!found)
        throw DefaultMarivoltSeederError("Missing bundled default Marivolt manifest");
    std::ifstream in(*found, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be opened leaves the stream in a failed state, and this reports it
    // before an empty text reaches the JSON parser.
    if (!in.good() && !in.eof())
        throw CocoaError::fromErrno(errno, CocoaError::Operation::reading, *found);
    return BundledMarivoltManifest::fromJSON(platform::foundation::parseJson(text));
}

BundledDefaultMarivoltSeeder::SeedResourceURLs
BundledDefaultMarivoltSeeder::resolve(const BundledMarivoltManifest& manifest) const {
    const fs::path resources = pelwarn::Bundle::main().resourcePath();
    std::error_code ec;
    if (resources.empty() || !fs::is_directory(resources, ec))
        throw DefaultMarivoltSeederError("Unable to resolve app resource directory");
    // All four sources are looked up before seed() copies anything, so a missing resource throws
    // while the library is still untouched.
    auto resource = [&](const std::string& name) {
        for (const fs::path& candidate : {resources / "petals" / name, resources / name})
            if (itemExists(candidate))
                return candidate;
        throw DefaultMarivoltSeederError("Missing bundled default Marivolt resource petals/" + name);
    };
    SeedResourceURLs urls;
    urls.assetSourceURL = resource(manifest.files.asset);
    urls.largeThumbnailSourceURL = resource(manifest.files.largeThumbnail);
    urls.previewSourceURL = resource(manifest.files.preview);
    urls.largePreviewSourceURL = resource(manifest.files.largePreview);
    const fs::path assets = library_.assetsUrl().path();
    const fs::path thumbnails = library_.thumbnailsUrl().path();
    // Destination names come from the fixed identifier, not from the manifest's file names, so
    // renaming a file in the bundle does not move its copy in the library.
    urls.assetDestinationURL = assets / Library::fileName(identifier, ".mov");
    urls.thumbnailDestinationURL = thumbnails / Library::fileName(identifier, ".heic");
    urls.largeThumbnailDestinationURL = thumbnails / Library::fileName(identifier, "-large.heic");
    urls.previewDestinationURL = thumbnails / Library::fileName(identifier, "-preview.mov");
    urls.largePreviewDestinationURL = library_.largePreviewURL(identifier).path();
    return urls;
}

bool BundledDefaultMarivoltSeeder::needsCopy(const path& from, const path& to) {
    if (!itemExists(to))
        return true;
    auto source = sizeOf(from);
    auto destination = sizeOf(to);
    // With an item already in place, an unreadable size on either side is no reason to overwrite
    // it.
    if (!source || !destination)
        return false;
    // Contents are not read, which keeps the check cheap at every start. A 4 MB destination for a
    // 10 MB source is copied again; equal sizes count as up to date.
    return *source != *destination;
}

void BundledDefaultMarivoltSeeder::copyReplacingItem(const path& from, const path& to) {
    const fs::path temporary = temporarySibling(to);
    try {
        std::error_code ec;
        // copy_file can return false without setting an error code, and EIO then stands in so that
        // the exception still carries a real error.
        if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec) || ec)
            throw CocoaError::fromErrno(ec.value() ? ec.value() : EIO, CocoaError::Operation::fileOperation,
                                        from);
        renameOver(temporary, to);
    } catch (...) {
        removeItemIgnoringErrors(temporary);
        throw;
    }
    // After the rename nothing is left under the temporary name, so this normally finds nothing to
    // remove.
    removeItemIgnoringErrors(temporary);
}

void BundledDefaultMarivoltSeeder::writeReplacingItem(std::span<const std::uint8_t> data, const path& to) {
    const fs::path temporary = temporarySibling(to);
    try {
        // O_EXCL refuses a name that already exists, so the data cannot end up in another writer's
        // file.
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            throw CocoaError::fromErrno(errno, CocoaError::Operation::writing, temporary);
        std::size_t written = 0;
        // write may accept fewer bytes than asked. If the first call takes 65,536 of 100,000
        // bytes, the next one starts at that offset and asks for the remaining 34,464. A call
        // interrupted by a signal is simply repeated.
        while (written < data.size()) {
            ssize_t n = ::write(fd, data.data() + written, data.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // close may change errno, so the write's error is saved first.
                int error = errno;
                ::close(fd);
                throw CocoaError::fromErrno(error, CocoaError::Operation::writing, temporary);
            }
            written += std::size_t(n);
        }
        // The data is flushed to disk before the rename, so that after a crash the final name does
        // not stand for a file whose contents were never stored.
        if (::fsync(fd) != 0 || ::close(fd) != 0)
            throw CocoaError::fromErrno(errno, CocoaError::Operation::writing, temporary);
        renameOver(temporary, to);
    } catch (...) {
        removeItemIgnoringErrors(temporary);
        throw;
    }
    removeItemIgnoringErrors(temporary);
}

// Each stage has its own fallback: a source that does not decode is copied unchanged, a failed
// resize encodes the full-size image, and a failed encode copies the source. Only errors from the
// final copy or write reach the caller.
void BundledDefaultMarivoltSeeder::ensureThumbnail(const path& from, const path& to, bool force) {
    if (!force && itemExists(to))
        return;
    std::optional<platform::graphics::Image> image;
    try {
        image = platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(from.string()));
    } catch (const std::exception&) {
    }
    if (!image || image->width() <= 0 || image->height() <= 0) {
        copyReplacingItem(from, to);
        return;
    }
    platform::graphics::Image small = *image;
    try {
        // A 3840 x 2160 source has ratio 1.78 against the target's 1.6, so the crop keeps 2160 x
        // 1.6 = 3456 columns, drops 192 at each side and then scales to 640 x 400.
        small = aspectFilled(*image, 640, 400);
    } catch (const std::exception&) {
    }
    std::vector<std::uint8_t> data;
    try {
        data = platform::graphics::encodeHEIC(small, 0.9, true);
    } catch (const std::exception&) {
    }
    if (data.empty())
        copyReplacingItem(from, to);
    else
        writeReplacingItem(data, to);
}

namespace {

// The thumbnail encodes handed to a runner and not yet finished. Never destroyed: a job may
// still count itself out while the process exits.
struct PendingEncodes {
    std::mutex mutex;
    std::condition_variable finished;
    // Guarded by `mutex`. It covers jobs still queued in the runner as well as running ones.
    int count = 0;
};

PendingEncodes& pendingEncodes() {
    static auto* pending = new PendingEncodes();
    return *pending;
}

} // namespace

void BundledDefaultMarivoltSeeder::runThumbnailEncode(const ThumbnailRunner& runner, path from, path to) {
    auto& pending = pendingEncodes();
    {
        // Counted before the runner sees the job, so a wait that starts in between does not miss
        // it. The lock is released before the runner is called, because a runner may execute the
        // job at once on this thread and the job takes the same lock.
        std::lock_guard lock(pending.mutex);
        ++pending.count;
    }
    // The job owns its paths, since it can run after seed() and its local variables are gone. The
    // runner must execute it exactly once: a job that is dropped would leave
    // waitForThumbnailEncodes blocked.
    auto job = [from = std::move(from), to = std::move(to)] {
        auto& pending = pendingEncodes();
        try {
            // Forced, because the placeholder copy already exists and would otherwise make
            // ensureThumbnail return at once.
            ensureThumbnail(from, to, true);
        } catch (const std::exception& error) {
            // The copy of the large thumbnail stays in place.
            pelwarn::AppLogger::warning(std::string("The default wallpaper's small thumbnail was not written: ") +
                                        error.what());
        }
        std::lock_guard lock(pending.mutex);
        --pending.count;
        pending.finished.notify_all();
    };
    try {
        runner(std::move(job));
    } catch (...) {
        // A runner that throws has not taken the job, so its count is given back here before the
        // error goes on to the caller.
        std::lock_guard lock(pending.mutex);
        --pending.count;
        pending.finished.notify_all();
        throw;
    }
}

// Covers jobs counted up to the moment it returns, so call it once no further seed can start.
void BundledDefaultMarivoltSeeder::waitForThumbnailEncodes() {
    auto& pending = pendingEncodes();
    std::unique_lock lock(pending.mutex);
    pending.finished.wait(lock, [&] { return pending.count == 0; });
}

// An attribute without a value never matches, not even an empty manifest string. The created and
// modified dates are left out, so a change to those alone does not cause a new seed.
bool BundledDefaultMarivoltSeeder::entityMatches(Marivolt& e, const BundledMarivoltManifest& m) {
    auto is = [](const std::optional<std::string>& value, const std::string& expected) {
        return value && *value == expected;
    };
    return is(e.identifier(), m.id) && is(e.recordID(), m.id) && is(e.title(), m.title) &&
           is(e.details(), m.details) && is(e.categoryIdentifier(), m.categoryIdentifier) &&
           is(e.type(), m.type) && is(e.appVersion(), m.appVersion) && e.version() == m.version &&
           is(e.checksum(), m.checksum) && is(e.sourceChecksum(), m.sourceChecksum) &&
           e.duration() == m.duration && e.fileSize() == m.fileSize && e.bitrate() == m.bitrate &&
           e.width() == m.width && e.height() == m.height && e.thumbnailTimestamp() == m.thumbnailTimestamp &&
           is(e.contentRating(), m.contentRating) && is(e.linkTitle(), m.linkTitle) &&
           is(e.linkURL(), m.linkURL) && is(e.keywords(), joined(m.keywords)) && is(e.tags(), joined(m.tags));
}

bool BundledDefaultMarivoltSeeder::isAlreadySeeded(const BundledMarivoltManifest& manifest,
                                                   const SeedResourceURLs& urls) const {
    // The small thumbnail is checked for existence only, because it is produced here and has no
    // bundled file whose size it could be compared with.
    if (!itemExists(urls.thumbnailDestinationURL))
        return false;
    if (needsCopy(urls.assetSourceURL, urls.assetDestinationURL) ||
        needsCopy(urls.largeThumbnailSourceURL, urls.largeThumbnailDestinationURL) ||
        needsCopy(urls.previewSourceURL, urls.previewDestinationURL) ||
        needsCopy(urls.largePreviewSourceURL, urls.largePreviewDestinationURL))
        return false;
    std::shared_ptr<Marivolt> entity;
    try {
        entity = library_.fetchMarivolt(identifier);
    } catch (const std::exception&) {
        // A failed fetch counts as not seeded. seed() then goes on to upsertEntity, where a
        // lasting store error is thrown to the caller.
        return false;
    }
    return entity && entityMatches(*entity, manifest);
}

void BundledDefaultMarivoltSeeder::upsertEntity(const BundledMarivoltManifest& m) const {
    auto context = library_.dataStore()->context();
    // Carries an exception out of the block by hand, so that it does not have to pass through
    // performAndWait.
    std::exception_ptr failure;
    context->performAndWait([&] {
        try {
            // Reusing an existing entity makes a repeated seed an update rather than a second
            // record.
            auto entity = library_.fetchMarivolt(identifier);
            if (!entity)
                entity = Marivolt::make(*context);
            entity->setIdentifier(m.id);
            entity->setRecordID(m.id);
            entity->setTitle(m.title);
            entity->setDetails(m.details);
            entity->setCategoryIdentifier(m.categoryIdentifier);
            entity->setType(m.type);
            entity->setAppVersion(m.appVersion);
            entity->setVersion(m.version);
            entity->setChecksum(m.checksum);
            entity->setSourceChecksum(m.sourceChecksum);
            entity->setDuration(m.duration);
            entity->setFileSize(m.fileSize);
            entity->setBitrate(m.bitrate);
            entity->setWidth(m.width);
            entity->setHeight(m.height);
            entity->setThumbnailTimestamp(m.thumbnailTimestamp);
            entity->setContentRating(m.contentRating);
            entity->setLinkTitle(m.linkTitle);
            entity->setLinkURL(m.linkURL);
            entity->setKeywords(joined(m.keywords));
            entity->setTags(joined(m.tags));
            entity->setCreatedAt(parsedDate(m.createdAt));
            entity->setModifiedAt(parsedDate(m.modifiedAt));
            // Set only once, so a later update of the wallpaper keeps the time it first entered
            // the library.
            if (!entity->insertedAt())
                entity->setInsertedAt(platform::foundation::Date::now());
            context->save();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
}

void BundledDefaultMarivoltSeeder::seed() {
    if (preferencesOr(preferences_).removedDefaultMarivoltIds().get().contains(identifier)) {
        pelwarn::AppLogger::info("Skipping bundled default Marivolt seed because user removed it");
        return;
    }
    const BundledMarivoltManifest manifest = loadManifest();
    // Files are named and the entity is fetched by `identifier`, while the entity is saved under
    // the manifest's id. If the two differed, the next seed would not find the record it had
    // saved.
    if (manifest.id != identifier)
        throw DefaultMarivoltSeederError("Bundled default Marivolt manifest has unexpected id " +
                                         manifest.id);
    const SeedResourceURLs urls = resolve(manifest);
    if (isAlreadySeeded(manifest, urls)) {
        pelwarn::AppLogger::debug(std::string("Bundled default Marivolt ") + identifier + " already seeded");
        return;
    }
    // Remembered now because copying the large thumbnail below makes needsCopy false, while the
    // small thumbnail still has to follow the change.
    const bool copyLargeThumbnail =
        needsCopy(urls.largeThumbnailSourceURL, urls.largeThumbnailDestinationURL);
    if (needsCopy(urls.assetSourceURL, urls.assetDestinationURL))
        copyReplacingItem(urls.assetSourceURL, urls.assetDestinationURL);
    // Also fixed before any thumbnail is written: the placeholder copy would make the existence
    // test fail, and the encode at the end would be skipped.
    const bool writesThumbnail = copyLargeThumbnail || !itemExists(urls.thumbnailDestinationURL);
    if (thumbnailRunner_ && writesThumbnail)
        copyReplacingItem(urls.largeThumbnailSourceURL, urls.thumbnailDestinationURL);
    else
        ensureThumbnail(urls.largeThumbnailSourceURL, urls.thumbnailDestinationURL, copyLargeThumbnail);
    // Done after the small thumbnail on purpose. If that step throws, the large one still differs
    // from its source, and the next seed tries both again.
    if (copyLargeThumbnail)
        copyReplacingItem(urls.largeThumbnailSourceURL, urls.largeThumbnailDestinationURL);
    if (needsCopy(urls.previewSourceURL, urls.previewDestinationURL))
        copyReplacingItem(urls.previewSourceURL, urls.previewDestinationURL);
    if (needsCopy(urls.largePreviewSourceURL, urls.largePreviewDestinationURL))
        copyReplacingItem(urls.largePreviewSourceURL, urls.largePreviewDestinationURL);
    upsertEntity(manifest);
    // Handed over last, when files and entity are in place, so a slow or failed encode affects
    // nothing but the picture's size and format.
    if (thumbnailRunner_ && writesThumbnail)
        runThumbnailEncode(thumbnailRunner_, urls.largeThumbnailSourceURL, urls.thumbnailDestinationURL);
    pelwarn::AppLogger::info(std::string("Seeded bundled default Marivolt ") + identifier);
}

} // namespace marivolt
