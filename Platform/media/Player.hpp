#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/WorkHandle.hpp"
#include "Platform/media/MediaTime.hpp"
#include "Platform/media/Observation.hpp"
#include "Platform/media/PlaybackPace.hpp"
#include "Platform/media/PlayerItem.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::media {

class DecodePacer;
class PlaybackPipeline;
class PlayerLayer;
struct PlaybackSource;

// Plays player items: decoding on worker threads (one pipeline for the current item, and one
// for the next opened shortly before it is needed), timing by the clock at the current rate,
// pictures handed to the player layers attached to it. All functions are called on the player's
// executor (the main executor by default), where every observer is called too.
//
// Timing: while the rate is not zero and the current item's duration is known, the item's time
// runs at `rate` seconds per second of the clock. The player wakes on its executor when the next
// decoded picture is due (and at the item's end), presents the latest picture that is due and
// handles the item's end; pictures that come late are skipped, never waited for, so the clock
// alone decides where playback is, as long as the decoder keeps up.
//
// A decoder that falls behind real time (see PlaybackPace) is helped first: it skips the pictures
// no other picture needs and gets more threads. Behind, the item's clock never runs past the
// newest decoded picture: it waits there until the next one comes, so the item plays at the pace
// the decoder delivers, every loop shows the clip to its last picture, and the next item's
// pipeline opens when the current one is near its end in decoded pictures.
class Player : public std::enable_shared_from_this<Player> {
public:
    enum class TimeControlStatus { paused, waitingToPlayAtSpecifiedRate, playing };
    enum class ActionAtItemEnd { advance, pause, none };

    struct Configuration {
        core::Clock* clock = nullptr;             // nullptr: the process's default clock
        std::shared_ptr<core::Executor> executor; // nullptr: the main executor
        int decoderThreads = 0; // FFmpeg threads per decoder; 0: a few, chosen by the frame size
        // How long before the current item's end the next item's pipeline opens.
        core::Clock::Duration nextItemLead = std::chrono::milliseconds(1000);
        bool sharesDecoding = true; // pipelines may share decodes with other players' (same video)
        // Most FFmpeg threads per decoder when it falls behind; 0: the processors this process
        // may run on.
        int maxDecoderThreads = 0;
        PlaybackPace::Rules paceRules;
        std::shared_ptr<DecodePacer> decodePacer; // a budget for the decoders (tests)
    };

    // How playback goes, for status reports. Rates are over the last two seconds of the clock.
    struct Statistics {
        long picturesShown = 0;   // since the player was made
        double secondsPlayed = 0; // item seconds played since the player was made
        double picturesPerSecond = 0;
        double playbackPace = 0;         // item seconds played per second of the clock
        double decoderPace = 0;          // item seconds decoded per second of the clock
        long framesDroppedAtDecoder = 0; // pictures the decoders left out, all items
        bool behind = false;             // decoding does not keep up with real time
        int decoderThreads = 0;          // of the current item's decoder
        // The time of the last picture shown of each item that ended, oldest first (the last 16).
        std::vector<MediaTime> lastFramesOfLoops;
        MediaTime frameDuration = MediaTime::invalid(); // the shortest of the pictures shown
    };

    static std::shared_ptr<Player> make(std::shared_ptr<PlayerItem> item, Configuration configuration);
    static std::shared_ptr<Player> make(std::shared_ptr<PlayerItem> item = nullptr) {
        return make(std::move(item), Configuration{});
    }
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    std::shared_ptr<PlayerItem> currentItem() const;
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    float rate() const { return rate_; }
    // A rate of 0 pauses; any other rate plays (negative rates are treated as 0: no reverse play).
    void setRate(float rate);
    float defaultRate() const { return defaultRate_; }
    void setDefaultRate(float rate) { defaultRate_ = rate > 0 ? rate : 1.0f; }
    void play() { setRate(defaultRate_); }
    void pause() { setRate(0); }
    TimeControlStatus timeControlStatus() const;

    // The current item's time; zero without an item.
    MediaTime currentTime() const;

    // Moves the current item to `time` (clamped to the item). The default tolerances let the
    // picture come from the key frame before the time; zero tolerances show exactly the frame at
    // the time. `completion` gets true once the first picture from the new place is decoded, false
    // when another seek or a change of item came first.
    void seek(MediaTime time) { seek(time, MediaTime::positiveInfinity(), MediaTime::positiveInfinity()); }
    void seek(MediaTime time, MediaTime toleranceBefore, MediaTime toleranceAfter,
              std::function<void(bool finished)> completion = {});

    ActionAtItemEnd actionAtItemEnd() const { return actionAtItemEnd_; }
    void setActionAtItemEnd(ActionAtItemEnd action) { actionAtItemEnd_ = action; }

    // Kept for callers that set it; this stand-in never holds the display awake.
    bool preventsDisplaySleepDuringVideoPlayback = true;
    // Kept for callers: the players here decode no sound (volume), and they read local files
    // only, so they never wait for data to arrive before playing.
    float volume = 1.0f;
    bool isMuted = false;
    // What a view showing the player does while the application is in the background (every
    // window of it hidden or miniaturised): `pauses` pauses it then and plays it again when a
    // window comes back; the player itself does not look (Platform/ui's PlayerView does).
    enum class BackgroundPlaybackPolicy { automatic, pauses, continuesIfPossible };
    BackgroundPlaybackPolicy audiovisualBackgroundPlaybackPolicy = BackgroundPlaybackPolicy::automatic;
    bool automaticallyWaitsToMinimizeStalling = true;

