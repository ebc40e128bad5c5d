#pragma once

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Players/PlayableContent.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/Image.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

// The content view of a still-image wallpaper: the image file decoded once, upright and at most
// 6144 pixels on its longer side, shown filling the view (aspect fill, cropped at the long edges).
// The decoding runs on the shared thread pool (a large picture takes a second or two) and the
// image is installed on the main executor; until then the view shows nothing and is not ready to
// reveal, so the player keeps the previous content on screen. It never plays, and hands out image
// mounts that show the same decoded image to a remote host (mounts made while it loads get the
// image when it comes). A file that cannot be read gives a view that shows nothing and reports
// failure. Main thread only.
class StillImageView final : public WallpaperContent {
public:
    static constexpr int defaultMaxPixelSize = 6144;
    // The kind's raw value: still images are a kind no wallpaper record carries.
    static constexpr const char* kindName = "marivolt.stillImage";

    // The item that stands for an image file: id "still-image:" + the file's name, the title
    // "Still image" (localized), the file URL as both URL and thumbnail, app version "local".
    static PlaylistItem playlistItem(const platform::foundation::URL& fileURL);
    static PlaylistItem playlistItem(const std::filesystem::path& file) {
        return playlistItem(platform::foundation::URL::fileURL(file));
    }

    // The still-image loader: image 0 of the file at `url` (a file URL or an absolute path),
    // decoded at once with its orientation applied and its longer side at most `maxPixelSize`
    // (6144 when not positive, never below 1). Null when the file cannot be opened or decoded.
    static std::shared_ptr<const platform::graphics::Image> loadImage(const std::string& url,
                                                                      double maxPixelSize);
    // loadImage on the shared thread pool; the awaiting task carries on on its own executor.
    static platform::core::Task<std::shared_ptr<const platform::graphics::Image>>
    loadImageInBackground(std::string url, double maxPixelSize);

    // The view for the image file at `url`; the decoding starts on the thread pool.
    explicit StillImageView(const std::string& url);
    ~StillImageView() override;

    // True once the decoding has finished, with an image or without.
    bool isLoaded() const { return isLoaded_; }
    // The decoded image; null while loading and when the file could not be read. Kept after
    // dispose().
    const std::shared_ptr<const platform::graphics::Image>& image() const { return image_; }
    bool isDisposed() const { return isDisposed_; }
    // Mounts handed out and not yet cleared by dispose() (unmounted ones included).
    std::size_t remoteMountCount() const { return remoteMounts_.size(); }

    // PlayableView: a still image has no playback.
    void play() override {}
    void pause() override {}
    void stop() override {}
    void dispose() override;
    // The image, once loaded; throws PlayableContentError fileReadCorruptFile when there is none.
    platform::core::Task<platform::graphics::Image> getSnapshot() override;

    // WallpaperContent.
    MarivoltType kind() const override { return kind_; }
    bool isReadyToReveal() const override { return isLoaded_; }
    bool isActivelyPlaying() const override { return false; }
    bool hasFailed() const override { return isLoaded_ && image_ == nullptr; }
    std::optional<double> playbackProgress() const override { return std::nullopt; }
    void setLocallyVisible(bool visible) override;
    std::shared_ptr<ContentMount> makeRemoteMount() override;
    void setHostEnvironment(const std::string&, const std::optional<std::string>&) override {}

private:
    class ImageMount;
    struct Loading;

    void install(std::shared_ptr<const platform::graphics::Image> image);

    MarivoltType kind_ = MarivoltType::unsupported(kindName);
    std::shared_ptr<const platform::graphics::Image> image_;
    bool isDisposed_ = false;
    bool isLoaded_ = false;
    std::vector<std::shared_ptr<ImageMount>> remoteMounts_;
    std::shared_ptr<Loading> loading_; // shared with the decoding job, which may outlive the view
    std::vector<platform::core::Continuation<void>> loadWaiters_; // snapshots waiting for the image
};

} // namespace marivolt::wallpaper
