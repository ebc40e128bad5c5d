#pragma once

#include "Platform/media/Asset.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerView.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace marivolt {

// The editor's video: a player view with inline controls and a trimming interface filling this
// view. Every new asset gets a new player and item (capped to 1280 x 720, paused while the
// application is in the background) that plays on a loop while looping and autoplay are on.
// Main thread.
class EditorPlayer : public platform::ui::View {
public:
    using PlayerReady = std::function<void(const std::shared_ptr<platform::media::Player>&)>;

    EditorPlayer();
    explicit EditorPlayer(platform::graphics::Rect frame);
    ~EditorPlayer() override;

    const std::shared_ptr<platform::ui::PlayerView>& playerView() const { return playerView_; }
    std::shared_ptr<platform::media::Player> player() const { return playerView_->player(); }

    bool isLoopingEnabled = true;
    // Called with each new player as soon as it is attached.
    PlayerReady onPlayerReady;
    // Start playing when a player is built, and keep looping playback going.
    bool autoPlays = true;
    // The players' configuration (a manual clock in tests).
    platform::media::Player::Configuration playerConfiguration;

    const std::shared_ptr<const platform::media::Asset>& asset() const { return asset_; }
    // Every assignment rebuilds the player (none keeps the old player, without looping).
    void setAsset(std::shared_ptr<const platform::media::Asset> asset);

    void setupPlayerView();
    void setupPlayer();
    void setLoopingEnabled(bool enabled);
    void setupLooping();
    void handlePlaybackEnded();
    // The trimming interface with looping suspended until it ends; logs the result.
    void beginTrimming();
    // A current item, ready, with a positive duration; logs why not.
    bool canBeginTrimming() const;

    // Whether an end-of-item observation is registered.
    bool hasEndObserver() const { return playerItemDidEndObserver_.has_value(); }

    void layout() override;

private:
    void removeEndObserver();

    std::shared_ptr<platform::ui::PlayerView> playerView_;
    std::optional<platform::media::Observation> playerItemDidEndObserver_;
    std::shared_ptr<const platform::media::Asset> asset_;
};

} // namespace marivolt
