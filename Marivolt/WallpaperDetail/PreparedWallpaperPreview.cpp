#include "Marivolt/WallpaperDetail/PreparedWallpaperPreview.hpp"

#include "Platform/core/Cancellation.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/CocoaError.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/MediaError.hpp"

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
using platform::foundation::CocoaError;
using platform::foundation::URL;

namespace {

// Whether the asset plays: it opens as a movie and has a video track. Errors of reading the file
// at all are passed on; a file that is no playable movie answers false.
core::Task<bool> loadIsPlayable(std::shared_ptr<media::URLAsset> asset) {
    try {
        auto loading = asset->loadTracks(media::MediaType::video);
        auto tracks = co_await std::move(loading);
        co_return !tracks.empty();
    } catch (const media::MediaError& error) {
        switch (error.code()) {
        case media::MediaError::Code::fileNotFound:
        case media::MediaError::Code::unsupportedURL:
        case media::MediaError::Code::cancelled:
            throw;
        default:
            co_return false;
        }
    }
}

core::Task<std::shared_ptr<PreparedWallpaperPreview>> makePreview(URL source) {
    co_await core::checkCancellation();
    co_return std::make_shared<PreparedWallpaperPreview>(std::move(source));
}

} // namespace

core::Task<std::shared_ptr<PreparedWallpaperPreview>> PreparedWallpaperPreview::prepare(URL source) {
    // The preview is made on a task of its own; a cancellation of this task reaches it.
    auto work = core::spawn(core::ThreadPool::shared(), makePreview(source));
    auto cancellation = co_await core::currentCancellation();
    std::uint64_t handler = cancellation ? cancellation->addHandler([work] { work.cancel(); }) : 0;
    std::shared_ptr<PreparedWallpaperPreview> preview;
    try {
        auto waiting = work.value();
        preview = co_await std::move(waiting);
    } catch (...) {
        if (cancellation) {
            cancellation->removeHandler(handler);
        }
        throw;
    }
    if (cancellation) {
        cancellation->removeHandler(handler);
    }
    co_await core::checkCancellation();

    auto asset = media::URLAsset::make(preview->url.absoluteString());
    auto loading = loadIsPlayable(asset);
    const bool playable = co_await std::move(loading);
    if (!playable) {
        throw CocoaError(CocoaError::fileReadCorruptFile);
    }
    co_await core::checkCancellation();
    co_return preview;
}

} // namespace marivolt
