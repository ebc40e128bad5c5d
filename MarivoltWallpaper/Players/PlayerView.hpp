#pragma once

#include "Marivolt/Model/Modes.hpp"
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Players/PlayableContent.hpp"
#include "MarivoltKit/SystemWallpaper/LockRamp.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {
class QueuePlayer;
}

namespace marivolt::wallpaper {

// The video-only side of a content view that the player view drives: loop reporting, the
// revealed-frame shortcut, the lock ramps and the player the extension bridge mirrors. The player
// view finds it through its environment, so tests can give a fake content a video side.
class VideoControls {
public:
    virtual ~VideoControls() = default;
    virtual bool isPrimaryPlayer() const = 0;
    virtual void setPrimaryPlayer(bool isPrimary, std::function<void()> onLoopCompleted) = 0;
    virtual bool hasRevealedFrame() const = 0;
    virtual void setHasBeenRevealed(bool revealed) = 0;
    virtual bool isRamping() const = 0;
    virtual void rampRate(const LockRamp& ramp, std::function<void()> completion) = 0;
    virtual bool setPlaybackSpeed(double speed) = 0;
    virtual void restartFromBeginning() = 0;
    virtual bool isDisposed() const = 0;
    virtual std::shared_ptr<platform::media::QueuePlayer> player() const = 0;
};

// The content view of a display's wallpaper window. It turns each item into a content view
// through its factory, keeps a new view transparent until the content reports a stable picture
// (polled every 20 ms, at most 5 s) and fades it in over 0.4 s above the old one, keeps the other
// surface's content alive as a parked view, pauses and resumes videos with the lock ramps, probes
// for stalled playback and captures snapshots. Main thread only; make it with make().
class PlayerView final : public platform::ui::View, public platform::reactive::ObservableObject {
public:
    using Image = platform::graphics::Image;
    // Why a factory gives nothing goes to `warn`, which logs it as the view's own warning.
    using Warn = std::function<void(const std::string& message)>;
    using ContentFactory = std::function<std::shared_ptr<PlayableView>(const PlaylistItem& item, double speed,
                                                                       const Warn& warn)>;
    using VideoLookup = std::function<std::shared_ptr<VideoControls>(const std::shared_ptr<PlayableView>&)>;

    struct Environment {
        // Makes the content view of an item; null for kinds it cannot show. The default makes
        // video views and still-image views and refuses scenes and unknown kinds with warnings
        // through `warn` ("[PlayerView <id>]: " and the text).
        ContentFactory makeContent;
        // The video side of a content view, or null when it is not a video.
        VideoLookup videoControls;
        // Drives the reveal poll, the parked pause and the stall probe; the default clock when null.
        platform::core::Clock* clock = nullptr;
        // The shared "enableAerialCreation" setting: snapshots are captured only when it is off.
        std::function<bool()> aerialCreationEnabled;
    };

    // The environment of the agent: default factory, VideoView lookup, shared settings.
    static Environment defaultEnvironment();
    // Makes the content of a scene item for the default factory; null when this build has no
    // runtime for the item's kind. The agent's scene hosting installs it at start-up (the players
    // library cannot reach the scenes); without one every scene is refused.
    using SceneFactory = std::function<std::shared_ptr<PlayableView>(const PlaylistItem& item)>;
    static void setSceneContentFactory(SceneFactory factory);

    static std::shared_ptr<PlayerView> make(std::string id, bool capturesSnapshots);
    static std::shared_ptr<PlayerView> make(std::string id, bool capturesSnapshots, Environment environment);
    ~PlayerView() override;

    // Published state, for the player and the extension bridge.
    platform::reactive::Published<std::optional<Image>> snapshotImage{*this, std::nullopt};
    platform::reactive::Published<PlaybackState> actualPlaybackState{*this, PlaybackState::stopped};
    platform::reactive::Published<bool> actualIsPaused{*this, false};
    platform::reactive::Published<std::optional<platform::foundation::Date>> lockRampSettledAt{*this,
                                                                                               std::nullopt};
    platform::reactive::Published<std::shared_ptr<platform::media::QueuePlayer>> visiblePlayer{*this,
                                                                                               nullptr};
    platform::reactive::Published<std::shared_ptr<WallpaperContent>> visibleContent{*this, nullptr};

