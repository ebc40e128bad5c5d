#include "MarivoltWallpaper/ExtensionBridge/WallpaperStills.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/DarwinNotificationCenter.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace marivolt::wallpaper {

namespace fs = std::filesystem;
using pelwarn::AppLogger;
using platform::foundation::DarwinNotificationCenter;

namespace {

void logFailure(std::uint32_t displayID, const std::string& description) {
    AppLogger::error("Could not store the wallpaper still for display " + std::to_string(displayID) + ": " +
                     description);
}

// Writes the whole buffer to a new file created exclusively, then flushes it to the disk, so the
// name that replaces the still never points at a partial file. A file that was created but could
// not be written whole is removed; a name that existed already is left alone.
bool writeNewFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        written += std::size_t(n);
    }
    if (ok && ::fsync(fd) != 0) {
        ok = false;
    }
    if (::close(fd) != 0) {
        ok = false;
    }
    if (!ok) {
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace

std::optional<fs::path> WallpaperStills::directory() {
    try {
        return platform::foundation::Paths::groupContainer(applicationGroup) / "Library" / "Caches" /
               "WallpaperStills";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string WallpaperStills::fileName(std::uint32_t displayID) {
    return "display-" + std::to_string(displayID) + ".jpg";
}

std::optional<fs::path> WallpaperStills::urlForDisplayID(std::uint32_t displayID) {
    auto folder = directory();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / fileName(displayID);
}

platform::core::TaskHandle<bool> WallpaperStills::store(platform::graphics::Image image,
                                                        std::uint32_t displayID) {
    return store(std::move(image), displayID, DarwinNotificationCenter::shared());
}

platform::core::TaskHandle<bool> WallpaperStills::store(platform::graphics::Image image,
                                                        std::uint32_t displayID,
                                                        DarwinNotificationCenter& center) {
    auto target = urlForDisplayID(displayID);
    DarwinNotificationCenter* poster = &center;
    // The pool has no priorities; a store is one short job of it, never the main thread's work.
    return platform::core::spawn(
        platform::core::ThreadPool::shared(),
        [image = std::move(image), displayID, target, poster]() -> platform::core::Task<bool> {
            if (!target) {
                co_return false;
            }
            co_return write(image, displayID, *target, *poster);
        });
}

bool WallpaperStills::write(const platform::graphics::Image& image, std::uint32_t displayID,
                            const fs::path& target, DarwinNotificationCenter& center) {
    const fs::path folder = target.parent_path();
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        logFailure(displayID, error.message());
        return false;
    }

    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::graphics::encodeJPEG(image, compressionQuality);
    } catch (const std::exception&) {
        return false; // the encoder refused the image: nothing is written
    }

    // Temporary names begin with "." and never with "display-", so readers of the stills never
    // see one.
    const fs::path temp = folder / ("." + platform::foundation::UUID().uuidString() + ".jpg");
    if (!writeNewFile(temp, bytes)) {
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        logFailure(displayID, std::strerror(code));
        return false;
    }

    try {
        center.post(stillsChangedNotification);
    } catch (const std::exception& failure) {
        AppLogger::warning(std::string("Could not announce the wallpaper stills: ") + failure.what());
    }
    return true;
}

} // namespace marivolt::wallpaper
