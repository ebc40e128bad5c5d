#pragma once

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Platform/core/Cancellation.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace marivolt::wallpaper {

// Errors of the media cache; what() is the user-facing description.
class CacheError : public std::runtime_error {
public:
    enum class Kind { assetNotFound, preparationFailed };
    CacheError(Kind kind, std::string payload);
    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

private:
    Kind kind_;
    std::string payload_;
};

// The agent's private copies of video wallpapers. Each item gets one copy, named from its id and
// checksum, made from the library file on first use; handing a copy out marks it as used (its
// modification time), and copies unused for 30 days and leftover temporary files older than an
// hour are removed when the cache is created.
class CacheManager {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // The agent's cache: applicationSupport/MarivoltWallpaper/.cache, made on first use.
    static CacheManager& shared();

    // A cache over `cacheDirectory` (created when missing; a failure is reported by the first
    // cachedURL call). `now` is the clock for "last use" stamps and for pruning.
    explicit CacheManager(std::filesystem::path cacheDirectory, Clock now = nullptr);

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }

    // The path of the item's copy, ready to play, made first when missing. Throws
    // std::invalid_argument for an id that is not a safe file name, CacheError (assetNotFound),
    // std::filesystem::filesystem_error for folder, copy and move failures, and
    // platform::core::CancellationError when `cancellation` is set during the copy.
    std::filesystem::path
    cachedURL(const PlaylistItem& item,
              const std::shared_ptr<platform::core::CancellationState>& cancellation = nullptr);

    // Removes stale copies and temporary files; returns how many were removed.
    int pruneStaleFiles();

    // "<id>-<first 16 letters/digits of the checksum>.mov", or "<id>.mov" without them.
    static std::string fileName(const PlaylistItem& item);
    // True for the names of copies in the making: "<stem>_temp_<UPPER-CASE UUID>.mov".
    static bool isTemporaryFileName(const std::string& name);

private:
    void prepareCachedFile(const PlaylistItem& item, const std::filesystem::path& finalURL,
                           const std::shared_ptr<platform::core::CancellationState>& cancellation);
    bool touch(const std::filesystem::path& path) const;

    std::filesystem::path cacheDirectory_;
    Clock now_;
};

} // namespace marivolt::wallpaper
