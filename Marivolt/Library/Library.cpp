#include "Marivolt/Library/Library.hpp"

#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/MainTurn.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <mutex>
#include <unordered_map>

#include <vector>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;
using platform::foundation::URL;

namespace {

fs::path libraryRoot(const DataStore& store) {
    return fs::path(store.rootUrl().path()) / "Library";
}

MarivoltPackageValidator::Limits sceneLimits() {
    MarivoltPackageValidator::Limits limits;
    limits.maxManifestBytes = 1'048'576;
    limits.maxPackageBytes = 536'870'912;
    limits.maxFiles = 2'048;
    limits.maxDirectories = 256;
    limits.maxDepth = 16;
    limits.maxPathLength = 512;
    limits.maxImageBytes = 33'554'432;
    limits.maxImageDimension = 8'192;
    limits.maxImagePixels = 16'000'000;
    limits.maxSettings = 32;
    limits.maxJSONDepth = 64;
    limits.maxIssues = 50;
    return limits;
}

bool fileExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A regular file (symbolic links followed) this process can open for reading, of at least
// `minimumSize` bytes.
bool isReadableFile(const fs::path& path, off_t minimumSize) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < minimumSize)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Makes the folder and its parents when nothing is at its path. Throws CocoaError.
void createDirectoryIfNeeded(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0)
        return;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        throw CocoaError::fromErrorCode(error, CocoaError::Operation::fileOperation, folder);
}

void presentInAlert(const std::exception& error) {
    if (!platform::ui::Application::exists())
        return;
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::critical;
    if (const auto* localized = dynamic_cast<const pelwarn::LocalizedError*>(&error)) {
        alert->messageText = localized->localizedDescription();
        alert->informativeText = localized->recoverySuggestion().value_or("");
    } else {
        alert->messageText = error.what();
    }
    alert->show([alert](long) mutable { alert.reset(); });
}

} // namespace

const platform::graphics::Image* ThumbnailImage::image() const {
    if (!loaded_) {
        loaded_ = true;
        try {
            image_ = platform::graphics::decodeImage(platform::graphics::ImageSource::fromFile(url_.path()));
        } catch (const std::exception&) {
            image_.reset();
        }
    }
    return image_ ? &*image_ : nullptr;
}

Library::Library(std::shared_ptr<DataStore> dataStore, AlertPresenter presenter)
    : thumbnailAnswers_(std::make_shared<ThumbnailAnswers>()),
      thumbnailsUrl_(URL::fileURL(libraryRoot(*dataStore) / "Thumbnails", true)),
      assetsUrl_(URL::fileURL(libraryRoot(*dataStore) / "Assets", true)),
      scenesUrl_(URL::fileURL(libraryRoot(*dataStore) / "Scenes", true)),
      sceneInstaller_(libraryRoot(*dataStore) / "Scenes", sceneLimits()), dataStore_(std::move(dataStore)),
      cacheDirectory_(URL::fileURL(libraryRoot(*dataStore_) / ".cache", true)) {
    sceneInstaller_.cleanStaleStaging();
    try {
        for (const URL* folder : {&thumbnailsUrl_, &assetsUrl_, &cacheDirectory_})
            createDirectoryIfNeeded(fs::path(folder->path()));
    } catch (const std::exception& error) {
        pelwarn::AppLogger::error(std::string("Failed to prepare library directories: ") + error.what(),
                                  __FILE__, "init(dataStore:)", __LINE__);
        if (presenter)
            presenter(error);
        else
            presentInAlert(error);
    }
    recoverSaves();
}

// ---- The layout ----

bool Library::isStorableIdentifier(const std::string& identifier) {
    return platform::foundation::isSafeIdentifier(identifier);
}

std::string Library::fileName(const std::string& identifier, std::string_view suffix) {
    std::string name = isStorableIdentifier(identifier) ? identifier : std::string(invalidIdentifierName);
    name += suffix;
    return name;
}

void Library::requireStorableIdentifier(const std::string& identifier) {
    if (!isStorableIdentifier(identifier))
        throw pelwarn::SimpleError("The wallpaper identifier \"" + identifier +
                                   "\" can't name a library file.");
}

fs::path Library::libraryFolder() const {
    return libraryRoot(*dataStore_);
}

fs::path Library::thumbnailsFolder() const {
    return fs::path(thumbnailsUrl_.path());
}

fs::path Library::sceneFolder(const std::string& identifier) const {
    return fs::path(scenesUrl_.path()) / fileName(identifier);
}

