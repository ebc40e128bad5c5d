#pragma once

// Reading a picture the user hands the playlist sheet (a file chosen in the open panel or
// dropped on the artwork well). The file is outside input: it is read up to a size limit, its
// type is judged from its first bytes, its pixel size is read from its header and a picture
// above the pixel limit is refused before a single pixel is decoded. Decoding runs on the
// shared thread pool; the answer comes back on the main executor.

#include "Platform/graphics/Image.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace marivolt {

struct PlaylistArtworkLimits {
    // Bytes read from the file at most; a larger file is refused unread.
    std::uintmax_t maxFileBytes = 64u * 1024 * 1024;
    // Pixels (width times height, as the header declares them) at most.
    std::int64_t maxPixels = 36'000'000;
};

struct PlaylistArtworkLoad {
    enum class Outcome { image, unreadable, notAnImage, tooLarge, undecodable };
    Outcome outcome = Outcome::unreadable;
    std::optional<platform::graphics::Image> image; // set for `image` only
};

// Reads and decodes `file` on the calling thread.
PlaylistArtworkLoad loadPlaylistArtwork(const std::filesystem::path& file,
                                        const PlaylistArtworkLimits& limits = {});

// Whether an image handed over already decoded (an image drop) is within the pixel limit.
bool playlistArtworkFits(const platform::graphics::Image& image, const PlaylistArtworkLimits& limits = {});

// Reads `file` on the shared thread pool and calls `done` on the main executor with the result.
void loadPlaylistArtworkInBackground(std::filesystem::path file,
                                     std::function<void(PlaylistArtworkLoad)> done,
                                     PlaylistArtworkLimits limits = {});

} // namespace marivolt
