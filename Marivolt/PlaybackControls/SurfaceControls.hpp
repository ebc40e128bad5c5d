#pragma once

// The card that describes and steers what plays on one surface: the current wallpaper's artwork
// fading into a background sampled from it, its title, where it stands in its queue, a "More"
// menu with "Display Settings…", and, for a queue of two or more, shuffle, previous, next and
// how long each item plays. Changes go to the shared player manager; the display settings open
// through the router. The hover panel of the surface chips shows it.
//
// The artwork (at most 640 pixels) and the sampled background (a 128-pixel thumbnail through the
// atmosphere's BlurHash) are decoded on the shared thread pool and written on the main thread;
// two process-wide caches of at most 17 entries each keep the recent ones.

#include "Marivolt/PlaybackControls/PlaybackModel.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/graphics/Image.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The background sampled from an artwork: 32 x 32 premultiplied sRGB pictures for dark and light
// appearance and the canvas colour beneath them.
struct SurfaceAtmosphere {
    std::shared_ptr<const platform::graphics::Image> dark;
    std::shared_ptr<const platform::graphics::Image> light;
    platform::declarative::Color canvas;
    bool operator==(const SurfaceAtmosphere& other) const {
        return dark == other.dark && light == other.light && canvas == other.canvas;
    }
};

struct SurfaceControls : platform::declarative::View<SurfaceControls> {
    using ImageRef = std::shared_ptr<const platform::graphics::Image>;

    static constexpr double width = 300;
    static constexpr double artworkHeight = 168;
    static constexpr int artworkPixelLimit = 640;
    static constexpr int samplePixelLimit = 128;
    // A cache holding this many entries is emptied before the next one is stored.
    static constexpr std::size_t cacheLimit = 17;

    SurfaceID surface;
    std::optional<PlayerQueue> queue;
    platform::declarative::Environment<platform::declarative::ColorSchemeKey> colorScheme;
    platform::declarative::State<std::optional<SurfaceAtmosphere>> atmosphere{std::nullopt, "atmosphere"};
    platform::declarative::State<ImageRef> artwork{nullptr, "artwork"};

    SurfaceControls(SurfaceID s, std::optional<PlayerQueue> q) : surface(std::move(s)), queue(std::move(q)) {}

    // The queue's item at its index, if the index lies inside the queue.
    std::optional<PlaylistItem> currentItem() const;
    bool showsQueueControls() const { return queue && queue->items.size() > 1; }
    // "Single wallpaper", "3 of 10" or "Evening · 3 of 10".
    std::string subtitle() const;
    // The short label of the queue's mode ("Once" for a single loop or no queue).
    std::string modeLabel() const;
    // The display settings for the surface's display, or the first connected display for the
    // shared surfaces (none without a display).
    void openDisplaySettings() const;

    // The thumbnail of the image at the URL (at most 640 pixels), from the cache or decoded on the
    // thread pool; null when it cannot be read. Stored in the cache on the main thread.
    static platform::core::Task<ImageRef> loadArtwork(std::string url);
    // The sampled background of the image at the URL, from the cache or made on the thread pool.
    static platform::core::Task<std::optional<SurfaceAtmosphere>> loadAtmosphere(std::string url);

    // The caches (main thread only).
    static std::map<std::string, ImageRef>& artworkCache();
    static std::map<std::string, SurfaceAtmosphere>& atmosphereCache();
    // Stores an entry, emptying a cache that holds `cacheLimit` or more first.
    template <class T> static void store(std::map<std::string, T>& cache, const std::string& key, T value) {
        if (cache.size() >= cacheLimit)
            cache.clear();
        cache.insert_or_assign(key, std::move(value));
    }

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