fs::path Library::sceneVersionFolder(const std::string& identifier, std::int64_t version) const {
    // The installer has its own test for folder names; ours is the stricter one, so an identifier
    // it would take but we do not still names the reserved folder.
    if (!isStorableIdentifier(identifier))
        return sceneFolder(identifier) / std::to_string(version < 0 ? 0 : version);
    return sceneInstaller_.packageDirectory(identifier, version);
}

// Which of an item's thumbnail files exist changes only with an entry of the thumbnails folder
// made, removed or renamed, and each of those moves the folder's modification time. An answer is
// therefore kept with the folder's identity and time, and given again while both stand still:
// one test of the folder where each lookup tested two files. Whoever changed the files (this
// library's saves and deletions, the seeder, the editor, another process) is seen alike. A folder
// changed within the last two seconds is not trusted (its time may not have moved since for a
// second change in the same tick of the file system's clock): its lookups test the files.
//
// Within one stretch of the main thread's work that runs through (platform::core::MainTurn: the
// view graph's bodies and layout, where a grid builds its cards), the folder is looked at once for
// every lookup in it: nothing in such a stretch writes the folder (work that would calls
// MainTurn::renew()), another thread's or process's write during it is not ordered against it,
// and the next stretch looks again, so a file written, replaced or removed before it is seen there.
struct Library::ThumbnailAnswers {
    std::mutex lock;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::unordered_map<std::string, URL> answers;
    // The stretch whose look at the folder this is (0: none), what it found, and whether the
    // folder could be looked at and had been settled then.
    std::uint64_t lookedAtIn = 0;
    struct stat lookedAt {};
    bool lookedAtAndSettled = false;
};

namespace {

bool sameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A modification time at least two seconds in the past by the real-time clock.
bool settledFor(const timespec& modified) {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    return modified.tv_sec + 2 < now.tv_sec;
}

} // namespace

URL Library::thumbnailURL(const std::string& identifier) const {
    const fs::path folder = thumbnailsFolder();
    struct stat info {};
    bool keep = false;
    if (const std::uint64_t stretch = platform::core::MainTurn::current(); stretch != 0 && thumbnailAnswers_) {
        auto& kept = *thumbnailAnswers_;
        std::lock_guard guard(kept.lock);
        if (kept.lookedAtIn != stretch) {
            kept.lookedAtIn = stretch;
            kept.lookedAt = {};
            kept.lookedAtAndSettled = ::stat(folder.c_str(), &kept.lookedAt) == 0 && settledFor(kept.lookedAt.st_mtim);
        }
        info = kept.lookedAt;
        keep = kept.lookedAtAndSettled;
    } else {
        keep = thumbnailAnswers_ && ::stat(folder.c_str(), &info) == 0 && settledFor(info.st_mtim);
    }
    if (keep) {
        auto& kept = *thumbnailAnswers_;
        std::lock_guard guard(kept.lock);
        if (kept.device != info.st_dev || kept.inode != info.st_ino || !sameTime(kept.modified, info.st_mtim)) {
            kept.answers.clear();
            kept.device = info.st_dev;
            kept.inode = info.st_ino;
            kept.modified = info.st_mtim;
        } else if (auto found = kept.answers.find(identifier); found != kept.answers.end()) {
            return found->second;
        }
    }
    const URL answer = [&] {
        const fs::path heic = folder / fileName(identifier, ".heic");
        if (fileExists(heic))
            return URL::fileURL(heic);
        const fs::path jpeg = folder / fileName(identifier, ".jpg");
        if (fileExists(jpeg))
            return URL::fileURL(jpeg);
        return URL::fileURL(heic);
    }();
    if (keep) {
        // Kept under the time seen before the files were tested: a change since then has moved
        // the folder's time, and the next lookup drops this answer with the others.
        auto& kept = *thumbnailAnswers_;
        std::lock_guard guard(kept.lock);
        if (kept.device == info.st_dev && kept.inode == info.st_ino && sameTime(kept.modified, info.st_mtim))
            kept.answers.insert_or_assign(identifier, answer);
    }
    return answer;
}

URL Library::largeThumbnailURL(const std::string& identifier) const {
    for (const char* suffix : {"-large.heic", "_large.heic", "_large.jpg"}) {
        const fs::path candidate = thumbnailsFolder() / fileName(identifier, suffix);
        if (fileExists(candidate))
            return URL::fileURL(candidate);
    }
    return URL::fileURL(thumbnailsFolder() / fileName(identifier, "-large.heic"));
}

URL Library::largePreviewURL(const std::string& identifier) const {
    return URL::fileURL(thumbnailsFolder() / fileName(identifier, "-preview-large.mov"));
}