    Observation observeCurrentItem(std::function<void(std::shared_ptr<PlayerItem>)> callback) {
        return currentItemObservers_.add(std::move(callback));
    }
    Observation observeTimeControlStatus(std::function<void(TimeControlStatus)> callback) {
        return timeControlObservers_.add(std::move(callback));
    }
    // Once per item that plays behind real time (after two seconds of it): the pace it plays at,
    // in item seconds per second.
    Observation observePlayingBehind(std::function<void(double pace)> callback) {
        return behindObservers_.add(std::move(callback));
    }

    Statistics statistics() const;
    const PlaybackPace& pace() const { return pace_; }

    // Pictures decoded for the current item so far (for tests and statistics).
    long framesDecoded() const;
    // How far pictures of the current item are decoded ahead: the start of the last queued
    // picture, positive infinity once the item's last picture is queued, invalid when nothing is.
    MediaTime bufferedUntil() const;
    // The same for any item with an open pipeline; invalid for others.
    MediaTime bufferedUntil(const std::shared_ptr<PlayerItem>& item) const;
    // Items with an open pipeline (the current one, and the next near the current one's end).
    std::size_t openPipelineCount() const { return active_.size(); }

protected:
    explicit Player(Configuration configuration);

    // The queue: the first item is the current one.
    std::vector<std::shared_ptr<PlayerItem>> queue_;
    // Call after changing queue_ (pipelines, timing and observers follow).
    void queueChanged(bool currentChanged);

private:
    friend class PlayerLayer;
    struct Active {
        std::shared_ptr<PlayerItem> item;
        std::unique_ptr<PlaybackPipeline> pipeline;
        std::uint64_t generation = 0; // of the last seek asked of the pipeline
    };

    void attachLayer(const std::shared_ptr<PlayerLayer>& layer);
    void detachLayer(const PlayerLayer* layer);
    void layerChanged();
    std::vector<struct OutputTarget> outputTargets(const std::shared_ptr<PlayerItem>& item) const;
    double keptStartSeconds() const; // the current item's reverse end time, 0 when not set

    Active* activeFor(const std::shared_ptr<PlayerItem>& item);
    void ensurePipelines();
    std::unique_ptr<PlaybackPipeline> makePipeline(const std::shared_ptr<PlayerItem>& item);
    void pipelineReady(const std::weak_ptr<PlayerItem>& item, MediaTime duration);
    void pipelineFailed(const std::weak_ptr<PlayerItem>& item, const MediaError& error);
    void seekSettled(const std::weak_ptr<PlayerItem>& item, std::uint64_t generation);
    void frameQueued(const std::weak_ptr<PlayerItem>& item);
    bool nextItemDue() const;
    core::Clock::TimePoint instantOf(double itemSeconds) const;

    MediaTime knownDuration() const; // of the current item; indefinite when not known
    double elapsedSeconds() const;   // of the clock since the anchor, times the rate, when running
    bool timelineRuns() const;
    void reanchor();
    void scheduleWake();
    void tick();
    bool followDecoder(double durationSeconds);
    void applyLoad();
    void itemFinished(const std::shared_ptr<PlayerItem>& item);
    void itemBegins();
    const Active* activeFor(const std::shared_ptr<PlayerItem>& item) const;
    void present(double seconds);
    void notifyTimeControl();

    Configuration configuration_;
    core::Clock& clock_;
    std::shared_ptr<core::Executor> executor_;
    float rate_ = 0;
    float defaultRate_ = 1;
    ActionAtItemEnd actionAtItemEnd_ = ActionAtItemEnd::pause;

    // Timing: the item time at the anchor instant; the clock instant of the anchor.
    double anchorSeconds_ = 0;
    core::Clock::TimePoint anchorInstant_;
    bool running_ = false; // the timeline was running at the anchor

    std::vector<Active> active_; // pipelines of the current item and the one after it
    std::vector<std::weak_ptr<PlayerLayer>> layers_;
    core::WorkHandle wake_;
    core::Clock::TimePoint wakeAt_;
    std::uint64_t seekGeneration_ = 0;
    std::function<void(bool)> seekCompletion_;
    TimeControlStatus lastTimeControl_ = TimeControlStatus::paused;

    // Following the decoder.
    PlaybackPace pace_;
    int maxThreads_ = 1;
    bool stalled_ = false; // the item's time stands, waiting for the next picture
    core::Clock::TimePoint stallSince_{};
    core::Clock::TimePoint behindSince_{};
    std::optional<core::Clock::TimePoint> lastFollowed_; // the wake-up before this one
    bool behindSeen_ = false;                            // this item has played behind
    bool behindLogged_ = false;                          // and said so
    // Statistics.
    struct Sample {
        core::Clock::TimePoint at;
        double decoded; // item seconds decoded, all items
        double played;  // item seconds played, all items
        long shown;
    };
    Sample sampleNow() const;
    std::deque<Sample> samples_;
    long picturesShown_ = 0;
    long droppedBefore_ = 0;                             // by the decoders of items that ended
    double secondsBefore_ = 0;                           // the durations of items that ended
    MediaTime lastShown_ = MediaTime::invalid();         // of the current item
    MediaTime lastShownDuration_ = MediaTime::invalid(); // the shortest picture shown
    std::deque<MediaTime> loopEnds_;

    ObserverList<std::shared_ptr<PlayerItem>> currentItemObservers_;
    ObserverList<TimeControlStatus> timeControlObservers_;
    ObserverList<double> behindObservers_;
};

} // namespace platform::media
