#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"

#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <map>

namespace marivolt::displaysettings {

using namespace platform::declarative;
namespace graphics = platform::graphics;

namespace {

// Never emptied: every imported still gets a new file name, so a stale entry is never shown for a
// newly chosen picture.
std::map<std::filesystem::path, std::shared_ptr<const graphics::Image>>& cache() {
    static auto* map = new std::map<std::filesystem::path, std::shared_ptr<const graphics::Image>>();
    return *map;
}

} // namespace

std::shared_ptr<const graphics::Image> downsampledImage(const std::filesystem::path& file) {
    auto& images = cache();
    if (const auto found = images.find(file); found != images.end())
        return found->second;
    const auto source = graphics::ImageSource::fromFile(file.string());
    if (!source.isValid())
        return nullptr;
    graphics::DecodeOptions options;
    options.applyOrientation = true;
    options.maxPixelSize = stillImageMaxPixelSize;
    std::shared_ptr<const graphics::Image> image;
    try {
        image = std::make_shared<const graphics::Image>(graphics::decodeImage(source, options));
    } catch (const std::exception&) {
        return nullptr;
    }
    images.emplace(file, image);
    return image;
}

std::size_t downsampledImageCacheCount() {
    return cache().size();
}

std::optional<Image> thumbnailImage(const std::string& url) {
    const auto parsed = platform::foundation::URL::parse(url);
    if (!parsed || !parsed->isFileURL())
        return std::nullopt;
    const auto path = parsed->filePath();
    if (!path)
        return std::nullopt;
    // One file image per file while a view shows it: the image views compare it by identity, so a
    // new one on every redraw (a configuration change rebuilds every tile and card) would draw the
    // picture again and decode the file again each time. A file written anew since is read anew.
    struct Entry {
        std::weak_ptr<graphics::FileImage> image;
        std::filesystem::file_time_type written;
        std::uintmax_t size = 0;
    };
    static auto* shown = new std::map<std::filesystem::path, Entry>();
    std::error_code error;
    const auto written = std::filesystem::last_write_time(*path, error);
    const auto size = error ? 0 : std::filesystem::file_size(*path, error);
    auto& entry = (*shown)[*path];
    auto image = entry.image.lock();
    if (!image || error || entry.written != written || entry.size != size) {
        image = graphics::FileImage::byReferencing(*path);
        entry = Entry{image, error ? std::filesystem::file_time_type() : written, error ? 0 : size};
    }
    // Entries whose image no view holds any more go when the map has grown.
    if (shown->size() > 256)
        std::erase_if(*shown, [](const auto& item) { return item.second.image.expired(); });
    return Image::referencing(std::move(image));
}

AnyView surfaceThumbnail(const std::optional<std::filesystem::path>& stillImageURL,
                         const std::optional<PlaylistItem>& item) {
    std::vector<AnyView> layers{AnyView(Color::secondaryLabel().opacity(0.25))};
    std::optional<Image> image;
    if (stillImageURL)
        if (auto still = downsampledImage(*stillImageURL))
            image = Image(still, 1);
    if (!image && item)
        image = thumbnailImage(item->thumbnailUrl);
    if (image)
        layers.push_back(AnyView(image->resizable()).aspectRatio(std::nullopt, ContentMode::fill));
    return ZStack(Alignment::center(), std::move(layers));
}

std::optional<PlaylistItem> currentItem(const std::optional<PlayerQueue>& queue) {
    if (!queue || queue->index < 0 || queue->index >= std::int64_t(queue->items.size()))
        return std::nullopt;
    return queue->items[std::size_t(queue->index)];
}

} // namespace marivolt::displaysettings
