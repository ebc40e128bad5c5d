#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/foundation/URL.hpp"

#include <memory>

namespace marivolt {

// The playable source of the speed preview: a library wallpaper's own video file (no copy is
// made, so nothing is ever removed). Shared by reference between the views that hold it.
class PreparedWallpaperPreview {
public:
    explicit PreparedWallpaperPreview(platform::foundation::URL url) : url(std::move(url)) {}

    // The file of a video known to be playable.
    const platform::foundation::URL url;

    // A preview of the library video at `source`, once it is known to play. Can be awaited from
    // any task; cancelling the awaiting task cancels the work. Fails with the cancellation error,
    // with the media layer's error when the file cannot be read at all (a missing file, a URL
    // that is not a local file), and with CocoaError fileReadCorruptFile when the file is not a
    // movie with a video track that can be played.
    static platform::core::Task<std::shared_ptr<PreparedWallpaperPreview>>
    prepare(platform::foundation::URL source);
};

} // namespace marivolt
