#pragma once

#include "Marivolt/Players/PlayableContent.hpp"
#include "MarivoltKit/SystemWallpaper/LockRamp.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/media/PlayerLooper.hpp"
#include "Platform/media/QueuePlayer.hpp"
#include "Platform/media/VideoComposition.hpp"
#include "Platform/ui/PlayerLayerView.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

/// The content view of one video wallpaper item: the movie's first video track rebuilt into a
/// composition, played endlessly by a queue player and its looper, drawn with aspect fill on black.
///
/// Whenever the source's frame rate times the fastest playback speed could exceed 30 pictures per
/// second of wall-clock time, a video composition caps it: its frame duration follows the playback
/// speed (ceil(speed / 30 x 60000) at timescale 60000), so at rate `speed` the player composes at
/// most 30 pictures a second. The view counts its completed loops while it is the primary player,
/// ramps its rate smoothly for lock-screen pauses and resumes, and refuses a speed that would need
/// a cap it could not prepare.
///
/// Main thread only. Make it with make(); its tasks hold it weakly.
class VideoView : public WallpaperContent {
public:
    /// What the view plays on. Tests pass a manual clock; the default is the process's clock.
    struct Options {
        platform::core::Clock* clock = nullptr; // the player's timing, the ramps' steps and dates
        int decoderThreads = 0;                 // per decoder; 0 lets the decoder choose
    };

    /// The highest playback speed, which decides whether a template must be prepared at all.
    static constexpr double fastestPlaybackSpeed = 1.5;
    /// Pictures per second of wall-clock time that the cap lets through.
    static constexpr double frameRateCap = 30;
    /// The lowest rate a ramp sets before it ends: the player never stops in the middle of a ramp.
    static constexpr float minimumRampRate = 0.0001f;

    /// A view for the local movie file `url` (a file URL or an absolute path) at `playbackSpeed`
    /// (clamped: finite values within 0.5 ... 1.5 stay, anything else becomes 1.0). The movie
    /// starts loading at once.
    static std::shared_ptr<VideoView> make(const std::string& url, double playbackSpeed, Options options);
    static std::shared_ptr<VideoView> make(const std::string& url, double playbackSpeed) {
        return make(url, playbackSpeed, Options{});
    }
    ~VideoView() override;

    // Playback.
    void play() override;
    void pause() override;
    void stop() override;
    void dispose() override;
    /// A frame of the source movie at the smaller of 1 s and half its duration.
    platform::core::Task<platform::graphics::Image> getSnapshot() override;
    /// Seeks exactly to the start (used when a resume starts the item over).
    void restartFromBeginning();
    /// Opens another movie; the running preparation is dropped and a new one starts.
    virtual void load(const std::string& url);

    /// Applies a new speed (clamped as at creation). True when it is now in effect, false when the
    /// view is disposed or the speed would need a frame-rate cap that could not be prepared.
    virtual bool setPlaybackSpeed(double speed);
    /// Eases the rate down to a pause or up to the playback speed along `ramp`. `completion` runs
    /// once when the ramp ends, at once when there is nothing to ramp, and never when the ramp is
    /// cancelled or the view is disposed.
    void rampRate(const LockRamp& ramp, std::function<void()> completion = {});
    bool isRamping() const { return rampTask_.isValid(); }

    /// Makes this view's loops count for the queue (`onLoopCompleted` runs once per loop).
    void setPrimaryPlayer(bool isPrimary, std::function<void()> onLoopCompleted = {});
    bool isPrimaryPlayer() const { return isPrimaryPlayer_; }
    /// Set by the host when it reveals the view.
    void setHasBeenRevealed(bool revealed) { hasBeenRevealed_ = revealed; }
    bool hasBeenRevealed() const { return hasBeenRevealed_; }
    /// Revealed before, with a picture of a ready item on screen: shown again, it is ready at once.
    virtual bool hasRevealedFrame() const;
    /// Receives the user-facing text of playback errors.
    std::function<void(const std::string&)> onPlaybackError;

    // The content contract.
    MarivoltType kind() const override { return MarivoltType::video(); }
    bool isReadyToReveal() const override;
    bool isActivelyPlaying() const override { return !isDisposed_ && wantsPlayback_; }
    bool hasFailed() const override;
    std::optional<double> playbackProgress() const override;
    void setLocallyVisible(bool) override {}
    std::shared_ptr<ContentMount> makeRemoteMount() override { return nullptr; }
    void setHostEnvironment(const std::string&, const std::optional<std::string>&) override {}