    // Operations of the player.
    void setItem(const std::optional<PlaylistItem>& item, bool parkCurrent);
    void setPlaybackState(PlaybackState state);
    void setPaused(bool paused);
    void lockRampPause();
    bool lockRampResume();
    void setPrimary(bool isPrimary);
    platform::core::Task<bool> isStalled(platform::core::Clock::Duration after);
    void setRemotelyHosted(bool hosted);
    void setHostEnvironment(const std::string& mode, const std::optional<std::string>& appearance);
    void reloadCurrentItem();
    void discardParked();
    // Takes the item by value: the task runs after the caller's temporaries are gone.
    platform::core::Task<std::optional<Image>> snapshot(PlaylistItem item);
    platform::core::Task<void> captureSnapshot();
    void clear();
    void dispose();

    // State.
    const std::shared_ptr<PlayableView>& contentView() const { return contentView_; }
    const std::optional<PlaylistItem>& item() const { return item_; }
    PlaybackState playbackState() const { return playbackState_; }
    bool isPaused() const { return isPaused_; }
    bool isRemotelyHosted() const { return isRemotelyHosted_; }
    bool isDisposed() const { return isDisposed_; }
    bool capturesSnapshots() const { return capturesSnapshots_; }
    const std::string& id() const { return id_; }
    const std::string& hostMode() const { return hostMode_; }
    const std::optional<std::string>& hostAppearance() const { return hostAppearance_; }
    bool revealIsSurfaceSwitch() const { return revealIsSurfaceSwitch_; }
    const std::vector<std::shared_ptr<PlayableView>>& outgoingViews() const { return outgoingViews_; }
    std::shared_ptr<PlayableView> parkedView() const { return parked_ ? parked_->view : nullptr; }
    std::optional<PlaylistItem> parkedItem() const {
        return parked_ ? std::optional<PlaylistItem>(parked_->item) : std::nullopt;
    }
    std::shared_ptr<PlayableView> pendingReveal() const { return pendingReveal_.lock(); }
    bool isRevealPending() const { return revealTimer_.isValid() && !revealTimer_.isCancelled(); }
    // The video side of the current content, or null.
    std::shared_ptr<VideoControls> currentVideo() const;

    // Written by the player: the speed given to new video content.
    double playbackSpeed = 1.0;
    // Called by the primary video content after every finished loop.
    std::function<void()> onLoopCompleted;

private:
    PlayerView(std::string id, bool capturesSnapshots, Environment environment);

    struct Parked {
        PlaylistItem item;
        std::shared_ptr<PlayableView> view;
    };

    void rebuildContent();
    void applyPlaybackState();
    std::shared_ptr<PlayableView> makeContentView(const PlaylistItem& item);
    void transition(const std::shared_ptr<PlayableView>& view, const std::optional<PlaylistItem>& parking,
                    bool resumingParked);
    void revealTick(const std::weak_ptr<PlayableView>& weakView, platform::core::Clock::TimePoint start,
                    bool resumingParked);
    void reveal(const std::shared_ptr<PlayableView>& view);
    void scheduleParkedPause(const std::shared_ptr<PlayableView>& view, double after);
    void disposeAndRemove(const std::shared_ptr<PlayableView>& view);
    std::vector<std::shared_ptr<PlayableView>> contentSubviews() const;
    std::shared_ptr<VideoControls> videoOf(const std::shared_ptr<PlayableView>& view) const;
    platform::core::Clock& clock() const;
    std::weak_ptr<PlayerView> weakSelf();
    void logInfo(const std::string& message) const;
    void logWarn(const std::string& message) const;

    Environment env_;
    std::string id_;
    bool capturesSnapshots_;
    bool isRemotelyHosted_ = false;
    std::shared_ptr<PlayableView> contentView_;
    std::optional<PlaylistItem> item_;
    PlaybackState playbackState_ = PlaybackState::stopped;
    bool isPaused_ = false;
    bool isDisposed_ = false;
    std::string hostMode_ = WallpaperContent::hostModeDefault;
    std::optional<std::string> hostAppearance_;
    std::vector<std::shared_ptr<PlayableView>> outgoingViews_;
    std::weak_ptr<PlayableView> pendingReveal_;
    platform::core::WorkHandle revealTimer_;
    std::optional<Parked> parked_;
    platform::core::WorkHandle parkedPause_;
    bool revealIsSurfaceSwitch_ = false;
    bool pendingRevealIsSurfaceSwitch_ = false;
};

} // namespace marivolt::wallpaper
