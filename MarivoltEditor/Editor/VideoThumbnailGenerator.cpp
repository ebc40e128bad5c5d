#include "MarivoltEditor/Editor/VideoThumbnailGenerator.hpp"

#include "MarivoltEditor/Resources/EditorResources.hpp"
#include "PelwarnCore/Extensions/ImageExtensions.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

using platform::graphics::Size;
using platform::media::MediaTime;

VideoThumbnailGenerator::VideoThumbnailGenerator(std::shared_ptr<const platform::media::Asset> asset)
    : asset_(std::move(asset)), generator_(std::make_unique<platform::media::AssetImageGenerator>(asset_)) {
    // Frames come out as the video is shown; tolerances and size keep their defaults.
    generator_->appliesPreferredTrackTransform = true;
}

VideoThumbnailGenerator::VideoThumbnailGenerator(const std::string& url)
    : VideoThumbnailGenerator(platform::media::URLAsset::make(url)) {}

std::optional<double> VideoThumbnailGenerator::cachedSeconds() const {
    if (!assetImage_) {
        return std::nullopt;
    }
    return assetImage_->seconds;
}

platform::core::Task<std::vector<std::uint8_t>>
VideoThumbnailGenerator::generateThumbnail(double seconds, Size size, double compressionQuality) {
    // The frame grab, the resize and the encoding run on the main thread without a suspension,
    // so two requests on one generator never interleave.
    co_await platform::core::resumeOnMain();
    co_return makeThumbnail(seconds, size, compressionQuality);
}

std::vector<std::uint8_t> VideoThumbnailGenerator::makeThumbnail(double seconds, Size size,
                                                                 double compressionQuality) {
    // The cache matches the exact time asked for; the grabber is asked in milliseconds.
    if (!assetImage_ || assetImage_->seconds != seconds) {
        auto result = generator_->copyImage(MediaTime::fromSeconds(seconds, 1000));
        ++frameGrabs_;
        assetImage_ = AssetImage{seconds, std::move(result.image)};
    }
    auto resized = pelwarn::resized(assetImage_->image, size, pelwarn::ResizeMode::aspectFill);
    if (!resized) {
        throw pelwarn::SimpleError(editorLocalizedString("Unable to resize thumbnail image"));
    }
    // One point per pixel: the image's size is the requested size.
    pelwarn::ScaledImage image{std::move(*resized), 1.0};
    auto data = pelwarn::heicData(image, compressionQuality, false);
    if (!data) {
        throw pelwarn::SimpleError(editorLocalizedString("Failed to generate HEIC thumbnail"));
    }
    return std::move(*data);
}

} // namespace marivolt
