#pragma once

#include "Marivolt/LibraryScreen/Inspector/PreviewSource.hpp"
#include "Marivolt/WallpaperDetail/PreparedWallpaperPreview.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// What the inspector loads for its item: the thumbnail, the moving preview, the prepared speed
// audition and the author. Written by the loading task (LibraryInspectorLoader), except the
// speed error, which the speed preview sets and a new speed clears. Main thread only.
class LibraryInspectorLoadState : public platform::reactive::ObservableObject {
public:
    template <class T> using Published = platform::reactive::Published<T>;

    Published<std::optional<platform::foundation::URL>> thumbnailUrl{*this, std::nullopt};
    Published<std::shared_ptr<const platform::graphics::Image>> thumbnailImage{*this, nullptr};
    Published<std::optional<PreviewSource>> previewSource{*this, std::nullopt};
    Published<std::shared_ptr<PreparedWallpaperPreview>> preparedPreview{*this, nullptr};
    Published<std::optional<std::string>> speedError{*this, std::nullopt};
    Published<std::optional<std::string>> authorUserId{*this, std::nullopt};
    Published<std::optional<UserProfileRecord>> authorProfile{*this, std::nullopt};

    // Everything the loading task writes back to nothing.
    void reset();
    // A speed preview's error: kept only while `reportingUrl` is the prepared audition's file, so a
    // preview that is no longer current never shows its error.
    void reportSpeedError(const platform::foundation::URL& reportingUrl, std::string message);
};

} // namespace marivolt
