#pragma once

// The gallery's "previews" page: the muted looping preview players of the catalog's first
// wallpapers (each shown once its first picture is ready, paused while the window cannot be
// seen), and the desktop speed row of the first wallpaper beside its live speed preview, which
// plays the wallpaper's preview movie at the stored speed.

#include "Marivolt/ComponentGallery/GalleryCatalog.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Marivolt/WallpaperDetail/PreparedWallpaperPreview.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The speed preview's source for the page: the first wallpaper's preview movie, fetched through
// the catalog manager and prepared once.
class PreviewsPageSource : public platform::reactive::ObservableObject,
                           public std::enable_shared_from_this<PreviewsPageSource> {
public:
    static std::shared_ptr<PreviewsPageSource> make() { return std::make_shared<PreviewsPageSource>(); }
    // Starts preparing the identifier's preview unless it is the one prepared or preparing.
    void prepare(const std::string& identifier);
    std::shared_ptr<PreparedWallpaperPreview> source() const { return source_.get(); }
    std::string error() const { return error_.get(); }

private:
    std::string identifier_;
    platform::core::TaskHandle<void> task_;
    platform::reactive::Published<std::shared_ptr<PreparedWallpaperPreview>> source_{*this, nullptr};
    platform::reactive::Published<std::string> error_{*this, {}};
};

struct PreviewsPage : platform::declarative::View<PreviewsPage> {
    platform::declarative::ObservedObject<GalleryCatalog> catalog;
    platform::declarative::ObservedObject<PlaybackSpeedPreferences> speeds;
    platform::declarative::StateObject<PreviewsPageSource> preview{[] { return PreviewsPageSource::make(); }};
    platform::declarative::State<bool> speedFocused{false, "speedFocused"};

    PreviewsPage(std::shared_ptr<GalleryCatalog> source, std::shared_ptr<PlaybackSpeedPreferences> store)
        : catalog(std::move(source)), speeds(std::move(store)) {}
    // The page over the player manager's speed store (the one the agent's players follow).
    static platform::declarative::AnyView make(std::shared_ptr<GalleryCatalog> catalog);
    platform::declarative::AnyView body() const;
};

} // namespace marivolt
