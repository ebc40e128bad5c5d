#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/media/MediaProbe.hpp"
#include "Platform/media/MediaTime.hpp"
#include "Platform/media/MediaType.hpp"

#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

// One span of a source file's video track placed on an asset's timeline. A movie file is one
// segment; a composition lists the spans inserted into its track.
struct PlaybackSegment {
    std::filesystem::path file;
    int sourceTrackID = 0;
    MediaTimeRange sourceRange;                // on the file's timeline
    MediaTime targetStart = MediaTime::zero(); // on the asset's timeline
};

// What a player or an image generator needs to show an asset's video.
struct PlaybackSource {
    std::vector<PlaybackSegment> segments; // in timeline order
    MediaTime duration;
    graphics::Size naturalSize;
    graphics::AffineTransform preferredTransform;
    float nominalFrameRate = 0;
    MediaTime minFrameDuration;
};

class Asset;

// A track of an asset. Its properties are known once the track is handed out; the load
// functions keep the asynchronous shape callers use for every media property.
class AssetTrack {
public:
    AssetTrack(std::shared_ptr<const Asset> asset, TrackInfo info, std::filesystem::path file)
        : asset_(std::move(asset)), info_(std::move(info)), file_(std::move(file)) {}
    virtual ~AssetTrack() = default;

    int trackID() const { return info_.trackID; }
    MediaType mediaType() const { return info_.mediaType; }
    const TrackInfo& info() const { return info_; }
    // The file the track's samples live in.
    const std::filesystem::path& file() const { return file_; }
    std::shared_ptr<const Asset> asset() const { return asset_; }

    // Virtual, so a stand-in track can fail or stall a load.
    virtual core::Task<float> loadNominalFrameRate() const { co_return info_.nominalFrameRate; }
    virtual core::Task<MediaTime> loadMinFrameDuration() const { co_return info_.minFrameDuration; }
    virtual core::Task<graphics::Size> loadNaturalSize() const { co_return info_.naturalSize; }
    virtual core::Task<graphics::AffineTransform> loadPreferredTransform() const {
        co_return info_.preferredTransform;
    }
    virtual core::Task<MediaTimeRange> loadTimeRange() const { co_return info_.timeRange; }
    // One description per sample entry (the codec's code and its configuration atoms).
    virtual core::Task<std::vector<FormatDescription>> loadFormatDescriptions() const {
        co_return info_.formatDescriptions;
    }
    // The average data rate in bits per second, from the sample sizes of the index (no decoding).
    virtual core::Task<float> loadEstimatedDataRate() const { co_return info_.estimatedDataRate; }
    // The track header's enabled flag and volume (1.0 full).
    virtual core::Task<bool> loadIsEnabled() const { co_return info_.isEnabled; }
    virtual core::Task<float> loadPreferredVolume() const { co_return info_.preferredVolume; }

private:
    std::shared_ptr<const Asset> asset_;
    TrackInfo info_;
    std::filesystem::path file_;
};

using AssetTrackList = std::vector<std::shared_ptr<AssetTrack>>;

// Timed audiovisual media: a movie file or a composition.
class Asset : public std::enable_shared_from_this<Asset> {
public:
    virtual ~Asset() = default;

    // Asynchronous property loading. Reading the file happens on the shared thread pool; the
    // caller resumes on its own executor. Errors are MediaError exceptions.
    virtual core::Task<MediaTime> loadDuration() const = 0;
    virtual core::Task<AssetTrackList> loadTracks(MediaType type) const = 0;

    // The same, blocking the calling thread (for worker threads of the players and generators).
    virtual MediaTime duration() const = 0;
    virtual AssetTrackList tracks(MediaType type) const = 0;
    // The duration when it is known without reading the file (loaded before), else nothing.
    virtual std::optional<MediaTime> durationIfLoaded() const = 0;
    // The video of the asset as decodable segments. Throws MediaError (noVideoTrack and the errors
    // of reading the file).
    virtual PlaybackSource playbackSource() const = 0;
};

// A movie file named by a file URL ("file:///path/to/movie.mov") or an absolute path. Only local
// files are accepted: any other scheme fails every load with MediaError (unsupportedURL).
class URLAsset final : public Asset {
public:
    static std::shared_ptr<URLAsset> make(const std::string& url);

    const std::string& url() const { return url_; }
    // The local path, or nothing when the URL is not a local file URL.
    const std::optional<std::filesystem::path>& path() const { return path_; }

    core::Task<MediaTime> loadDuration() const override;
    core::Task<AssetTrackList> loadTracks(MediaType type) const override;
    MediaTime duration() const override;
    AssetTrackList tracks(MediaType type) const override;
    std::optional<MediaTime> durationIfLoaded() const override;
    PlaybackSource playbackSource() const override;

    // Parses a file URL or absolute path into a local path; nothing for other URLs. Percent
    // escapes are decoded; "file://localhost/..." counts as local, any other host does not.
    static std::optional<std::filesystem::path> localPathFromURL(const std::string& url);

private:
    explicit URLAsset(std::string url);
    const MediaFileInfo& info() const; // reads the file once; rethrows a failure every time

    std::string url_;
    std::optional<std::filesystem::path> path_;
    mutable std::mutex mutex_; // guards info_ and error_
    mutable std::optional<MediaFileInfo> info_;
    mutable std::exception_ptr error_;
};

} // namespace platform::media
