#include "Platform/media/VideoComposition.hpp"

#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"

#include <cmath>

namespace platform::media {

MediaTime VideoComposition::effectiveFrameInterval() const {
    if (sourceTrackIDForFrameTiming_ != 0 || !frameDuration_.isNumeric() ||
        frameDuration_ <= MediaTime::zero()) {
        return MediaTime::invalid();
    }
    return frameDuration_;
}

std::shared_ptr<MutableVideoComposition> VideoComposition::mutableCopy() const {
    auto copy = std::make_shared<MutableVideoComposition>();
    copy->setFrameDuration(frameDuration_);
    copy->setRenderSize(renderSize_);
    copy->setSourceTrackIDForFrameTiming(sourceTrackIDForFrameTiming_);
    return copy;
}

core::Task<std::shared_ptr<MutableVideoComposition>>
MutableVideoComposition::makeWithPropertiesOf(std::shared_ptr<const Asset> asset) {
    if (!asset) {
        throw MediaError(MediaError::Code::invalidArgument, "No asset to take the video properties from");
    }
    AssetTrackList video = co_await asset->loadTracks(MediaType::video);
    if (video.empty()) {
        throw MediaError(MediaError::Code::noVideoTrack, "The asset has no video track to compose");
    }
    const TrackInfo& t = video.front()->info();
    auto composition = make();
    MediaTime frame = t.minFrameDuration;
    if (!frame.isNumeric() || frame <= MediaTime::zero()) {
        frame = t.nominalFrameRate > 0 && std::isfinite(t.nominalFrameRate)
                    ? MediaTime::fromSeconds(1.0 / t.nominalFrameRate, 600000)
                    : MediaTime(1, 30);
    }
    composition->setFrameDuration(frame);
    graphics::Rect shown =
        t.preferredTransform.apply(graphics::Rect(0, 0, t.naturalSize.width, t.naturalSize.height));
    composition->setRenderSize(shown.isNull() ? t.naturalSize
                                              : graphics::Size{shown.width(), shown.height()});
    composition->setSourceTrackIDForFrameTiming(t.trackID);
    co_return composition;
}

} // namespace platform::media
