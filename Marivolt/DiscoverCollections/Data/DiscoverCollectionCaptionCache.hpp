#pragma once

// The blurred caption bands of collection posters. A band is rendered once per source image and
// poster size and handed to every poster that asks for the same; requests for one band share one
// render, which is cancelled when the last poster waiting for it goes away. At most 32 bands stay,
// the least recently used leaving first.
//
// A source image is known by its shared pixel buffer: the key holds the buffer's address, the
// entry a weak pointer to it, so a released buffer makes its entry stale rather than matching a
// new image that happens to live at the same address.
//
// Main executor only; the renders run on the caption worker.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionWorker.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UUID.hpp"

#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace marivolt {

class DiscoverCollectionCaptionCache : public std::enable_shared_from_this<DiscoverCollectionCaptionCache> {
public:
    using Bitmap = DiscoverCollectionCaptionWorker::Bitmap;
    static constexpr std::size_t kCapacity = 32;

    struct Key {
        const platform::graphics::Image* source = nullptr;
        double width = 0;
        double height = 0;
        double captionHeight = 0; // never more than height
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };
    // The key of a request; none unless the three sizes are finite and above 0.
    static std::optional<Key> makeKey(const Bitmap& source, double width, double height,
                                      double captionHeight);

    static DiscoverCollectionCaptionCache& shared();
    static std::shared_ptr<DiscoverCollectionCaptionCache> make(std::size_t capacity = kCapacity);
    ~DiscoverCollectionCaptionCache();

    // The finished band (drawn at width x captionHeight points), marking it used; none for an
    // invalid request, a stale entry or a band still rendering.
    Bitmap cachedImage(const Bitmap& source, double width, double height, double captionHeight);
    // The band, rendering it when needed; none for an invalid request, a failed render or a
    // cancelled caller.
    platform::core::Task<Bitmap> image(Bitmap source, double width, double height, double captionHeight);

    // For tests and diagnostics.
    std::size_t entryCount() const { return entries_.size(); }
    bool isRendering(const Key& key) const;
    const std::vector<Key>& recency() const { return recency_; }
    int rendersStarted() const { return rendersStarted_; }

private:
    struct Entry {
        platform::foundation::UUID identity;
        std::weak_ptr<const platform::graphics::Image> source;
        std::optional<platform::core::TaskHandle<Bitmap>> task;
        Bitmap image;
        std::set<platform::foundation::UUID> waiters;
    };

    explicit DiscoverCollectionCaptionCache(std::size_t capacity) : capacity_(capacity) {}
    std::shared_ptr<Entry> lookUp(const Key& key, const Bitmap& source);
    void markUsed(const Key& key);
    void remove(const Key& key);
    void removeWaiter(const Key& key, const platform::foundation::UUID& identity,
                      const platform::foundation::UUID& waiter);

    std::size_t capacity_;
    std::shared_ptr<DiscoverCollectionCaptionWorker> worker_ =
        std::make_shared<DiscoverCollectionCaptionWorker>();
    std::unordered_map<Key, std::shared_ptr<Entry>, KeyHash> entries_;
    std::vector<Key> recency_;
    int rendersStarted_ = 0;
};

} // namespace marivolt
