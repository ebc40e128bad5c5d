/*
 * Turns a captured still into a display's desktop picture and deletes picture files once nothing
 * points at them. applySnapshot hands encoding and writing to the worker, which then posts
 * noteWritten and applyWallpaper, in that order, to the main executor. After construction newest_
 * and current_ are touched only in those main-executor steps, so they carry no lock. A file that
 * drops out of either map is deleted only if neither map nor the host still names it.
 */
#include "MarivoltWallpaper/Snapshots/SnapshotManager.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <fstream>

namespace marivolt::wallpaper {

namespace fs = std::filesystem;
using pelwarn::AppLogger;
using pelwarn::SimpleError;

namespace {

// The stem must parse as a UUID and the extension must be exactly ".png", so "preview.png" does
// not match. This guards the sweep of a folder that may hold unrelated files.
bool isUUIDNamedPNG(const fs::path& entry) {
    return entry.extension() == ".png" &&
           platform::foundation::UUID::fromString(entry.stem().string()).has_value();
}

// Compares spelling only, without touching the disk, so it also works for files that are gone.
// "/a/./b.png" matches "/a/b.png", but a link to the same file under another name does not.
bool sameFile(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

bool contains(const std::vector<fs::path>& keep, const fs::path& file) {
    for (const auto& kept : keep) {
        if (sameFile(kept, file)) {
            return true;
        }
    }
    return false;
}

std::vector<fs::path> currentPictures(const std::shared_ptr<platform::host::DesktopPicture>& desktop) {
    std::vector<fs::path> result;
    if (desktop) {
        for (const auto& [display, picture] : desktop->desktopImages()) {
            result.push_back(picture);
        }
    }
    return result;
}

} // namespace

std::shared_ptr<SnapshotManager> SnapshotManager::shared() {
    static std::shared_ptr<SnapshotManager> instance = [] {
        auto folder = platform::foundation::Paths::applicationSupport() / "MarivoltWallpaper" / "Snapshots";
        return make(folder);
    }();
    return instance;
}

void SnapshotManager::installAsSink() {
    SnapshotSink::setShared(shared());
}

std::shared_ptr<SnapshotManager> SnapshotManager::make(std::optional<Path> folder) {
    return make(std::move(folder), Environment{});
}

// Ownership by shared_ptr is required, because applySnapshot relies on weak_from_this(). The
// constructor is private, hence the plain new below.
std::shared_ptr<SnapshotManager> SnapshotManager::make(std::optional<Path> folder, Environment environment) {
    if (!environment.worker) {
        // The cast to Executor reaches the base class's shared(), which the static function of the
        // same name in ThreadPool would otherwise hide. The same holds for MainExecutor below.
        environment.worker =
            static_cast<platform::core::Executor&>(platform::core::ThreadPool::shared()).shared();
    }
    if (!environment.main) {
        environment.main =
            static_cast<platform::core::Executor&>(platform::core::MainExecutor::shared()).shared();
    }
    if (!environment.desktop) {
        environment.desktop = platform::host::DesktopPicture::shared();
    }
    if (!environment.isExtensionPathActive) {
        // Read again for each snapshot, so a change of the setting counts from the next picture
        // on.
        environment.isExtensionPathActive = [] {
            return SharedSettings::shared().activeWallpaperPath().get() == ActiveWallpaperPath::extension;
        };
    }
    std::optional<Path> prepared;
    if (folder) {
        // The host's pictures are read before the folder is emptied; a picture still on a display
        // would otherwise be deleted here.
        prepared = setupSnapshotsDirectory(*folder, currentPictures(environment.desktop));
    }
    return std::shared_ptr<SnapshotManager>(new SnapshotManager(std::move(prepared), std::move(environment)));
}

SnapshotManager::SnapshotManager(std::optional<Path> folder, Environment environment)
    : snapshotsDir_(std::move(folder)), env_(std::move(environment)) {
    if (!snapshotsDir_) {
        return;
    }
    // A picture of the last run that a display still shows stays referenced until replaced.
    for (const auto& [display, picture] : env_.desktop->desktopImages()) {
        // Entries whose key is no UUID are skipped, and so are pictures from other folders, which
        // this manager does not delete anyway. An adopted picture is released when applyWallpaper
        // replaces it.
        auto uuid = UUID::fromString(display);
        if (uuid && sameFile(picture.parent_path(), *snapshotsDir_)) {
            current_[*uuid] = picture;
        }
    }
}

std::optional<fs::path> SnapshotManager::setupSnapshotsDirectory(const Path& folder,
                                                                 const std::vector<Path>& keep) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        AppLogger::warning("Error setting up snapshot directory: " + error.message());
        return std::nullopt;
    }
    // A listing that cannot be opened gives an empty loop, and the folder is still returned as
    // usable. Removal failures are ignored too, so leftovers do not disable snapshots.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!contains(keep, entry.path())) {
            std::error_code ignored;
            fs::remove_all(entry.path(), ignored);
        }
    }
    // The older layout kept "<UUID>.png" files directly in the application-support folder.
    std::error_code listing;
    for (const auto& entry : fs::directory_iterator(folder.parent_path(), listing)) {
        if (isUUIDNamedPNG(entry.path().filename()) && !contains(keep, entry.path())) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
    return folder;
}