    // State, for the host and for inspection.
    const std::shared_ptr<platform::media::QueuePlayer>& player() const { return player_; }
    const std::shared_ptr<platform::media::PlayerLooper>& looper() const { return looper_; }
    const std::shared_ptr<platform::media::PlayerItem>& templateItem() const { return templateItem_; }
    const std::shared_ptr<platform::media::PlayerLayer>& playerLayer() const {
        return playerLayerView_->playerLayer();
    }
    const std::shared_ptr<platform::ui::PlayerLayerView>& playerLayerView() const { return playerLayerView_; }
    double playbackSpeed() const { return playbackSpeed_; }
    std::optional<float> sourceFrameRate() const { return sourceFrameRate_; }
    const std::shared_ptr<platform::media::MutableVideoComposition>& compositionTemplate() const {
        return compositionTemplate_;
    }
    const std::shared_ptr<const platform::media::VideoComposition>& playbackComposition() const {
        return playbackComposition_;
    }
    bool isDisposed() const { return isDisposed_; }
    bool isPreparing() const { return prepareTask_.isValid() && !prepareTask_.isDone(); }

    void layout() override;

    // The rules the view decides by.
    /// The largest of the positive, finite nominal rate and 1 / the positive minimum frame
    /// duration; nothing when neither is usable.
    static std::optional<float> measuredFrameRate(float nominal,
                                                  const platform::media::MediaTime& minFrameDuration);
    /// Whether `speed` needs the cap: no measured rate, or rate x speed > 30.001.
    static bool capApplies(std::optional<float> sourceFrameRate, double speed);
    /// Whether a template must be built at all: no measured rate, or rate x 1.5 > 30 (single
    /// precision).
    static bool templateNeeded(std::optional<float> sourceFrameRate);
    /// The capped frame duration at `speed`: ceil(speed / 30 x 60000) / 60000 s.
    static platform::media::MediaTime cappedFrameDuration(double speed);
    /// The current item's time that a playing view must reach before it is revealed.
    static double revealThreshold(const platform::media::MediaTime& itemDuration);
    /// Where the snapshot is taken: the smaller of 1 s and half the duration.
    static platform::media::MediaTime snapshotTime(const platform::media::MediaTime& duration);

protected:
    VideoView(double playbackSpeed, Options options);

    /// A mutable video composition with the asset's properties whose own frame duration governs the
    /// timing. Throws what the system throws, or "Failed to create video composition".
    virtual platform::core::Task<std::shared_ptr<platform::media::MutableVideoComposition>>
    makeFrameRateCappedVideoComposition(std::shared_ptr<const platform::media::Asset> asset);
    /// Keeps playbackComposition in line with the template and the current speed.
    virtual void updatePlaybackComposition();
    /// Gives playbackComposition to the template item, the looper's copies and the queued items.
    virtual void applyPlaybackComposition();

private:
    platform::core::Task<void> prepare(std::shared_ptr<platform::media::URLAsset> asset);
    static platform::core::Task<void> runRamp(std::weak_ptr<VideoView> view,
                                              std::weak_ptr<platform::media::QueuePlayer> player,
                                              platform::core::Clock* clock, LockRamp ramp,
                                              std::function<void()> completion, float startRate,
                                              platform::core::Clock::WallTime start);
    void install(std::optional<float> sourceFrameRate,
                 std::shared_ptr<platform::media::MutableVideoComposition> compositionTemplate,
                 std::shared_ptr<platform::media::PlayerItem> item);
    void observeLoopCount();
    void reportPlaybackError(const std::string& message);
    void cancelRamp();
    platform::core::Clock& clock() const;
    std::weak_ptr<VideoView> weakSelf();

    Options options_;
    double playbackSpeed_;
    std::optional<float> sourceFrameRate_;
    std::shared_ptr<platform::media::MutableVideoComposition> compositionTemplate_;
    std::shared_ptr<const platform::media::VideoComposition> playbackComposition_;
    std::shared_ptr<platform::media::PlayerItem> templateItem_;
    platform::media::Observation currentItemObserver_;
    platform::media::Observation loopingItemsObserver_;
    platform::media::Observation behindObserver_;
    bool wantsPlayback_ = false;
    std::shared_ptr<platform::media::QueuePlayer> player_;
    std::shared_ptr<platform::media::PlayerLooper> looper_;
    std::shared_ptr<platform::media::URLAsset> asset_;
    std::shared_ptr<platform::ui::PlayerLayerView> playerLayerView_;
    platform::core::TaskHandle<void> prepareTask_;
    bool pendingPlay_ = false;
    bool isDisposed_ = false;
    platform::core::TaskHandle<void> rampTask_;
    bool isPrimaryPlayer_ = false;
    std::function<void()> onLoopCompleted_;
    platform::media::Observation loopCountObserver_;
    bool hasBeenRevealed_ = false;
};

} // namespace marivolt
