#pragma once

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedPreviewView.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The speed preview in declarative content: the wallpaper's prepared video looping at its stored
// speed. It observes the store, so every stored change evaluates it again and the new speed
// reaches the running video; dismantling disposes of the video.
struct WallpaperSpeedPreview : platform::declarative::View<WallpaperSpeedPreview> {
    std::shared_ptr<PreparedWallpaperPreview> source;
    std::string marivoltID;
    platform::declarative::ObservedObject<PlaybackSpeedPreferences> preferences;
    std::function<void(const std::string&)> onError;
    WallpaperSpeedPreviewView::VideoFactory makeVideo; // empty: VideoView::make

    WallpaperSpeedPreview(std::shared_ptr<PreparedWallpaperPreview> s, std::string id,
                          std::shared_ptr<PlaybackSpeedPreferences> store,
                          std::function<void(const std::string&)> error,
                          WallpaperSpeedPreviewView::VideoFactory factory = {})
        : source(std::move(s)), marivoltID(std::move(id)), preferences(std::move(store)),
          onError(std::move(error)), makeVideo(std::move(factory)) {}

    // The hosted view at one stored speed: made with it, then given each new one.
    struct Representable : platform::declarative::ViewRepresentable<Representable> {
        std::shared_ptr<PreparedWallpaperPreview> source;
        double speed = 1.0;
        std::function<void(const std::string&)> onError;
        WallpaperSpeedPreviewView::VideoFactory makeVideo;

        std::shared_ptr<WallpaperSpeedPreviewView> makeView(auto&) const {
            return WallpaperSpeedPreviewView::make(source, speed, onError, makeVideo);
        }
        void updateView(WallpaperSpeedPreviewView& view, auto&) const { view.setPlaybackSpeed(speed); }
        static void dismantleView(WallpaperSpeedPreviewView& view, std::monostate&) { view.dismantle(); }
    };

    platform::declarative::AnyView body() const {
        Representable hosted;
        hosted.source = source;
        hosted.speed = preferences->speed(marivoltID);
        hosted.onError = onError;
        hosted.makeVideo = makeVideo;
        return platform::declarative::AnyView(hosted);
    }
};

} // namespace marivolt
