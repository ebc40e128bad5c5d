#pragma once

#include "Platform/media/Asset.hpp"
#include "Platform/media/PixelBuffer.hpp"
#include "Platform/media/PixelBufferConverter.hpp"
#include "Platform/media/SampleBuffer.hpp"
#include "Platform/media/VideoComposition.hpp"
#include "Platform/media/VideoDecoder.hpp"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media::detail {

// Draws a video composition's instructions over an asset's video tracks, one picture per frame
// duration: each layer's track is decoded span by span from the files it shows, its picture
// mapped by the layer's transform into the render area and blended with the layer's opacity,
// bottom layer first. Pictures are 10-bit 4:2:0 full range. One compositor serves one thread.
class VideoCompositor {
public:
    // Throws MediaError (invalidArgument) for a composition without a positive frame duration or
    // render size, and the errors of reading the asset's tracks.
    VideoCompositor(std::shared_ptr<const Asset> asset, const AssetTrackList& tracks,
                    std::shared_ptr<const VideoComposition> composition, const MediaTimeRange& range);
    ~VideoCompositor();

    // The picture of the next frame time, or nothing after the last one. Throws MediaError when a
    // source cannot be read on (a file cut short) or decoded.
    std::optional<SampleBuffer> next();
    bool finished() const { return finished_; }

private:
    struct Layer;
    Layer* layerFor(int trackID);
    const PixelBuffer* pictureAt(Layer& layer, const MediaTime& time,
                                 const graphics::AffineTransform& transform, graphics::Rect* placed);

    std::shared_ptr<const VideoComposition> composition_;
    std::map<int, std::vector<PlaybackSegment>> segments_; // by track, in timeline order
    std::map<int, std::unique_ptr<Layer>> layers_;
    MediaTime frameDuration_;
    MediaTime end_;
    std::int64_t index_ = 0;
    bool finished_ = false;
    int width_ = 0;
    int height_ = 0;
};

} // namespace platform::media::detail