URL Library::previewURL(const std::string& identifier) const {
    return URL::fileURL(thumbnailsFolder() / fileName(identifier, "-preview.mov"));
}

namespace {
// A video's file in the assets folder: the path of its `assetURL`, without a URL made and read
// back (the download badge of every card coming into the library's grid asks for it).
fs::path videoAssetPath(const URL& assetsFolder, const std::string& identifier) {
    return fs::path(assetsFolder.path()) / Library::fileName(identifier, ".mov");
}
} // namespace

URL Library::assetURL(const std::string& identifier, const MarivoltType& type) const {
    if (type.isVideo())
        return URL::fileURL(videoAssetPath(assetsUrl_, identifier));
    return URL::fileURL(sceneFolder(identifier), true);
}

URL Library::assetURL(Marivolt& marivolt) const {
    const std::string identifier = marivolt.id();
    return assetURL(identifier, marivolt.marivoltType());
}

URL Library::sceneVersionURL(Marivolt& marivolt) const {
    const std::string identifier = marivolt.id();
    return URL::fileURL(sceneVersionFolder(identifier, marivolt.version()), true);
}

ThumbnailImage Library::thumbnailImage(Marivolt& marivolt) const {
    return ThumbnailImage(thumbnailURL(marivolt.id()));
}

URL Library::cachedAssetURL(Marivolt& marivolt) const {
    return URL::fileURL(fs::path(cacheDirectory_.path()) / fileName(marivolt.id(), ".mov"));
}

// ---- Lookups ----

std::shared_ptr<Marivolt> Library::fetchMarivolt(const std::string& identifier) const {
    auto request = Marivolt::fetchRequest().where("identifier == %@", {identifier});
    auto results = dataStore_->context()->fetch(request);
    if (results.empty())
        return nullptr;
    return results.front();
}

std::optional<PlaylistItem> Library::playlistItem(const std::string& identifier) const {
    try {
        auto marivolt = fetchMarivolt(identifier);
        if (!marivolt)
            throw pelwarn::SimpleError("Unable to get Marivolt with id " + identifier);
        return playlistItem(*marivolt);
    } catch (const std::exception& error) {
        pelwarn::AppLogger::logError(error, __FILE__, "playlistItem(for:)", __LINE__);
        return std::nullopt;
    }
}

PlaylistItem Library::playlistItem(Marivolt& marivolt) const {
    PlaylistItem item;
    item.marivoltId = marivolt.id();
    item.title = marivolt.title().value_or("");
    item.url = assetURL(marivolt).absoluteString();
    item.thumbnailUrl = thumbnailURL(item.marivoltId).absoluteString();
    item.type = marivolt.marivoltType();
    item.appVersion = marivolt.appVersion().value_or("1.0");
    item.checksum = marivolt.checksum();
    if (const double duration = marivolt.duration(); duration > 0)
        item.duration = duration;
    return item;
}

bool Library::isSceneAvailable(const MarivoltType& type) const {
    if (sceneAvailability_)
        return sceneAvailability_(type);
    return SceneSupport::isAvailable(type);
}

LocalAssetStatus Library::hasLocalAsset(Marivolt& marivolt) const {
    const std::string identifier = marivolt.id();
    const MarivoltType type = marivolt.marivoltType();
    // Nothing is ever stored under a name that is not safe, so there is nothing to look at.
    const bool storable = isStorableIdentifier(identifier);
    if (type.isVideo()) {
        if (storable && isReadableFile(videoAssetPath(assetsUrl_, identifier), 1))
            return LocalAssetStatus::available;
    } else {
        if (!isSceneAvailable(type))
            return LocalAssetStatus::sceneUnsupported;
        const fs::path manifest =
            sceneVersionFolder(identifier, marivolt.version()) / MarivoltPackageManifest::fileName;
        if (storable && isReadableFile(manifest, 0))
            return LocalAssetStatus::available;
    }
    const auto record = marivolt.recordID();
    const bool blank = !record || record->find_first_not_of(" \t\n\r\v\f") == std::string::npos;
    return blank ? LocalAssetStatus::missing : LocalAssetStatus::downloadable;
}

std::size_t Library::marivoltCount() const {
    static const std::vector<std::string> sceneKinds = {"threejs", "rive", "shader", "wescene"};
    auto request = Marivolt::fetchRequest().where("identifier != %@ AND (type IN %@ OR (appVersion != nil "
                                                  "AND appVersion != '' AND appVersion != '1' AND "
                                                  "appVersion != '2'))",
                                                  {std::string(defaultMarivoltIdentifier), sceneKinds});
    return dataStore_->context()->count(request);
}

} // namespace marivolt
