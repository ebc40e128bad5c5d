#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/AssetImageGenerator.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// What the editor asks for a thumbnail: HEIC data of a frame at a time, filling a pixel size.
class ThumbnailGenerator {
public:
    virtual ~ThumbnailGenerator() = default;
    virtual platform::core::Task<std::vector<std::uint8_t>>
    generateThumbnail(double seconds, platform::graphics::Size size, double compressionQuality) = 0;
};

// Makes thumbnails of one video: grabs the frame at a time (in display orientation), scales it to
// cover the requested size, crops the overflow evenly and encodes HEIC without an embedded preview.
// The last frame grabbed is kept with the exact time asked for, so thumbnails of several sizes at
// one time decode the frame once. Runs on the main thread, one request at a time.
class VideoThumbnailGenerator final : public ThumbnailGenerator {
public:
    explicit VideoThumbnailGenerator(std::shared_ptr<const platform::media::Asset> asset);
    explicit VideoThumbnailGenerator(const std::string& url);

    const std::shared_ptr<const platform::media::Asset>& asset() const { return asset_; }

    // Throws the frame grabber's error unchanged, or SimpleError "Unable to resize thumbnail
    // image" / "Failed to generate HEIC thumbnail".
    platform::core::Task<std::vector<std::uint8_t>>
    generateThumbnail(double seconds, platform::graphics::Size size, double compressionQuality) override;

    // The blocking body of generateThumbnail, on the calling thread.
    std::vector<std::uint8_t> makeThumbnail(double seconds, platform::graphics::Size size,
                                            double compressionQuality);

    // How many frames were grabbed from the video so far.
    int frameGrabCount() const { return frameGrabs_; }
    // The cached frame's time, as it was asked for.
    std::optional<double> cachedSeconds() const;

private:
    struct AssetImage {
        double seconds;
        platform::graphics::Image image;
    };

    std::shared_ptr<const platform::media::Asset> asset_;
    std::unique_ptr<platform::media::AssetImageGenerator> generator_;
    std::optional<AssetImage> assetImage_;
    int frameGrabs_ = 0;
};

} // namespace marivolt
