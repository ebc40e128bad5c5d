#pragma once

#include "MarivoltWallpaper/Players/SnapshotSink.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/host/DesktopPicture.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marivolt::wallpaper {

// Keeps the system's desktop picture of every display in line with the live wallpaper in front of
// it on the classic path: each still a player captured is written as "<new UUID>.png" into the
// agent's "Snapshots" folder, off the main thread, and then set as the display's desktop picture
// (unless the extension path is active).
//
// The folder is emptied when the manager is made, and a snapshot is deleted as soon as nothing
// refers to it: it is neither the newest snapshot of a display nor any display's current desktop
// picture (as this manager set it or as the host reports it). So a long run keeps about one file
// per display, and the picture a display shows is never removed from under it.
class SnapshotManager final : public SnapshotSink, public std::enable_shared_from_this<SnapshotManager> {
public:
    using Path = std::filesystem::path;
    using UUID = platform::foundation::UUID;

    struct Environment {
        // Where PNG encoding and writing run; the shared thread pool by default.
        std::shared_ptr<platform::core::Executor> worker;
        // Where the desktop picture is set and the bookkeeping lives; the main executor by default.
        std::shared_ptr<platform::core::Executor> main;
        // The desktop picture host; DesktopPicture::shared() by default.
        std::shared_ptr<platform::host::DesktopPicture> desktop;
        // Whether the system extension path shows the wallpapers (no desktop picture is set then);
        // the shared "activeWallpaperPath" setting by default.
        std::function<bool()> isExtensionPathActive;
        // Called on the writing thread after each file was written (tests look at the thread).
        std::function<void(const Path&)> didWrite;
    };

    // The agent's manager over applicationSupport/MarivoltWallpaper/Snapshots; made on first use.
    static std::shared_ptr<SnapshotManager> shared();
    // Makes shared() the players' snapshot sink.
    static void installAsSink();

    // A manager over `folder` (nullopt: preparing the folder failed, snapshots are disabled).
    // Prepares the folder as setupSnapshotsDirectory does.
    static std::shared_ptr<SnapshotManager> make(std::optional<Path> folder);
    static std::shared_ptr<SnapshotManager> make(std::optional<Path> folder, Environment environment);

    const std::optional<Path>& snapshotsDir() const { return snapshotsDir_; }

    // Main thread. Throws pelwarn::SimpleError "Screen <name> missing id" for a screen without a
    // UUID; everything later is logged and never reaches the caller. Returns once queued.
    void applySnapshot(const platform::graphics::Image& image, const DisplayScreen& screen) override;
    // Any thread. Writes one snapshot and returns its path. Throws SimpleError "Snapshot
    // directory not initialized", "Failed to convert CGImage to PNG data", or the write error.
    Path saveSnapshot(const platform::graphics::Image& image, const UUID& screenUUID) const;
    // Main thread. Sets the file as the screen's desktop picture, on the classic path only.
    void applyWallpaper(const Path& file, const DisplayScreen& screen);

    // Creates `folder`, removes what is inside it and the older layout's "<UUID>.png" files in
    // its parent, keeping every file in `keep` (the displays' current pictures). nullopt when the
    // folder cannot be made.
    static std::optional<Path> setupSnapshotsDirectory(const Path& folder, const std::vector<Path>& keep);

private:
    SnapshotManager(std::optional<Path> folder, Environment environment);

    // Main thread: the newest snapshot of a display was written.
    void noteWritten(const UUID& screen, const Path& file);
    // Main thread: deletes `file` unless something still refers to it.
    void releaseIfUnreferenced(const Path& file);
    bool isReferenced(const Path& file) const;

    std::optional<Path> snapshotsDir_; // written once, by the constructor
    Environment env_;
    // Main thread only:
    std::map<UUID, Path> newest_;  // each display's newest snapshot
    std::map<UUID, Path> current_; // each display's desktop picture as this manager set it
};

} // namespace marivolt::wallpaper
