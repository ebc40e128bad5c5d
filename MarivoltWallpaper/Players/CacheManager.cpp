/*
 * Keeps playable copies of library videos in one folder and hands out their paths. cachedURL
 * reuses a copy that is present, or prepares one under a temporary name and links it to its final
 * name when complete. Each reuse renews the file's modification time, which is what pruning, run
 * once by the constructor, judges age by.
 */
#include "MarivoltWallpaper/Players/CacheManager.hpp"

#include "MarivoltKit/Video/VideoPlaybackPreparation.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cctype>
#include <regex>
#include <sys/stat.h>

namespace marivolt::wallpaper {

namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

// One hour for leftovers of interrupted preparations, 30 days for finished copies.
constexpr auto kTemporaryMaxAge = std::chrono::seconds(3600);
constexpr auto kCopyMaxAge = std::chrono::seconds(2'592'000);

void logInfo(const std::string& message) {
    pelwarn::AppLogger::info("[CacheManager]: " + message);
}
void logWarn(const std::string& message) {
    pelwarn::AppLogger::warning("[CacheManager]: " + message);
}

std::string describe(CacheError::Kind kind, const std::string& payload) {
    return (kind == CacheError::Kind::assetNotFound ? "Asset not found: " : "Preparation failed: ") + payload;
}

system_clock::time_point fromTimespec(const timespec& ts) {
    return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// Library items store their file as an absolute URL string; plain paths are accepted as well.
fs::path libraryPath(const std::string& url) {
    // Cutting the seven characters of the scheme leaves the slash that follows them as the root of
    // an absolute path.
    constexpr std::string_view scheme = "file://";
    if (url.rfind(scheme, 0) == 0) {
        return fs::path(url.substr(scheme.size()));
    }
    return fs::path(url);
}

} // namespace

// The base is initialised before the members, so describe reads the payload before it is moved
// away.
CacheError::CacheError(Kind kind, std::string payload)
    : std::runtime_error(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

CacheManager& CacheManager::shared() {
    static CacheManager instance(platform::foundation::Paths::applicationSupport() / "MarivoltWallpaper" /
                                 ".cache");
    return instance;
}

// An empty clock falls back to the system clock. The clock must be set before the body runs, since
// pruning reads it.
CacheManager::CacheManager(fs::path cacheDirectory, Clock now)
    : cacheDirectory_(std::move(cacheDirectory)),
      now_(now ? std::move(now) : Clock([] { return system_clock::now(); })) {
    std::error_code ec;
    fs::create_directories(cacheDirectory_, ec);
    if (ec) {
        // Not fatal: cachedURL recreates the folder and reports the failure to its caller.
        logWarn("Failed to create cache directory: " + ec.message());
    }
    logInfo("CacheManager initialized");
    logInfo("Cache directory: " + cacheDirectory_.string());
    pruneStaleFiles();
}

// The checksum is part of the name, so an item whose checksum changes gets a new copy instead of
// the old one. Only the first 16 letters and digits count: id "w1" with checksum "ab:12-c" gives
// "w1-ab12c.mov", and a checksum with none gives "w1.mov".
std::string CacheManager::fileName(const PlaylistItem& item) {
    std::string suffix;
    if (item.checksum) {
        for (unsigned char c : *item.checksum) {
            if (std::isalnum(c) && suffix.size() < 16) {
                suffix.push_back(static_cast<char>(c));
            }
        }
    }
    return suffix.empty() ? item.marivoltId + ".mov" : item.marivoltId + "-" + suffix + ".mov";
}

// Must match the names prepareCachedFile builds. A temporary file that fails the pattern is kept
// for 30 days instead of an hour.
bool CacheManager::isTemporaryFileName(const std::string& name) {
    static const std::regex pattern(
        R"(^.+_temp_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.mov$)");
    return std::regex_match(name, pattern);
}

bool CacheManager::touch(const fs::path& path) const {
    std::error_code ec;
    auto stamp = fs::file_time_type::clock::from_sys(now_());
    fs::last_write_time(path, stamp, ec);
    return !ec;
}

fs::path CacheManager::cachedURL(const PlaylistItem& item,
                                 const std::shared_ptr<platform::core::CancellationState>& cancellation) {
    // The id becomes part of a file name, so it is checked before any path is built from it.
    if (!platform::foundation::isSafeIdentifier(item.marivoltId)) {
        throw std::invalid_argument("Unsafe wallpaper id for a cache file: " + item.marivoltId);
    }
    fs::path finalURL = cacheDirectory_ / fileName(item);
    // The touch marks the copy as used. If it fails, the file is prepared again.
    if (fs::is_regular_file(finalURL) && touch(finalURL)) {
        logInfo("Using existing cached file for " + item.title);
        return finalURL;
    }
    logInfo("Preparing " + item.title + " from Library assets");
    prepareCachedFile(item, finalURL, cancellation);
    return finalURL;
}

void CacheManager::prepareCachedFile(const PlaylistItem& item, const fs::path& finalURL,
                                     const std::shared_ptr<platform::core::CancellationState>& cancellation) {
    fs::path source = libraryPath(item.url);
    // Tested first, so a missing source leaves no folder or temporary file behind.
    if (!fs::exists(source)) {
        throw CacheError(CacheError::Kind::assetNotFound, source.string());
    }
    if (!fs::is_directory(cacheDirectory_)) {
        logWarn("Cache directory missing; recreating it");
        fs::create_directories(cacheDirectory_);
    }
    // The fresh UUID keeps simultaneous requests for one item from writing to the same file. The
    // file sits in the cache folder because a hard link cannot cross file systems.
    fs::path temporary = cacheDirectory_ / (finalURL.stem().string() + "_temp_" +
                                            platform::foundation::UUID().uuidString() + ".mov");
    auto removeTemporary = [&] {
        std::error_code ignored;
        fs::remove(temporary, ignored);
    };
    try {
        VideoPlaybackPreparation::prepare(source, temporary, cancellation);
    } catch (...) {
        // Runs for every exception, then passes it on unchanged.
        removeTemporary();
        throw;
    }
    // The link below names this same file, so the final copy carries the stamp too.
    touch(temporary);
    // Refuse to replace a copy another request finished meanwhile: a hard link fails with
    // EEXIST where rename would overwrite.
    std::error_code ec;
    fs::create_hard_link(temporary, finalURL, ec);
    // Losing the race counts as success: the caller gets the path of the other request's copy.
    if (ec == std::errc::file_exists) {
        logInfo("Cache file already exists, skipping move");
    } else if (ec) {
        removeTemporary();
        throw fs::filesystem_error("Cannot move the cached file into place", temporary, finalURL, ec);
    }
    // After a successful link this drops only the extra name and the data stays under the final
    // one; after a lost race it deletes the duplicate.
    removeTemporary();
}

int CacheManager::pruneStaleFiles() {
    auto now = now_();
    int removed = 0;
    std::error_code ec;
    fs::directory_iterator it(cacheDirectory_, ec);
    if (ec) {
        return 0;
    }
    for (const auto& entry : it) {
        struct stat st {};
        // lstat does not follow symbolic links, so links are skipped along with folders.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        // The later of the two times counts, so a file that kept an old modification time when it
        // was placed here today is not removed. The change time comes from the system, not from
        // the injected clock.
        auto lastUse = std::max(fromTimespec(st.st_mtim), fromTimespec(st.st_ctim));
        auto maxAge = isTemporaryFileName(entry.path().filename().string())
                          ? std::chrono::duration_cast<system_clock::duration>(kTemporaryMaxAge)
                          : std::chrono::duration_cast<system_clock::duration>(kCopyMaxAge);
        // A file of exactly the maximum age stays. One that cannot be removed is passed over and
        // not counted.
        if (now - lastUse > maxAge) {
            std::error_code removeError;
            if (fs::remove(entry.path(), removeError)) {
                ++removed;
            }
        }
    }
    if (removed > 0) {
        logInfo("Pruned " + std::to_string(removed) + " stale cached file(s)");
    }
    return removed;
}

} // namespace marivolt::wallpaper
