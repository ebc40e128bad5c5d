/*
 * Ties an exclusive file lock to the lifetime of an object: acquire opens the file and locks it
 * without waiting, the destructor closes the descriptor and so releases the lock, and
 * holdUntilProcessEnds moves the object into a list that is never freed, so its destructor does
 * not run.
 */
#include "Marivolt/AgentControl/WallpaperInstanceLock.hpp"

#include "Marivolt/AgentControl/WallpaperAgentError.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace marivolt {

std::unique_ptr<WallpaperInstanceLock> WallpaperInstanceLock::acquire(const std::string& folderName) {
    using Code = WallpaperAgentError::Code;
    // Checked before the name becomes part of a path, so a rejected name creates no folder.
    if (!platform::foundation::isSafeIdentifier(folderName))
        throw WallpaperAgentError(Code::instanceLock);
    const auto folder = platform::foundation::Paths::applicationSupport() / folderName;
    std::filesystem::create_directories(folder); // its error propagates
    const auto file = folder / "instance.lock";
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw WallpaperAgentError(Code::instanceLock);
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Saved before close, which may overwrite errno. EWOULDBLOCK means that another open
        // descriptor, even one in this process, holds the lock; that is an expected answer and
        // gives null.
        const int failure = errno;
        ::close(fd);
        if (failure == EWOULDBLOCK)
            return nullptr;
        throw WallpaperAgentError(Code::instanceLock);
    }
    return std::unique_ptr<WallpaperInstanceLock>(new WallpaperInstanceLock(fd));
}

void WallpaperInstanceLock::holdUntilProcessEnds(std::unique_ptr<WallpaperInstanceLock> lock) {
    if (!lock)
        return;
    // Never destroyed, on purpose: see the header.
    static auto* held = new std::vector<std::unique_ptr<WallpaperInstanceLock>>;
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    held->push_back(std::move(lock));
}

WallpaperInstanceLock::~WallpaperInstanceLock() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace marivolt
