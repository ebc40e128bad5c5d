/*
 * Answers picture requests from memory and fills that memory through background decodes. image()
 * returns a kept picture or posts a decode, whose result is posted back to the main executor,
 * where finished() files it as a picture or a failure. Between calls a path is therefore in at
 * most one of entries_, inFlight_ and failed_. The maps need no lock, because the task works on
 * copies and shares just the atomic decode counter with the main thread.
 */
#include "MarivoltUI/Showcase/NewDiscoverImageCache.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/FileImage.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <exception>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
namespace graphics = platform::graphics;

namespace {
// The cards are at most a few hundred points wide: larger pictures are scaled down while they
// are decoded, so one picture never holds more than 2048 x 2048 pixels in the cache.
constexpr int kLongestSide = 2048;
} // namespace

std::shared_ptr<const graphics::Image> decodeNewDiscoverImage(const fs::path& file, std::int64_t maxPixels) {
    // The header alone first: a small file may announce an enormous picture.
    const auto size = graphics::FileImage::byReferencing(file)->pixelSize();
    if (!size || size->width < 1 || size->height < 1)
        return nullptr;
    // Both factors are widened before the product: 50000 x 50000 is 2.5 billion, past a 32-bit
    // int. An 8000 x 8000 header equals the default cap of 64,000,000 and still passes.
    if (std::int64_t(size->width) * std::int64_t(size->height) > maxPixels)
        return nullptr;
    try {
        auto source = graphics::ImageSource::fromFile(file.string());
        if (!source.isValid())
            return nullptr;
        graphics::DecodeOptions options;
        options.maxPixelSize = kLongestSide;
        auto decoded = graphics::decodeImage(source, options);
        if (std::int64_t(decoded.width()) * std::int64_t(decoded.height()) > maxPixels)
            return nullptr; // the header lied
        return std::make_shared<const graphics::Image>(std::move(decoded));
    } catch (const std::exception&) {
        return nullptr;
    }
}

NewDiscoverImageCache::NewDiscoverImageCache(Limits limits, platform::core::Executor& decoder)
    : limits_(limits), decoder_(decoder) {}

std::shared_ptr<NewDiscoverImageCache> NewDiscoverImageCache::make(Limits limits,
                                                                   platform::core::Executor& decoder) {
    return std::shared_ptr<NewDiscoverImageCache>(new NewDiscoverImageCache(limits, decoder));
}

const std::shared_ptr<NewDiscoverImageCache>& NewDiscoverImageCache::shared() {
    static const std::shared_ptr<NewDiscoverImageCache> cache =
        make(Limits{}, platform::core::ThreadPool::shared());
    return cache;
}

// The non-throwing file calls give a missing file a stamp too, size 0 and the library's minimum
// time, so it compares equal until something appears at that path.
NewDiscoverImageCache::FileStamp NewDiscoverImageCache::stampOf(const fs::path& file) {
    FileStamp stamp;
    std::error_code error;
    stamp.size = fs::file_size(file, error);
    if (error)
        stamp.size = 0;
    stamp.time = fs::last_write_time(file, error);
    return stamp;
}

std::shared_ptr<const graphics::Image> NewDiscoverImageCache::image(const fs::path& file) {
    if (auto found = entries_.find(file); found != entries_.end()) {
        recency_.splice(recency_.begin(), recency_, found->second.place);
        return found->second.image;
    }
    if (inFlight_.contains(file))
        return nullptr;
    if (auto failure = failed_.find(file); failure != failed_.end()) {
        if (failure->second == stampOf(file))
            return nullptr; // the same bytes that gave no picture
        failed_.erase(failure);
    }
    inFlight_.insert(file);
    // A pending decode does not keep the cache alive, and a result that arrives after its end is
    // dropped. This needs a cache owned by a shared_ptr, which make() ensures.
    std::weak_ptr<NewDiscoverImageCache> weak = weak_from_this();
    const std::int64_t maxPixels = limits_.maxPixels;
    auto decodes = decodes_;
    decoder_.post([weak, file, maxPixels, decodes] {
        // Stamped before the read: if the file is rewritten during a failing decode, the older
        // stamp is recorded and the next request tries again.
        const FileStamp stamp = stampOf(file);
        auto picture = decodeNewDiscoverImage(file, maxPixels);
        decodes->fetch_add(1);
        platform::core::MainExecutor::shared().post([weak, file, picture, stamp] {
            if (auto cache = weak.lock())
                cache->finished(file, picture, stamp);
        });
    });
    return nullptr;
}

void NewDiscoverImageCache::finished(const fs::path& file, std::shared_ptr<const graphics::Image> image,
                                     FileStamp stamp) {
    inFlight_.erase(file);
    if (!image) {
        failed_[file] = stamp;
        return;
    }
    const std::size_t size = std::size_t(image->width()) * std::size_t(image->height()) * 4;
    if (size > limits_.maxBytes) {
        failed_[file] = stamp; // never fits: not kept, and not decoded again while unchanged
        return;
    }
    recency_.push_front(file);
    entries_[file] = Entry{std::move(image), size, recency_.begin()};
    bytes_ += size;
    // The new picture is at the front and fits maxBytes by itself, so with maxImages at least 1 it
    // outlives this loop. A 2048 x 2048 picture counts 16 MiB, so a 17th of that size overflows
    // the default 256 MiB and the one at the back leaves.
    while (!recency_.empty() && (entries_.size() > limits_.maxImages || bytes_ > limits_.maxBytes)) {
        const fs::path oldest = recency_.back();
        recency_.pop_back();
        auto gone = entries_.find(oldest);
        bytes_ -= gone->second.bytes;
        entries_.erase(gone);
    }
    // Sent after the entry is stored, so a listener that calls image() at once finds the picture;
    // failures send nothing.
    objectWillChange.send(platform::reactive::Void{});
}

} // namespace marivolt
