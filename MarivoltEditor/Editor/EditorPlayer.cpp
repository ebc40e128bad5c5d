/*
 * Shows one asset in an embedded player view and keeps it playing in a loop. setAsset leads to
 * setupPlayer, which builds a fresh player and item, attaches them to the view and then starts
 * looping and playback as the flags say. The end-of-item observation drives the loop: its notice
 * seeks to the start and plays again, and it is dropped when looping stops or the asset changes.
 * Trimming suspends looping and restores it afterwards. The asynchronous callbacks hold the view
 * weakly, so a shared_ptr has to own it for looping and trimming to work.
 */
#include "MarivoltEditor/Editor/EditorPlayer.hpp"

#include "MarivoltEditor/VideoEncoder/NumberText.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <cmath>
#include <string>

namespace marivolt {

using platform::media::MediaTime;
using platform::media::Player;
using platform::media::PlayerItem;

EditorPlayer::EditorPlayer() : EditorPlayer(platform::graphics::Rect(0, 0, 640, 360)) {}

EditorPlayer::EditorPlayer(platform::graphics::Rect frame) : View(frame) {
    setupPlayerView();
}

EditorPlayer::~EditorPlayer() {
    removeEndObserver();
}

void EditorPlayer::setupPlayerView() {
    playerView_ = std::make_shared<platform::ui::PlayerView>();
    playerView_->controlsStyle = platform::ui::PlayerView::ControlsStyle::inline_;
    playerView_->setVideoGravity(platform::media::VideoGravity::resizeAspect);
    playerView_->allowsPictureInPicturePlayback = false;
    addSubview(playerView_);
    playerView_->setFrame(bounds());
}

void EditorPlayer::layout() {
    playerView_->setFrame(bounds());
}

void EditorPlayer::removeEndObserver() {
    // Does nothing when no observation is held, so callers need not check first.
    if (playerItemDidEndObserver_) {
        playerItemDidEndObserver_->invalidate();
        playerItemDidEndObserver_.reset();
    }
}

void EditorPlayer::setAsset(std::shared_ptr<const platform::media::Asset> asset) {
    asset_ = std::move(asset);
    setupPlayer();
}

void EditorPlayer::setupPlayer() {
    // Removed before the asset test: the observation belongs to the old item and must go even when
    // there is no new one.
    removeEndObserver();
    if (!asset_) {
        return; // the player view keeps the player and item it had
    }
    auto item = PlayerItem::make(asset_);
    item->setPreferredMaximumResolution({1280, 720});
    // The player starts without an item, so its settings are in place before the item is attached.
    auto player = Player::make(nullptr, playerConfiguration);
    player->preventsDisplaySleepDuringVideoPlayback = false;
    player->automaticallyWaitsToMinimizeStalling = false;
    player->setDefaultRate(1.0f);
    player->audiovisualBackgroundPlaybackPolicy = Player::BackgroundPlaybackPolicy::pauses;
    player->replaceCurrentItem(item);
    // setupLooping finds the player through the view, so it has to be attached first. The ready
    // handler runs before playback starts.
    playerView_->setPlayer(player);
    if (onPlayerReady) {
        onPlayerReady(player);
    }
    if (isLoopingEnabled) {
        setupLooping();
    }
    if (autoPlays) {
        player->play();
    } else {
        player->isMuted = true;
    }
}

void EditorPlayer::setLoopingEnabled(bool enabled) {
    isLoopingEnabled = enabled;
    if (enabled) {
        setupLooping();
    } else {
        removeEndObserver();
    }
}

void EditorPlayer::setupLooping() {
    auto player = playerView_->player();
    auto item = player ? player->currentItem() : nullptr;
    if (!item) {
        return;
    }
    // Replaces an earlier observation, so one end of playback causes one seek.
    removeEndObserver();
    // The end notice comes on the player's executor, the main one.
    std::weak_ptr<View> weak = weak_from_this();
    playerItemDidEndObserver_ = item->observeDidPlayToEnd([weak] {
        if (auto self = std::static_pointer_cast<EditorPlayer>(weak.lock())) {
            self->handlePlaybackEnded();
        }
    });
}

void EditorPlayer::handlePlaybackEnded() {
    auto player = playerView_->player();
    if (!player || !isLoopingEnabled || !autoPlays) {
        return;
    }
    std::weak_ptr<View> weak = weak_from_this();
    std::weak_ptr<Player> weakPlayer = player;
    // Zero tolerance before and after asks for exactly the start. Playback resumes once the seek
    // is done, and the flags are tested again because looping may have been switched off
    // meanwhile.
    player->seek(MediaTime::zero(), MediaTime::zero(), MediaTime::zero(), [weak, weakPlayer](bool) {
        auto self = std::static_pointer_cast<EditorPlayer>(weak.lock());
        auto p = weakPlayer.lock();
        if (self && p && self->isLoopingEnabled && self->autoPlays) {
            p->play();
        }
    });
}

void EditorPlayer::beginTrimming() {
    if (!canBeginTrimming()) {
        pelwarn::AppLogger::warning("Cannot begin trimming - player not ready");
        return;
    }
    bool wasLooping = isLoopingEnabled;
    if (wasLooping) {
        // Clearing the flag as well as the observation stops an end notice already on its way,
        // since handlePlaybackEnded tests it.
        isLoopingEnabled = false;
        removeEndObserver();
    }
    std::weak_ptr<View> weak = weak_from_this();
    playerView_->beginTrimming([weak, wasLooping](platform::ui::PlayerView::TrimResult result) {
        platform::core::MainExecutor::shared().post([weak, wasLooping, result] {
            auto self = std::static_pointer_cast<EditorPlayer>(weak.lock());
            if (!self) {
                return;
            }
            switch (result) {
            case platform::ui::PlayerView::TrimResult::cancelButton:
                pelwarn::AppLogger::debug("Trimming cancelled");
                break;
            case platform::ui::PlayerView::TrimResult::okButton:
                pelwarn::AppLogger::debug("Trimming completed");
                break;
            default:
                pelwarn::AppLogger::warning("Unknown trimming result");
                break;
            }
            // Cancelled, completed and unknown results alike bring looping back, provided it was
            // on before.
            if (wasLooping) {
                self->isLoopingEnabled = true;
                self->setupLooping();
            }
        });
    });
}

bool EditorPlayer::canBeginTrimming() const {
    auto player = playerView_->player();
    auto item = player ? player->currentItem() : nullptr;
    if (!item) {
        pelwarn::AppLogger::debug("Cannot trim: no player or player item");
        return false;
    }
    MediaTime duration = item->duration();
    // An indefinite duration is not numeric and fails the test; its seconds are then logged as
    // NaN.
    bool ready =
        item->status() == PlayerItem::Status::readyToPlay && duration.isNumeric() && duration.seconds() > 0;
    if (!ready) {
        double seconds = duration.isNumeric() ? duration.seconds() : std::nan("");
        pelwarn::AppLogger::debug("Cannot trim: status=" + std::to_string(static_cast<int>(item->status())) +
                                  ", duration=" + shortestText(seconds));
        return false;
    }
    return true;
}

} // namespace marivolt
