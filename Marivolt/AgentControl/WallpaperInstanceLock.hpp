#pragma once

#include <memory>
#include <string>

namespace marivolt {

// Keeps a second copy of the agent from running in the same mode: an exclusive flock on
// "instance.lock" in a folder of the given name under the user's Application Support folder.
// The lock is the open descriptor, so a file left by a process that crashed blocks nothing; the
// file stays on disk and is reused.
class WallpaperInstanceLock {
public:
    // The lock, or null at once when another process holds it. Throws std::filesystem's error
    // when the folder cannot be created, and WallpaperAgentError instanceLock when the file cannot
    // be opened or locked for another reason (a name that is not a safe identifier included).
    static std::unique_ptr<WallpaperInstanceLock> acquire(const std::string& folderName);

    // Keeps `lock` held until the process ends: the kernel closes its descriptor with the process,
    // never before (not even while static objects are destroyed, when a second copy could
    // otherwise start beside a process still shutting down). The lock stays owned by a
    // process-wide list, so it is not lost memory either.
    static void holdUntilProcessEnds(std::unique_ptr<WallpaperInstanceLock> lock);

    ~WallpaperInstanceLock();
    WallpaperInstanceLock(const WallpaperInstanceLock&) = delete;
    WallpaperInstanceLock& operator=(const WallpaperInstanceLock&) = delete;

    int descriptor() const { return descriptor_; }

private:
    explicit WallpaperInstanceLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

} // namespace marivolt
