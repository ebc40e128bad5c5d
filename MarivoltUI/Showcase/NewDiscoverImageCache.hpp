#pragma once

// The showcase's pictures, decoded once and kept: the files come from folders the user can write
// to, so a file's header is read first and an image above the pixel cap is never decoded; the
// decode runs on a background executor and the cache announces each new picture through
// `objectWillChange` (on the main executor), so the cards that asked draw it then and their palette
// until then. Bounded by count and by decoded bytes, the least recently used picture leaving first.
// A file that does not give a picture is not asked again until it changes (size or time).
// Main thread only, apart from the decode.

#include "Platform/core/Executor.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>

namespace marivolt {

class NewDiscoverImageCache : public platform::reactive::ObservableObject,
                              public std::enable_shared_from_this<NewDiscoverImageCache> {
public:
    struct Limits {
        std::size_t maxImages = 160;
        std::size_t maxBytes = std::size_t(256) << 20; // decoded RGBA bytes
        std::int64_t maxPixels = 64'000'000;           // a larger header is refused undecoded
    };

    static std::shared_ptr<NewDiscoverImageCache> make(Limits limits, platform::core::Executor& decoder);
    // The process's cache (default limits, the shared thread pool), made on first use.
    static const std::shared_ptr<NewDiscoverImageCache>& shared();

    // The decoded picture of `file` when it is there (and marks it most recently used); otherwise
    // asks for its decode (once while one is running) and gives none.
    std::shared_ptr<const platform::graphics::Image> image(const std::filesystem::path& file);

    std::size_t count() const { return entries_.size(); }
    std::size_t bytes() const { return bytes_; }
    bool isDecoding(const std::filesystem::path& file) const { return inFlight_.contains(file); }
    // How many decodes ran to their end (refusals by the header included): tests and benchmarks.
    std::size_t decodeCount() const { return decodes_->load(); }

private:
    NewDiscoverImageCache(Limits limits, platform::core::Executor& decoder);

    struct FileStamp {
        std::uintmax_t size = 0;
        std::filesystem::file_time_type time;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::filesystem::path& file);
    void finished(const std::filesystem::path& file, std::shared_ptr<const platform::graphics::Image> image,
                  FileStamp stamp);

    struct Entry {
        std::shared_ptr<const platform::graphics::Image> image;
        std::size_t bytes = 0;
        std::list<std::filesystem::path>::iterator place;
    };
    Limits limits_;
    platform::core::Executor& decoder_;
    std::map<std::filesystem::path, Entry> entries_;
    std::list<std::filesystem::path> recency_; // most recently used first
    std::size_t bytes_ = 0;
    std::set<std::filesystem::path> inFlight_;
    std::map<std::filesystem::path, FileStamp> failed_;
    std::shared_ptr<std::atomic<std::size_t>> decodes_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// Decodes an image file for the showcase: none when the header cannot be read, when its pixel
// count is above `maxPixels` (then nothing but the header is read) or when the bytes do not decode.
std::shared_ptr<const platform::graphics::Image> decodeNewDiscoverImage(const std::filesystem::path& file,
                                                                        std::int64_t maxPixels);

} // namespace marivolt
