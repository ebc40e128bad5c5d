#include "MarivoltWallpaper/Players/StillImageView.hpp"

#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Layer.hpp"

#include <climits>
#include <cmath>

namespace marivolt::wallpaper {

namespace graphics = platform::graphics;
namespace ui = platform::ui;
using platform::foundation::URL;

namespace {

// The file a URL string names: a file URL, or an absolute path as it stands.
std::optional<std::filesystem::path> filePath(const std::string& url) {
    if (!url.empty() && url.front() == '/') {
        return std::filesystem::path(url);
    }
    if (auto parsed = URL::parse(url); parsed && parsed->isFileURL()) {
        return parsed->filePath();
    }
    return std::nullopt;
}

// The longest side the decoder may give: the asked size when positive, else the default; at least 1.
int boundedPixelSize(double maxPixelSize) {
    double size = maxPixelSize > 0 ? maxPixelSize : StillImageView::defaultMaxPixelSize;
    size = std::max(1.0, size);
    if (size >= double(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<int>(std::floor(size));
}

void showImage(ui::Layer& layer, std::shared_ptr<const graphics::Image> image) {
    layer.setContents(std::move(image));
    layer.setContentsGravity(ui::ContentsGravity::resizeAspectFill);
    layer.setMasksToBounds(true);
}

} // namespace

// One remote copy of the picture: a layer of its own holding the shared decoded image.
class StillImageView::ImageMount final : public ContentMount {
public:
    explicit ImageMount(std::shared_ptr<const graphics::Image> image) : layer_(ui::Layer::make()) {
        showImage(*layer_, std::move(image));
    }

    std::shared_ptr<ui::Layer> layer() const override { return layer_; }
    void show(std::shared_ptr<const graphics::Image> image) { showImage(*layer_, std::move(image)); }
    void layout(graphics::Rect frame, double scale) override {
        layer_->setFrame(frame);
        contentsScale_ = scale;
    }
    void unmount() override {
        layer_->setContents(nullptr);
        layer_->removeFromSuperlayer();
    }
    double contentsScale() const { return contentsScale_; }

private:
    std::shared_ptr<ui::Layer> layer_;
    double contentsScale_ = 1; // the layers here draw at the window's scale; kept for the host
};

PlaylistItem StillImageView::playlistItem(const URL& fileURL) {
    PlaylistItem item;
    item.marivoltId = "still-image:" + fileURL.lastPathComponent();
    item.title = pelwarn::Bundle::main().localizedString("Still image");
    item.url = fileURL.absoluteString();
    item.thumbnailUrl = fileURL.absoluteString();
    item.type = MarivoltType::unsupported(kindName);
    item.appVersion = "local";
    item.checksum = std::nullopt;
    item.duration = std::nullopt;
    return item;
}

std::shared_ptr<const graphics::Image> StillImageView::loadImage(const std::string& url,
                                                                 double maxPixelSize) {
    auto path = filePath(url);
    if (!path) {
        return nullptr;
    }
    auto source = graphics::ImageSource::fromFile(path->string());
    if (!source.isValid()) {
        return nullptr;
    }
    graphics::DecodeOptions options;
    options.applyOrientation = true;
    options.maxPixelSize = boundedPixelSize(maxPixelSize);
    try {
        auto image = graphics::decodeImage(source, options);
        if (image.isEmpty()) {
            return nullptr;
        }
        return std::make_shared<const graphics::Image>(std::move(image));
    } catch (const std::exception&) {
        // The codec refused the bytes, or the header promised more pixels than can be held.
        return nullptr;
    }
}

// The decoding job's way back to its view: cleared (on the main thread) when the view goes.
struct StillImageView::Loading {
    StillImageView* view = nullptr;
};

platform::core::Task<std::shared_ptr<const graphics::Image>>
StillImageView::loadImageInBackground(std::string url, double maxPixelSize) {
    co_await platform::core::resumeOn(platform::core::ThreadPool::shared());
    co_return loadImage(url, maxPixelSize);
}

StillImageView::StillImageView(const std::string& url) : loading_(std::make_shared<Loading>()) {
    showImage(*layer(), nullptr);
    loading_->view = this;
    // Decoding a large picture takes long enough to stall every display: off the main thread.
    platform::core::ThreadPool::shared().post([loading = loading_, url] {
        auto image = loadImage(url, defaultMaxPixelSize);
        platform::core::MainExecutor::shared().post([loading, image = std::move(image)] {
            if (loading->view) {
                loading->view->install(image);
            }
        });
    });
}

StillImageView::~StillImageView() {
    loading_->view = nullptr;
}

void StillImageView::install(std::shared_ptr<const graphics::Image> image) {
    image_ = std::move(image);
    isLoaded_ = true;
    if (!isDisposed_) {
        showImage(*layer(), image_);
        for (const auto& mount : remoteMounts_) {
            mount->show(image_);
        }
    }
    auto waiters = std::move(loadWaiters_);
    loadWaiters_.clear();
    for (auto& waiter : waiters) {
        waiter.resume();
    }
}

void StillImageView::dispose() {
    if (isDisposed_) {
        return;
    }
    isDisposed_ = true;
    layer()->setContents(nullptr);
    for (const auto& mount : remoteMounts_) {
        mount->unmount();
    }
    remoteMounts_.clear();
}

platform::core::Task<graphics::Image> StillImageView::getSnapshot() {
    co_await platform::core::resumeOnMain();
    if (!isLoaded_) {
        // Resumed by install(); a view destroyed first breaks the wait instead.
        auto wait = [this](platform::core::Continuation<void> continuation) {
            loadWaiters_.push_back(std::move(continuation));
        };
        co_await platform::core::withContinuation<void>(wait);
    }
    if (!image_) {
        throw PlayableContentError(PlayableContentError::Code::fileReadCorruptFile,
                                   "The file couldn't be opened because it isn't in the correct format.");
    }
    co_return *image_;
}

void StillImageView::setLocallyVisible(bool visible) {
    layer()->setHidden(!visible);
}

std::shared_ptr<ContentMount> StillImageView::makeRemoteMount() {
    if (isDisposed_) {
        return nullptr;
    }
    auto mount = std::make_shared<ImageMount>(image_);
    remoteMounts_.push_back(mount);
    return mount;
}

} // namespace marivolt::wallpaper
