#include "Marivolt/PlaylistsScreen/Screens/PlaylistArtworkLoading.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"

#include <fstream>
#include <system_error>
#include <vector>

namespace marivolt {

namespace graphics = platform::graphics;
using Outcome = PlaylistArtworkLoad::Outcome;

PlaylistArtworkLoad loadPlaylistArtwork(const std::filesystem::path& file,
                                        const PlaylistArtworkLimits& limits) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return {Outcome::unreadable, std::nullopt};
    const auto size = std::filesystem::file_size(file, error);
    if (error || size == 0)
        return {Outcome::unreadable, std::nullopt};
    if (size > limits.maxFileBytes)
        return {Outcome::tooLarge, std::nullopt};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {Outcome::unreadable, std::nullopt};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.empty())
        return {Outcome::unreadable, std::nullopt};

    const graphics::ImageSource source(std::move(bytes));
    const auto properties = source.properties();
    if (!source.isValid() || !properties || properties->pixelWidth <= 0 || properties->pixelHeight <= 0)
        return {Outcome::notAnImage, std::nullopt};
    if (std::int64_t(properties->pixelWidth) * std::int64_t(properties->pixelHeight) > limits.maxPixels)
        return {Outcome::tooLarge, std::nullopt};
    try {
        return {Outcome::image, graphics::decodeImage(source)};
    } catch (...) {
        return {Outcome::undecodable, std::nullopt};
    }
}

bool playlistArtworkFits(const graphics::Image& image, const PlaylistArtworkLimits& limits) {
    return image.width() > 0 && image.height() > 0 &&
           std::int64_t(image.width()) * std::int64_t(image.height()) <= limits.maxPixels;
}

void loadPlaylistArtworkInBackground(std::filesystem::path file,
                                     std::function<void(PlaylistArtworkLoad)> done,
                                     PlaylistArtworkLimits limits) {
    platform::core::ThreadPool::shared().post(
        [file = std::move(file), done = std::move(done), limits]() mutable {
            auto result = std::make_shared<PlaylistArtworkLoad>(loadPlaylistArtwork(file, limits));
            platform::core::MainExecutor::shared().post(
                [done = std::move(done), result] { done(std::move(*result)); });
        });
}

} // namespace marivolt
