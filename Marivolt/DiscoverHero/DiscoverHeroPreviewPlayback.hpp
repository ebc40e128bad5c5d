#pragma once

// The one preview player of a hero: a muted queue player looping the current preview movie into
// one player-layer view, which the hero media layer moves into the page whose preview is active.
// The movie runs only while the store asks for it and the view can really be seen (its window
// shown, not miniaturised, not covered, not closing, the application not hidden, no hidden
// ancestor); the view tells the controller whenever that changes, so playback resumes by
// itself. Main thread only.

#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/ui/PlayerEdgeExtensionView.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// A view backed by a player layer (aspect fill) that reports changes of its real visibility.
// Only made in code: there is no archive it could be read from.
class DiscoverHeroPreviewPlayerView : public platform::ui::PlayerLayerView {
public:
    static std::shared_ptr<DiscoverHeroPreviewPlayerView> make(platform::graphics::Rect frame = {});

    // Called whenever `visibility()` changes; the new value is read from it.
    std::function<void()> onVisibilityChange;
    // Made on first use, tracking nothing until the view moves to a window.
    PreviewWindowVisibility& visibility();

    void viewDidMoveToWindow() override;
    void viewDidHide() override;
    void viewDidUnhide() override;

private:
    DiscoverHeroPreviewPlayerView() = default;
    std::shared_ptr<DiscoverHeroPreviewPlayerView> self();

    std::shared_ptr<PreviewWindowVisibility> visibility_;
};

class DiscoverHeroPreviewPlaybackController
    : public std::enable_shared_from_this<DiscoverHeroPreviewPlaybackController> {
public:
    // `configuration` is the player's (tests give a manual clock).
    static std::shared_ptr<DiscoverHeroPreviewPlaybackController>
    make(platform::media::Player::Configuration configuration = {});
    DiscoverHeroPreviewPlaybackController(const DiscoverHeroPreviewPlaybackController&) = delete;
    DiscoverHeroPreviewPlaybackController& operator=(const DiscoverHeroPreviewPlaybackController&) = delete;

    // Loads the movie unless this asset ID and URL are loaded already (which never restarts it),
    // then asks for playback.
    void show(const std::string& assetID, const platform::foundation::URL& url);
    // Asks for playback of the loaded movie; nothing when none is loaded.
    void resume();
    // Withdraws the request and pauses; the movie stays loaded.
    void pause();
    // Withdraws the request, pauses, unloads the movie and detaches the player from the layer.
    void stop();
    // Plays when playback is requested and the view can be seen, else pauses.
    void applyVisibility();

    const std::shared_ptr<platform::media::QueuePlayer>& player() const { return player_; }
    const std::shared_ptr<DiscoverHeroPreviewPlayerView>& previewView() const { return previewView_; }
    const std::shared_ptr<platform::media::PlayerLooper>& looper() const { return looper_; }
    const std::optional<std::string>& currentAssetID() const { return currentAssetID_; }
    const std::optional<platform::foundation::URL>& currentURL() const { return currentURL_; }
    bool playbackRequested() const { return playbackRequested_; }

private:
    explicit DiscoverHeroPreviewPlaybackController(platform::media::Player::Configuration configuration);
    void attachPlayerIfNeeded();

    std::shared_ptr<platform::media::QueuePlayer> player_;
    std::shared_ptr<DiscoverHeroPreviewPlayerView> previewView_;
    std::shared_ptr<platform::media::PlayerLooper> looper_;
    std::optional<std::string> currentAssetID_;
    std::optional<platform::foundation::URL> currentURL_;
    bool playbackRequested_ = false;
};

// Where the controller's one view sits in declarative content: a plain view per place that takes
// the player view in as its subview, filling it. The player view moves to the newest place that
// shows it; a place still fading out after it lost the preview keeps nothing, so its removal
// cannot take the player view out of the page that shows it now.
//
// With an extension width the place also extends the movie's edges that far into both sides
// (beneath the player view, from its decoded pictures: see platform::ui::PlayerEdgeExtensionView),
// which the page's own background extension leaves to live video.
class DiscoverHeroPreviewPlayerHost : public platform::ui::View {
public:
    explicit DiscoverHeroPreviewPlayerHost(std::shared_ptr<DiscoverHeroPreviewPlayerView> playerView,
                                           double extensionWidth = 0);
    void adopt();
    void setExtensionWidth(double points);
    const std::shared_ptr<platform::ui::PlayerEdgeExtensionView>& extension() const { return extension_; }
    void frameDidChange(const platform::graphics::Rect& oldFrame) override;

private:
    void placeExtension();

    std::shared_ptr<DiscoverHeroPreviewPlayerView> playerView_;
    std::shared_ptr<platform::ui::PlayerEdgeExtensionView> extension_;
};

// The controller's view inside declarative content; `extensionWidth` points of the movie's edges
// extended into each side (none by default).
struct DiscoverHeroPreviewPlayer : platform::declarative::ViewRepresentable<DiscoverHeroPreviewPlayer> {
    std::shared_ptr<DiscoverHeroPreviewPlaybackController> controller;
    double extensionWidth = 0;

    std::shared_ptr<DiscoverHeroPreviewPlayerHost> makeView(auto&) const {
        auto host = std::make_shared<DiscoverHeroPreviewPlayerHost>(controller->previewView(), extensionWidth);
        host->adopt();
        return host;
    }
    void updateView(DiscoverHeroPreviewPlayerHost& host, auto&) const { host.setExtensionWidth(extensionWidth); }
    bool operator==(const DiscoverHeroPreviewPlayer&) const = default;
};

} // namespace marivolt