void SnapshotManager::applySnapshot(const platform::graphics::Image& image, const DisplayScreen& screen) {
    AppLogger::info("Applying snapshot for screen " + screen.localizedName);
    if (!screen.uuid) {
        throw SimpleError("Screen " + screen.localizedName + " missing id");
    }
    // Queued work holds only a weak reference and does not keep the manager alive. If the manager
    // is gone before the worker starts, nothing is written. The task captures its own copies of
    // the arguments, since the caller's references may have ended by then.
    std::weak_ptr<SnapshotManager> weak = weak_from_this();
    auto uuid = *screen.uuid;
    env_.worker->post([weak, image, uuid, screen] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        Path file;
        try {
            file = self->saveSnapshot(image, uuid);
        } catch (const std::exception& failure) {
            AppLogger::warning(std::string("Failed to save snapshot: ") + failure.what());
            return;
        }
        // noteWritten comes first so that the file is in newest_ even if applyWallpaper sets
        // nothing; the display's next snapshot can then release it.
        self->env_.main->post([weak, uuid, file, screen] {
            if (auto self = weak.lock()) {
                self->noteWritten(uuid, file);
                self->applyWallpaper(file, screen);
            }
        });
    });
}

fs::path SnapshotManager::saveSnapshot(const platform::graphics::Image& image, const UUID& screenUUID) const {
    (void)screenUUID; // the file name is a fresh UUID so every picture set has a new path
    if (!snapshotsDir_) {
        throw SimpleError("Snapshot directory not initialized");
    }
    std::vector<std::uint8_t> png;
    try {
        // An empty image and a failed encoding both end as an empty buffer, so the caller sees one
        // error for either.
        png = image.isEmpty() ? std::vector<std::uint8_t>{} : platform::graphics::encodePNG(image);
    } catch (const std::exception&) {
        png.clear();
    }
    if (png.empty()) {
        throw SimpleError("Failed to convert CGImage to PNG data");
    }
    auto name = UUID().uuidString() + ".png";
    auto file = *snapshotsDir_ / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        // Closing flushes the stream, so the test after it catches a failed open as well as a
        // failed write. The partial file is removed because no map would ever name it.
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(file, ignored);
            throw SimpleError("Could not write the snapshot " + name);
        }
    }
    if (env_.didWrite) {
        env_.didWrite(file);
    }
    AppLogger::info("Saved snapshot " + name);
    return file;
}

void SnapshotManager::applyWallpaper(const Path& file, const DisplayScreen& screen) {
    // current_ stays as it is here. The file is held by newest_ alone, and the next snapshot of
    // the display lets it go.
    if (env_.isExtensionPathActive()) {
        AppLogger::info("Extension path active; not setting a desktop picture");
        return;
    }
    AppLogger::info("Setting Desktop Picture to " + file.string() + " for " + screen.localizedName);
    if (!screen.uuid) {
        AppLogger::warning("Error setting desktop picture: Screen " + screen.localizedName + " missing id");
        return;
    }
    // current_ changes only after the host call has returned. If it throws, the old entry stays
    // and keeps protecting its file.
    try {
        auto done = env_.desktop->setDesktopImage(file, screen.uuid->uuidString());
        AppLogger::info("Desktop picture for " + screen.localizedName + ": " + done);
    } catch (const std::exception& failure) {
        AppLogger::warning(std::string("Error setting desktop picture: ") + failure.what());
        return;
    }
    std::optional<Path> previous;
    if (auto found = current_.find(*screen.uuid); found != current_.end()) {
        previous = found->second;
    }
    // The entry is replaced before the release check; otherwise isReferenced would find the old
    // path in current_ and keep it forever.
    current_[*screen.uuid] = file;
    if (previous && !sameFile(*previous, file)) {
        releaseIfUnreferenced(*previous);
    }
}

// Say a display shows A and B was just written. newest_ moves from A to B, but A survives because
// current_ still names it. applyWallpaper then moves current_ to B, and A is deleted once the host
// no longer reports it.
void SnapshotManager::noteWritten(const UUID& screen, const Path& file) {
    std::optional<Path> previous;
    if (auto found = newest_.find(screen); found != newest_.end()) {
        previous = found->second;
    }
    newest_[screen] = file;
    if (previous) {
        releaseIfUnreferenced(*previous);
    }
}

bool SnapshotManager::isReferenced(const Path& file) const {
    for (const auto& [screen, path] : newest_) {
        if (sameFile(path, file)) {
            return true;
        }
    }
    for (const auto& [screen, path] : current_) {
        if (sameFile(path, file)) {
            return true;
        }
    }
    // Another process (or the desktop itself) may show it on a display this manager never set.
    return contains(currentPictures(env_.desktop), file);
}

void SnapshotManager::releaseIfUnreferenced(const Path& file) {
    // applyWallpaper takes any path, so current_ can name a file outside the snapshots folder;
    // such a file is never deleted here. The host is asked last, after the cheaper tests.
    if (!snapshotsDir_ || !sameFile(file.parent_path(), *snapshotsDir_) || isReferenced(file)) {
        return;
    }
    // A file that cannot be removed stays until a later make() over this folder clears it.
    std::error_code ignored;
    fs::remove(file, ignored);
}

} // namespace marivolt::wallpaper
