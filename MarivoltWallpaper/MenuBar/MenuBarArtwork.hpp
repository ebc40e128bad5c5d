#pragma once

// The menu-bar panel's pictures: thumbnails of wallpapers at the sizes the panel draws, and the
// atmosphere (a soft blur, its pale variant and a base colour) behind the panel. Thumbnails are
// decoded off the main thread on the shared pool and kept only while the panel is open; the
// atmospheres of the 16 most recently used thumbnail files are kept for the agent's life.
//
// Used from the main thread: every field is read and written there; only the decoding and the
// sampling run on the pool, and their results come back to the main executor first.

#include "Platform/core/Task.hpp"
#include "Platform/graphics/Color.hpp"
#include "Platform/graphics/Image.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::wallpaper {

class MenuBarArtwork : public std::enable_shared_from_this<MenuBarArtwork> {
public:
    using ImagePtr = std::shared_ptr<const platform::graphics::Image>;
    using Path = std::filesystem::path;
    // Decodes a file with its longer side at most `maxPixels`; null when it cannot.
    using Decoder = std::function<ImagePtr(const Path& file, int maxPixels)>;

    struct Atmosphere {
        ImagePtr dark;  // the blurred artwork, 32 x 32
        ImagePtr light; // its pale variant, 32 x 32
        platform::graphics::Color canvas;
    };

    static constexpr std::size_t atmosphereCapacity = 16;
    static constexpr int atmosphereThumbnailPixels = 128;
    // HEIF has no reduced decoding here: a HEIF picture is decoded whole, so one with more pixels
    // than this (read from its header first) gives no thumbnail.
    static constexpr std::uint64_t maximumWholeDecodePixels = 50'000'000;

    // The agent's store, made on first use and never released.
    static const std::shared_ptr<MenuBarArtwork>& shared();
    // A store with its own decoder (the file decoder by default).
    static std::shared_ptr<MenuBarArtwork> make(Decoder decoder = {});

    // The thumbnail cached for that file and size; never decodes.
    ImagePtr cachedThumbnail(const Path& file, int maxPixels) const;
    // The cached thumbnail, else the decoded "-large.heic" sibling or the file itself (cached
    // while thumbnails are retained). Null when neither decodes. Await it on the main executor.
    platform::core::Task<ImagePtr> thumbnail(Path file, int maxPixels);
    // The atmosphere of a thumbnail file (the file itself, at 128 pixels); none when it does not
    // decode. Await it on the main executor.
    platform::core::Task<std::optional<Atmosphere>> atmosphere(Path file);

    // True while the panel is open. Turning it off empties the thumbnail cache.
    bool retainsThumbnails() const { return retainsThumbnails_; }
    void setRetainsThumbnails(bool retains);

    std::size_t cachedThumbnailCount() const { return thumbnails_.size(); }
    // Least recently used first.
    const std::vector<Path>& atmosphereRecency() const { return atmosphereRecency_; }
    bool hasAtmosphere(const Path& file) const { return atmospheres_.count(file.string()) != 0; }

    // "<maxPixels>|<path>" of the file asked for.
    static std::string cacheKey(const Path& file, int maxPixels);
    // The "<stem>-large.heic" file beside `file` when it exists, else `file`.
    static Path largeVariant(const Path& file);
    // The file decoded with its orientation applied and its longer side at most `maxPixels`;
    // null for a file that is not a picture, or a HEIF above maximumWholeDecodePixels.
    static ImagePtr loadThumbnail(const Path& file, int maxPixels);
    // 4096 bytes of RGBA (alpha 255) as a 32 x 32 image; null for any other byte count.
    static ImagePtr atmosphereImage(const std::vector<std::uint8_t>& bytes);

private:
    explicit MenuBarArtwork(Decoder decoder);
    void markUsed(const Path& file);

    Decoder decoder_;
    bool retainsThumbnails_ = false;
    std::map<std::string, ImagePtr> thumbnails_;
    std::map<std::string, Atmosphere> atmospheres_;
    std::vector<Path> atmosphereRecency_;
};

} // namespace marivolt::wallpaper
