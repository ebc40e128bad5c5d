/*
 * Serves two kinds of picture from one decoder: thumbnails and blurred atmospheres. A request
 * first looks in its cache on the main executor, then runs the decoder on the shared pool, and
 * after the await stores the result back on the main executor, so the maps need no lock.
 * Thumbnails are stored only while retention is on, and turning it off empties them at once.
 * Atmospheres ignore that switch and are bounded by a recency list instead, which has to stay in
 * step with their map. A failed decode is not cached, so a later request tries again.
 */
#include "MarivoltWallpaper/MenuBar/MenuBarArtwork.hpp"

#include "Marivolt/DiscoverHero/Material/DiscoverBlurHash.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <algorithm>

namespace marivolt::wallpaper {

namespace graphics = platform::graphics;
using platform::core::Task;
using platform::core::ThreadPool;

// The shared_ptr itself lives on the heap and is never deleted, so no static destructor takes the
// store away at exit while other code may still hold the reference.
const std::shared_ptr<MenuBarArtwork>& MenuBarArtwork::shared() {
    static const auto* instance = new std::shared_ptr<MenuBarArtwork>(make());
    return *instance;
}

// The constructor is private and std::make_shared could not reach it, hence the plain new. Every
// store has to be owned by a shared_ptr, because both coroutines call shared_from_this().
std::shared_ptr<MenuBarArtwork> MenuBarArtwork::make(Decoder decoder) {
    return std::shared_ptr<MenuBarArtwork>(
        new MenuBarArtwork(decoder ? std::move(decoder) : Decoder(loadThumbnail)));
}

MenuBarArtwork::MenuBarArtwork(Decoder decoder) : decoder_(std::move(decoder)) {}

std::string MenuBarArtwork::cacheKey(const Path& file, int maxPixels) {
    return std::to_string(maxPixels) + "|" + file.string();
}

// For "/a/b.jpg" this looks for "/a/b-large.heic". The error_code overload turns a failed lookup
// into false, so the file asked for is used instead of an exception leaving the function.
MenuBarArtwork::Path MenuBarArtwork::largeVariant(const Path& file) {
    auto sibling = file.parent_path() / (file.stem().string() + "-large.heic");
    std::error_code error;
    return std::filesystem::is_regular_file(sibling, error) ? sibling : file;
}

MenuBarArtwork::ImagePtr MenuBarArtwork::loadThumbnail(const Path& file, int maxPixels) {
    auto source = graphics::ImageSource::fromFile(file.string());
    auto properties = source.properties();
    if (!source.isValid() || !properties)
        return nullptr;
    const auto format = source.format();
    // Negative dimensions are clamped to 0 before the cast, which would otherwise wrap them to
    // huge values. 8000 x 6000 is 48,000,000 pixels and passes; 10000 x 6000 is 60,000,000 and
    // gives null.
    if (format == graphics::ImageFormat::heic || format == graphics::ImageFormat::heif) {
        // Decoded whole before it is reduced: refuse what would not fit in memory.
        const auto pixels = std::uint64_t(std::max(properties->pixelWidth, 0)) *
                            std::uint64_t(std::max(properties->pixelHeight, 0));
        if (pixels > maximumWholeDecodePixels)
            return nullptr;
    }
    graphics::DecodeOptions options;
    options.applyOrientation = true;
    options.maxPixelSize = std::max(maxPixels, 1);
    try {
        auto image = graphics::decodeImage(source, options);
        if (image.isEmpty())
            return nullptr;
        return std::make_shared<const graphics::Image>(std::move(image));
    } catch (const std::exception&) {
        return nullptr;
    }
}

MenuBarArtwork::ImagePtr MenuBarArtwork::atmosphereImage(const std::vector<std::uint8_t>& bytes) {
    constexpr int side = DiscoverBlurHash::outputSide;
    if (bytes.size() != std::size_t(side) * side * 4)
        return nullptr;
    try {
        // With alpha at 255, straight and premultiplied values are equal, so the bytes are used
        // unchanged. A row takes 32 * 4 = 128 bytes.
        return std::make_shared<const graphics::Image>(side, side, graphics::PixelFormat::RGBA8Premultiplied,
                                                       std::size_t(side) * 4, bytes);
    } catch (const std::exception&) {
        return nullptr;
    }
}

MenuBarArtwork::ImagePtr MenuBarArtwork::cachedThumbnail(const Path& file, int maxPixels) const {
    auto found = thumbnails_.find(cacheKey(file, maxPixels));
    return found == thumbnails_.end() ? nullptr : found->second;
}

void MenuBarArtwork::setRetainsThumbnails(bool retains) {
    retainsThumbnails_ = retains;
    if (!retains)
        thumbnails_.clear();
}

Task<MenuBarArtwork::ImagePtr> MenuBarArtwork::thumbnail(Path file, int maxPixels) {
    // Holds the store alive across the await, after which its fields are used again.
    auto self = shared_from_this();
    // The key names the file asked for, not the large variant, so a cache hit needs no disk
    // access.
    const auto key = cacheKey(file, maxPixels);
    if (auto cached = cachedThumbnail(file, maxPixels))
        co_return cached;
    // The job gets copies of the decoder, path and size and no pointer to the store, which keeps
    // the pool away from the main thread's fields.
    auto decode =
        platform::core::spawn(ThreadPool::shared(),
                              [decoder = decoder_, chosen = largeVariant(file),
                               maxPixels]() -> Task<ImagePtr> { co_return decoder(chosen, maxPixels); });
    auto image = co_await decode.value();
    if (!image)
        co_return nullptr;
    // Back on the main executor: a decode that ends after the panel closed is not kept.
    if (self->retainsThumbnails_)
        self->thumbnails_[key] = image;
    co_return image;
}

Task<std::optional<MenuBarArtwork::Atmosphere>> MenuBarArtwork::atmosphere(Path file) {
    auto self = shared_from_this();
    if (auto found = atmospheres_.find(file.string()); found != atmospheres_.end()) {
        auto atmosphere = found->second;
        // A hit also counts as use, moving the file to the end of the eviction order.
        markUsed(file);
        co_return atmosphere;
    }
    auto sample = platform::core::spawn(
        ThreadPool::shared(), [decoder = decoder_, file]() -> Task<std::optional<DiscoverBlurHash::Output>> {
            auto image = decoder(file, atmosphereThumbnailPixels);
            if (!image)
                co_return std::nullopt;
            co_return DiscoverBlurHash::output(*image);
        });
    auto output = co_await sample.value();
    if (!output)
        co_return std::nullopt;
    Atmosphere atmosphere{
        atmosphereImage(output->original), atmosphereImage(output->light),
        graphics::Color::sRGB(output->canvas.red, output->canvas.green, output->canvas.blue)};
    if (!atmosphere.dark || !atmosphere.light)
        co_return std::nullopt;
    self->atmospheres_[file.string()] = atmosphere;
    self->markUsed(file);
    co_return atmosphere;
}

void MenuBarArtwork::markUsed(const Path& file) {
    // Removing the path first keeps it in the list once. When a 17th file is added, the front one
    // loses both its atmosphere and its place in the list.
    std::erase(atmosphereRecency_, file);
    atmosphereRecency_.push_back(file);
    while (atmosphereRecency_.size() > atmosphereCapacity) {
        atmospheres_.erase(atmosphereRecency_.front().string());
        atmosphereRecency_.erase(atmosphereRecency_.begin());
    }
}

} // namespace marivolt::wallpaper
