// The library's cache copies of videos and the hand-over of a wallpaper to the player manager.
#include "Marivolt/Library/Library.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::CocoaError;

namespace {

// Copies a file, failing with its Cocoa error (fileNoSuchFile for a missing source).
void copyItem(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::file_status status = fs::status(source, error);
    // A missing source passes this test on purpose, so that the next one reports it as ENOENT.
    if (error && error != std::errc::no_such_file_or_directory)
        throw CocoaError::fromErrorCode(error, CocoaError::Operation::reading, source);
    if (!fs::exists(status))
        throw CocoaError::fromErrno(ENOENT, CocoaError::Operation::fileOperation, source);
    if (!fs::is_regular_file(status)) // a folder or a device where the video should be
        throw CocoaError::fromErrno(EISDIR, CocoaError::Operation::reading, source);
    // With copy_options::none an existing destination is an error and is not overwritten.
    if (!fs::copy_file(source, destination, fs::copy_options::none, error) || error) {
        // Which side failed: the source when it cannot be opened, else the destination.
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw CocoaError::fromErrno(errno, CocoaError::Operation::reading, source);
        ::close(fd);
        // copy_file can return false without setting an error; io_error then stands in, so the
        // exception never carries a success code.
        throw CocoaError::fromErrorCode(error ? error : std::make_error_code(std::errc::io_error),
                                        CocoaError::Operation::fileOperation, destination);
    }
}

// Moves a file into place unless something is there already (then fileWriteFileExists).
void moveItemNoReplace(const fs::path& source, const fs::path& destination) {
    // The kernel tests for the name and renames in one step, so no other process can create the
    // destination in between.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // Kept in a local at once, because later calls may overwrite errno.
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the flag: a hard link fails on an existing name just as well.
        if (::link(source.c_str(), destination.c_str()) == 0) {
            ::unlink(source.c_str());
            return;
        }
        // From here the link's own failure counts; EEXIST from it is reported against the
        // destination, just as from the rename.
        error = errno;
    }
    throw CocoaError::fromErrno(error, CocoaError::Operation::fileOperation,
                                error == EEXIST ? destination : source);
}

void removeItemIgnoringErrors(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

// Copies the video under a temporary name and then moves it to its cache name, so a half-written
// copy never appears there. Calling it again once the cache file exists does nothing.
void Library::prepare(Marivolt& marivolt) const {
    const MarivoltType type = marivolt.marivoltType();
    if (!type.isVideo())
        throw LibraryError::cacheOperationFailed();
    const std::string identifier = marivolt.id();
    // Checked before any path is built, since the identifier becomes part of the file names below.
    requireStorableIdentifier(identifier);
    const fs::path destination(cachedAssetURL(marivolt).path());
    std::error_code error;
    // symlink_status looks at the name itself, so even a link without a target counts as present.
    // If the status can't be read, the copy is attempted anyway.
    if (fs::exists(fs::symlink_status(destination, error))) {
        pelwarn::AppLogger::debug("Marivolt " + identifier + " already prepared in cache");
        return;
    }
    // The fresh UUID keeps two simultaneous calls for one wallpaper from writing to the same
    // temporary file.
    const fs::path temporary = fs::path(cacheDirectory_.path()) /
                               (identifier + "_temp_" + platform::foundation::UUID().uuidString() + ".mov");
    const fs::path source(assetURL(identifier, type).path());
    try {
        pelwarn::AppLogger::debug("Copying legacy marivolt " + identifier + " to cache");
        copyItem(source, temporary);
        try {
            moveItemNoReplace(temporary, destination);
        } catch (const CocoaError& moveError) {
            // Another call may have put the file in place since the check above. Its copy is kept
            // and this call still succeeds; any other failure goes on to the outer handler.
            if (moveError.code() != CocoaError::fileWriteFileExists)
                throw;
            pelwarn::AppLogger::debug("Cache file already exists, skipping move");
        }
    } catch (...) {
        removeItemIgnoringErrors(temporary);
        throw;
    }
    // After a rename the temporary name is already gone and this does nothing; when the move was
    // skipped, it deletes the unneeded copy.
    removeItemIgnoringErrors(temporary);
}

// Throws a LibraryError before the player is touched unless the asset is available locally. A null
// playerManager means the shared one.
void Library::play(Marivolt& marivolt, const std::optional<UUID>& display,
                   const std::optional<SurfaceTarget>& surfaces, const std::optional<SurfaceID>& surface,
                   std::shared_ptr<PlayerManager> playerManager, bool recordsAnalytics) const {
    switch (hasLocalAsset(marivolt)) {
    case LocalAssetStatus::sceneUnsupported:
        throw LibraryError::sceneUnsupported(marivolt.title().value_or(""));
    case LocalAssetStatus::downloadable:
        throw LibraryError::unavailableAsset(marivolt.title().value_or(""), true);
    case LocalAssetStatus::missing:
        throw LibraryError::unavailableAsset(marivolt.title().value_or(""), false);
    case LocalAssetStatus::available:
        break;
    }
    const PlaylistItem item = playlistItem(marivolt);
    if (!playerManager)
        playerManager = PlayerManager::shared();
    // A given surface takes precedence: display and surfaces then play no part in the playback,
    // though surfaces is still passed on to the analytics.
    if (surface)
        playerManager->playOnSurface(item, *surface);
    else
        playerManager->play(item, display, surfaces);
    // Comes last, so a playback call that throws is not counted as applied.
    if (recordsAnalytics)
        recordApplied(marivolt, surfaces, surface, *playerManager);
}

void Library::play(const std::string& identifier, const std::optional<UUID>& display) const {
    auto marivolt = fetchMarivolt(identifier);
    if (!marivolt)
        throw pelwarn::SimpleError("Unable to get Marivolt with id " + identifier);
    // No surface choice and no manager are given, so the overload above uses the shared manager,
    // and the playback is recorded in the analytics.
    play(*marivolt, display, std::nullopt, std::nullopt, nullptr, true);
}

// Raises the running total first and then sends one event. Without a route provider the default
// route is used, and a route without a name is reported as "unknown".
void Library::recordApplied(Marivolt& marivolt, const std::optional<SurfaceTarget>& surfaces,
                            const std::optional<SurfaceID>& surface, PlayerManager& playerManager) const {
    incrementAppliesTotal(analyticsDefaults_ ? *analyticsDefaults_
                                             : platform::foundation::UserDefaults::standard());
    const LibraryRouteInfo route = routeProvider_ ? routeProvider_() : LibraryRouteInfo{};
    MarivoltEventProperties properties;
    properties[MarivoltEventProperty::marivoltId] = marivolt.id();
    properties[MarivoltEventProperty::category] = marivolt.categoryIdentifier().value_or("unknown");
    properties[MarivoltEventProperty::contentType] = marivolt.marivoltType().rawValue();
    properties[MarivoltEventProperty::source] = route.analyticsName.value_or("unknown");
    properties[MarivoltEventProperty::inSubpage] = route.inSubpage;
    properties[MarivoltEventProperty::surface] = surfaceAnalyticsValue(surfaces, surface);
    properties[MarivoltEventProperty::displayCount] =
        static_cast<std::int64_t>(playerManager.connectedDisplayIDs().size());
    trackEvent(MarivoltEvent::marivoltApplied, properties);
}

} // namespace marivolt
