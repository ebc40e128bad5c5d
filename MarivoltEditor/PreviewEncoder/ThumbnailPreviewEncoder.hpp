#pragma once

#include "MarivoltEditor/VideoEncoder/EncodingEvent.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"

#include "Platform/core/Task.hpp"
#include "Platform/graphics/AffineTransform.hpp"
#include "Platform/graphics/Geometry.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/Composition.hpp"
#include "Platform/media/CompressionSession.hpp"
#include "Platform/media/VideoComposition.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace marivolt {

// The preview encoder's own failures: domain "ThumbnailPreviewEncoder", code -1, the text from
// the editor's strings table.
class PreviewEncoderError : public pelwarn::LocalizedError {
public:
    explicit PreviewEncoderError(const std::string& englishText);
    static constexpr const char* domain = "ThumbnailPreviewEncoder";
    static constexpr int code = -1;
};

// Makes the short silent HEVC Main 10 preview movies of a draft: small (640 x 400, 5 s) and large
// (1920 x 1200, 8 s), cut from the source from the thumbnail time on, filled and centred into the
// target size, at a preview frame rate and a bit rate derived from the source's data rate.
// One run at a time; the fields keep the last run's inputs.
class ThumbnailPreviewEncoder : public platform::reactive::ObservableObject {
public:
    using AssetPtr = std::shared_ptr<const platform::media::Asset>;
    template <class T> using Task = platform::core::Task<T>;

    ThumbnailPreviewEncoder() = default;
    ThumbnailPreviewEncoder(const ThumbnailPreviewEncoder&) = delete;
    ThumbnailPreviewEncoder& operator=(const ThumbnailPreviewEncoder&) = delete;

    const double smallPreviewDuration = 5.0;
    const double largePreviewDuration = 8.0;
    const double compressionPercentage = 40.0;

    platform::reactive::Published<bool> isEncoding{*this, false};
    platform::reactive::Published<double> progress{*this, 0.0};
    platform::reactive::Published<std::exception_ptr> error{*this, nullptr};

    std::optional<std::string> outputURL;
    AssetPtr asset;
    std::shared_ptr<platform::media::MutableComposition> composition;
    std::shared_ptr<platform::media::MutableVideoComposition> videoComposition;

    // One whole run: the range, the composition, the export; `completed` or `failed` at the end.
    Task<void> encodePreview(AssetPtr asset, std::string outputURL, double thumbnailTime,
                             platform::graphics::Size size, bool isLargePreview, EncodingCallback onEvent);

    // The span to cut: from the thumbnail time, moved back to end at the video's end, the whole
    // video when shorter than the preview.
    static Task<platform::media::MediaTimeRange> previewTimeRange(AssetPtr asset, double thumbnailTime,
                                                                  bool isLargePreview);
    static platform::media::MediaTimeRange previewTimeRange(double duration, double thumbnailTime,
                                                            bool isLargePreview);
    // The preview's frame rate for a source of `rate` frames a second (12 to 15 small, 24 to 30
    // large); the composition's frame duration is 1 over its whole part.
    static float previewFrameRate(float rate, bool isLargePreview);
    // 40 % of the source's data rate, capped at 400,000 (small) or 3,840,000 (large); a source
    // without a data rate gets the cap.
    static std::int64_t averageBitRate(float sourceDataRate, bool isLargePreview);

    // Aspect fill of a `render` picture into W x H: the scale and the centring offsets.
    struct Fill {
        double scale = 1;
        double tx = 0;
        double ty = 0;
    };
    static Fill aspectFill(platform::graphics::Size render, int width, int height);

    // The video-only composition of `range` of the first video track, with its video composition.
    Task<std::pair<std::shared_ptr<platform::media::MutableComposition>,
                   std::shared_ptr<platform::media::MutableVideoComposition>>>
    makePreviewComposition(AssetPtr asset, platform::media::MediaTimeRange range, bool isLargePreview);

    // Renders `composition` into `outputURL`; sends progress events only.
    Task<void> exportPreview(platform::graphics::Size size, bool isLargePreview, EncodingCallback onEvent);

    // The compression properties of a preview of `bitRate` at `frameRate` frames a second.
    static platform::media::SessionDictionary compressionProperties(std::int64_t bitRate, double frameRate);

private:
    // Progress updates posted to the main executor hold this weakly: an encoder gone by then
    // takes no update.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The frame pump (blocking, on the export's own thread).
    void renderFrames(int width, int height, std::int64_t bitRate, const EncodingCallback& onEvent);
};

} // namespace marivolt
