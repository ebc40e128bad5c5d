// Wallpapers out of the library: the entity first, then the playlists' items, then the files.
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/CocoaError.hpp"

#include <unistd.h>

#include <cerrno>

namespace marivolt {

namespace fs = std::filesystem;
using pelwarn::AppLogger;
using platform::foundation::CocoaError;

namespace {

// Deletes a wallpaper from the store, then clears what refers to it. The identifier overload finds
// the entity and passes it to the entity overload, which does the work. Up to the save a failure
// is thrown and nothing else has been touched; after it the playlists and files are cleaned up,
// and a file that can't be unlinked is logged, so it doesn't bring the entity back.
constexpr const char* removeFunction = "removeFiles(id:type:)";

// Removes the file (not a folder) at `path`; the error as CocoaError, or nothing.
std::optional<CocoaError> removeFile(const fs::path& path) {
    // unlink acts on the name itself: a symbolic link is removed and its target stays.
    if (::unlink(path.c_str()) == 0)
        return std::nullopt;
    return CocoaError::fromErrno(errno, CocoaError::Operation::fileOperation, path);
}

} // namespace

void Library::deleteMarivolt(const std::string& identifier) const {
    // Checked before the fetch, so an unsafe identifier gets its own error and not "Unable to get
    // Marivolt".
    requireStorableIdentifier(identifier);
    auto marivolt = fetchMarivolt(identifier);
    if (!marivolt)
        throw pelwarn::SimpleError("Unable to get Marivolt with id " + identifier);
    deleteMarivolt(*marivolt);
}

void Library::deleteMarivolt(Marivolt& marivolt) const {
    // The identifier and the kind are read while the entity still exists; the playlist and file
    // steps need them after the delete.
    const std::string identifier = marivolt.id();
    // Its files are named by the identifier: one that cannot name a file is refused while
    // everything is still as it was.
    requireStorableIdentifier(identifier);
    const MarivoltType kind = marivolt.marivoltType();

    auto context = dataStore_->context();
    // Carries the error out of the block, so it is rethrown from this function once the rollback
    // is done.
    std::exception_ptr failure;
    context->performAndWait([&] {
        try {
            // shared_from_this needs an entity already owned by a shared_ptr; for one that isn't,
            // it throws and lands in the catch below.
            context->deleteObject(marivolt.shared_from_this());
            context->save();
        } catch (...) {
            failure = std::current_exception();
            // The delete must not linger unsaved, to be written by the next save of anyone.
            context->rollback();
        }
    });
    if (failure)
        std::rethrow_exception(failure);

    AppLogger::info("Removed Marivolt " + identifier, __FILE__, "deleteMarivolt(_:)", __LINE__);
    // Reached only after a successful save, so a failed delete is not remembered as a removal. The
    // comparison is case-sensitive.
    if (identifier == defaultMarivoltIdentifier)
        BundledDefaultMarivoltSeeder::recordRemoval(preferences_);
    recordLibraryCount();
    (playlistManager_ ? playlistManager_ : PlaylistManager::shared())
        ->removeItemsMatchingMarivoltId(identifier);
    removeFiles(identifier, kind);
}

void Library::removeFiles(const std::string& identifier, const MarivoltType& type) const {
    // Without this check the paths below would be built from the reserved ".invalid-id" name.
    if (!isStorableIdentifier(identifier)) {
        AppLogger::error("Not removing files of \"" + identifier +
                             "\": the identifier can't name a library file",
                         __FILE__, removeFunction, __LINE__);
        return;
    }
    // For a video this is the file to unlink; for a scene it serves only the log line.
    const URL location = assetURL(identifier, type);
    if (!type.isVideo()) {
        sceneInstaller_.removeInstalled(identifier, 0, true);
        // The interaction names are kept in the defaults, apart from the package, so they need
        // their own removal; nullopt drops the entry.
        setSceneInteractions(std::nullopt, identifier, interactionsDefaults_);
        AppLogger::info("Removed scene packages: " + location.absoluteString(), __FILE__, removeFunction,
                        __LINE__);
    } else {
        const fs::path video = fs::path(location.path());
        // A failure here doesn't end the method: the cache copy and the thumbnails are still
        // tried.
        if (auto error = removeFile(video))
            AppLogger::error(std::string("Failed to remove asset: ") + error->what(), __FILE__,
                             removeFunction, __LINE__);
        else
            AppLogger::info("Removed Marivolt asset: " + URL::fileURL(video).absoluteString(), __FILE__,
                            removeFunction, __LINE__);
        const fs::path cached = fs::path(cacheDirectory_.path()) / fileName(identifier, ".mov");
        if (auto error = removeFile(cached))
            AppLogger::error(std::string("Failed to remove cached asset: ") + error->what(), __FILE__,
                             removeFunction, __LINE__);
        else
            AppLogger::info("Removed cached asset: " + URL::fileURL(cached).absoluteString(), __FILE__,
                            removeFunction, __LINE__);
    }

    const fs::path folder = thumbnailsFolder();
    // For the identifier "abc" this tries "abc.heic", "abc.jpg", "abc-large.heic" and the two
    // previews, without asking first which exist.
    for (const char* suffix : {".heic", ".jpg", "-large.heic", "-preview.mov", "-preview-large.mov"}) {
        const std::string name = fileName(identifier, suffix);
        auto error = removeFile(folder / name);
        if (!error)
            AppLogger::info("Removed thumbnail file: " + name, __FILE__, removeFunction, __LINE__);
        else if (error->code() == CocoaError::fileNoSuchFile)
            AppLogger::debug("Thumbnail file not found (expected): " + name, __FILE__, removeFunction,
                             __LINE__);
        else
            AppLogger::error("Failed to remove thumbnail file " + name + ": " + error->what(), __FILE__,
                             removeFunction, __LINE__);
    }
}

} // namespace marivolt
