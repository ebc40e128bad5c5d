/*
 * Turns a movie file into a looping picture and keeps its player in step with the asked speed and
 * play state. Loading starts a main-thread task that rebuilds the video track as a composition,
 * prepares a frame-rate cap where one may be needed, and then installs the player, looper and
 * observers in one go. Play, pause and stop can arrive before that moment, so the wish to play is
 * stored and honoured at installation. The cap lives in two objects: a mutable template made once
 * per load, and an immutable composition derived from it for the current speed and handed to the
 * player items. Disposal cancels the tasks, silences the observers and then takes the player
 * apart.
 */
#include "Marivolt/Players/VideoView.hpp"

#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/media/Composition.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
namespace graphics = platform::graphics;

namespace {

// Above this many pictures per second of wall-clock time the cap applies; the slack keeps 20 fps
// at 1.5x and 60 fps at 0.5x (exactly 30) out of it.
constexpr double capThreshold = 30.001;
// Ticks per second of the capped frame duration. At normal speed one frame at 30 pictures a second
// is 2000 ticks.
constexpr std::int32_t frameDurationTimescale = 60000;

} // namespace

// Construction and loading are two steps because load() needs a weak pointer to the view, which
// exists only once a shared_ptr owns it; calling load() from the constructor would throw.
std::shared_ptr<VideoView> VideoView::make(const std::string& url, double playbackSpeed, Options options) {
    std::shared_ptr<VideoView> view(new VideoView(playbackSpeed, options));
    view->load(url);
    return view;
}

VideoView::VideoView(double playbackSpeed, Options options)
    : options_(options), playbackSpeed_(PlaybackSpeed::clamped(playbackSpeed)),
      playerLayerView_(std::make_shared<platform::ui::PlayerLayerView>()) {
    layer()->setBackgroundColor(graphics::Color::black());
    playerLayerView_->setAutoresizingMask(widthSizable | heightSizable);
    playerLayerView_->setVideoGravity(media::VideoGravity::resizeAspectFill);
    auto& playerLayer = *playerLayerView_->playerLayer();
    playerLayer.backgroundColor = graphics::Color::black();
    playerLayer.pixelBufferAttributes.pixelFormat = graphics::PixelFormat::BGRA8;
    playerLayer.pixelBufferAttributes.metalCompatible = true;
    addSubview(playerLayerView_);
}

// An earlier explicit dispose() makes this call a no-op. A virtual call from a destructor runs
// this class's version, so a subclass that overrides dispose() is not reached here.
VideoView::~VideoView() {
    dispose();
}

// The clock is a raw pointer that the view does not own, so a clock passed in the options has to
// outlive the view and its player.
core::Clock& VideoView::clock() const {
    return options_.clock ? *options_.clock : core::defaultClock();
}

std::weak_ptr<VideoView> VideoView::weakSelf() {
    return std::static_pointer_cast<VideoView>(shared_from_this());
}

void VideoView::layout() {
    View::layout();
    playerLayerView_->setFrame(bounds());
}

// MARK: - Loading and preparation

void VideoView::load(const std::string& url) {
    if (isDisposed_) {
        return;
    }
    // Stored before preparation begins, so getSnapshot() works while the player is still being
    // built. A player from an earlier load stays in place until install() replaces it.
    asset_ = media::URLAsset::make(url);
    prepareTask_.cancel();
    std::weak_ptr<VideoView> weak = weakSelf();
    auto asset = asset_;
    // The view may die before the task starts, in which case nothing is prepared. Once locked,
    // `self` keeps the view alive until prepare() returns.
    auto body = [weak, asset]() -> core::Task<void> {
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        co_await self->prepare(asset);
    };
    prepareTask_ = core::spawnOnMain(std::move(body));
}

// Runs in stages with a cancellation check after the loading steps, because load() or dispose()
// may run while this coroutine is suspended and a stale result must not be installed.
core::Task<void> VideoView::prepare(std::shared_ptr<media::URLAsset> asset) {
    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    auto composition = media::MutableComposition::make();
    std::shared_ptr<const media::Asset> playbackAsset;
    std::optional<float> rate;
    // The error text is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the cancellation check below needs one.
    std::optional<std::string> compositionFailure;
    try {
        auto tracks = co_await asset->loadTracks(media::MediaType::video);
        if (tracks.empty()) {
            throw pelwarn::SimpleError("No video track found");
        }
        auto track = tracks.front();
        auto duration = co_await asset->loadDuration();
        auto transform = co_await track->loadPreferredTransform();
        float nominal = co_await track->loadNominalFrameRate();
        auto minFrameDuration = co_await track->loadMinFrameDuration();
        // Measured before the composition is built, so a failure in the steps below still leaves a
        // known rate for the cap decision.
        rate = measuredFrameRate(nominal, minFrameDuration);

        auto compositionTrack = composition->addMutableTrack(media::MediaType::video, 0);
        if (!compositionTrack) {
            throw pelwarn::SimpleError("Failed to create composition track");
        }
        compositionTrack->insertTimeRange(media::MediaTimeRange{media::MediaTime::zero(), duration}, *track,
                                          media::MediaTime::zero());
        // Carries the source track's orientation over, so a clip recorded sideways is still shown
        // upright.
        compositionTrack->setPreferredTransform(transform);
        playbackAsset = composition;
    } catch (const std::exception& error) {
        compositionFailure = error.what();
    }
    if (compositionFailure) {
        if (co_await core::taskIsCancelled()) {
            co_return; // a dropped preparation has nothing to report
        }
        pelwarn::AppLogger::warning("[VideoView] prepare: composition failed (" + *compositionFailure +
                                    "), falling back to source asset");
        playbackAsset = asset;
    }

    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    auto item = media::PlayerItem::make(playbackAsset);

    std::shared_ptr<media::MutableVideoComposition> compositionTemplate;
    // Asks about the fastest speed rather than the current one, so a later speed change needs no
    // further loading. A 24 fps clip at speed 1.0 needs no cap now, but 24 x 1.5 = 36 does, so its
    // template is built here.
    if (templateNeeded(rate)) {
        std::optional<std::string> failure;
        try {
            compositionTemplate = co_await makeFrameRateCappedVideoComposition(playbackAsset);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (co_await core::taskIsCancelled()) {
            co_return;
        }
        if (failure) {
            // Without a template, playback goes ahead only if the current speed stays within the
            // limit. A 25 fps clip at 1.0 is installed uncapped; at 1.5 it would give 37.5
            // pictures a second, so the error is reported and nothing is installed.
            if (capApplies(rate, playbackSpeed_)) {
                reportPlaybackError("Unable to prepare playback within the frame-rate limit: " + *failure);
                co_return;
            }
            pelwarn::AppLogger::warning("[VideoView] prepare: higher playback speeds unavailable (" +
                                        *failure + ")");
        }
    }

    if (co_await core::taskIsCancelled()) {
        co_return;
    }
    install(rate, std::move(compositionTemplate), std::move(item));
}

void VideoView::install(std::optional<float> sourceFrameRate,
                        std::shared_ptr<media::MutableVideoComposition> compositionTemplate,
                        std::shared_ptr<media::PlayerItem> item) {
    if (isDisposed_) {
        return;
    }
    sourceFrameRate_ = sourceFrameRate;
    compositionTemplate_ = std::move(compositionTemplate);
    templateItem_ = item;
    // Derived and set before the looper is made from this item. The looper's copies and the queued
    // items are brought into line by applyPlaybackComposition() below.
    updatePlaybackComposition();
    item->setVideoComposition(playbackComposition_);

    // The template item itself is never queued: the looper plays copies of it, so the queue
    // starts empty instead of opening a decoder for an item that is dropped at once.
    media::Player::Configuration configuration;
    configuration.clock = options_.clock;
    configuration.decoderThreads = options_.decoderThreads;
    auto player = media::QueuePlayer::make({}, configuration);
    auto looper = media::PlayerLooper::make(player, item);
    looper_ = looper;
    // Sets the speed that play() starts at without starting playback; a play() that came too early
    // is made up for at the end.
    player->setDefaultRate(static_cast<float>(playbackSpeed_));
    // The movie loops without end, so it must not hold the display awake.
    player->preventsDisplaySleepDuringVideoPlayback = false;
    playerLayer()->setPlayer(player);
    player_ = player;

    std::weak_ptr<VideoView> weak = weakSelf();
    // Posted rather than run directly, so the items are changed after the player or looper has
    // finished its notification. The weak pointer keeps the observers from owning the view that
    // owns them.
    auto reapply = [weak] {
        core::MainExecutor::shared().post([weak] {
            if (auto self = weak.lock()) {
                self->applyPlaybackComposition();
            }
        });
    };
    currentItemObserver_ =
        player->observeCurrentItem([reapply](std::shared_ptr<media::PlayerItem>) { reapply(); });
    // The player says this once per item; a computer too slow for the clip shows it in the log.
    std::weak_ptr<media::QueuePlayer> weakPlayer = player;
    // Captures the player weakly, since a strong pointer inside the player's own observer would
    // keep the player alive through itself.
    behindObserver_ = player->observePlayingBehind([weakPlayer](double pace) {
        auto p = weakPlayer.lock();
        auto statistics = p ? p->statistics() : media::Player::Statistics{};
        char text[160];
        std::snprintf(text, sizeof text,
                      "[VideoView] playing behind real time at %.2f of its speed (decoder %.2f, %d threads, "
                      "%ld pictures skipped)",
                      pace, statistics.decoderPace, statistics.decoderThreads,
                      statistics.framesDroppedAtDecoder);
        pelwarn::AppLogger::info(text);
    });
    loopingItemsObserver_ = looper->observeLoopingPlayerItems(reapply);
    // Covers the items that existed before the observers were attached.
    applyPlaybackComposition();

    // setPrimaryPlayer() may have been called before there was a looper to observe, so the
    // observation is set up again here.
    observeLoopCount();
    if (pendingPlay_) {
        pendingPlay_ = false;
        player->play();
    }
}

core::Task<std::shared_ptr<media::MutableVideoComposition>>
VideoView::makeFrameRateCappedVideoComposition(std::shared_ptr<const media::Asset> asset) {
    auto composition = co_await media::MutableVideoComposition::makeWithPropertiesOf(std::move(asset));
    if (!composition) {
        throw pelwarn::SimpleError("Failed to create video composition");
    }
    // No source track governs the timing: the composition's own frame duration does.
    composition->setSourceTrackIDForFrameTiming(0);
    co_return composition;
}

void VideoView::reportPlaybackError(const std::string& message) {
    pelwarn::AppLogger::warning("[VideoView] " + message);
    if (onPlaybackError) {
        onPlaybackError(message);
    }
}

// MARK: - The frame-rate cap

std::optional<float> VideoView::measuredFrameRate(float nominal, const media::MediaTime& minFrameDuration) {
    // The larger candidate wins, so a clip of uneven pace is judged by its fastest stretch: a
    // nominal 24 with a minimum frame duration of 1/60 s counts as 60. The finite check also drops
    // a quotient too large for a float.
    std::optional<float> best;
    auto consider = [&best](float candidate) {
        if (std::isfinite(candidate) && (!best || candidate > *best)) {
            best = candidate;
        }
    };
    if (nominal > 0 && std::isfinite(nominal)) {
        consider(nominal);
    }
    if (minFrameDuration.isNumeric() && minFrameDuration.seconds() > 0) {
        consider(static_cast<float>(1.0 / minFrameDuration.seconds()));
    }
    return best;
}

// An unknown rate counts as too fast. Otherwise 24 fps at 1.5 gives 36 and is capped, while 24 fps
// at 1.0 is not.
bool VideoView::capApplies(std::optional<float> sourceFrameRate, double speed) {
    return !sourceFrameRate || static_cast<double>(*sourceFrameRate) * speed > capThreshold;
}

// Compares with a plain 30, without the slack of capApplies(), so it errs towards building.
// Whatever speed up to 1.5 later needs the cap, this test has already asked for a template.
bool VideoView::templateNeeded(std::optional<float> sourceFrameRate) {
    return !sourceFrameRate ||
           *sourceFrameRate * static_cast<float>(fastestPlaybackSpeed) > static_cast<float>(frameRateCap);
}

// The duration is in movie time, which runs `speed` times as fast as the wall clock. At 1.5 it is
// 3000 / 60000 = 0.05 s, which passes in 1/30 s. Rounding up lengthens the frame, so the result
// stays on the slow side of the limit.
media::MediaTime VideoView::cappedFrameDuration(double speed) {
    double value = std::ceil(speed / frameRateCap * frameDurationTimescale);
    return media::MediaTime(static_cast<std::int64_t>(value), frameDurationTimescale);
}

// Null means that items play without a cap. The template is copied rather than changed, so it can
// serve the next speed, and each rebuild yields a new object that applyPlaybackComposition()
// recognises by its pointer.
void VideoView::updatePlaybackComposition() {
    playbackComposition_ = nullptr;
    if (!compositionTemplate_ || !capApplies(sourceFrameRate_, playbackSpeed_)) {
        return;
    }
    auto copy = compositionTemplate_->mutableCopy();
    if (!copy) {
        return;
    }
    copy->setFrameDuration(cappedFrameDuration(playbackSpeed_));
    playbackComposition_ = copy->immutableCopy();
}

void VideoView::applyPlaybackComposition() {
    if (isDisposed_) {
        return;
    }
    std::vector<std::shared_ptr<media::PlayerItem>> items;
    if (templateItem_) {
        items.push_back(templateItem_);
    }
    if (looper_) {
        const auto& looping = looper_->loopingPlayerItems();
        items.insert(items.end(), looping.begin(), looping.end());
    }
    if (player_) {
        const auto& queued = player_->items();
        items.insert(items.end(), queued.begin(), queued.end());
    }
    // One item can be in both the looper's list and the queue, and notifications can repeat. The
    // pointer comparison turns those repeats into no-ops instead of setting the same composition
    // again.
    for (const auto& item : items) {
        if (item->videoComposition() != playbackComposition_) {
            item->setVideoComposition(playbackComposition_);
        }
    }
}

// MARK: - Playback

void VideoView::cancelRamp() {
    // Cancels the task and also empties the handle, so isRamping() turns false at once.
    rampTask_.cancel();
    rampTask_ = {};
}

void VideoView::play() {
    if (isDisposed_) {
        return;
    }
    // A ramp left running would go on changing the rate against this call.
    cancelRamp();
    wantsPlayback_ = true;
    if (player_) {
        player_->play();
    } else {
        // Consumed by install(). `wantsPlayback_` is separate because it lasts: it records the
        // intent for isActivelyPlaying() and the reveal test.
        pendingPlay_ = true;
    }
}

void VideoView::pause() {
    cancelRamp();
    wantsPlayback_ = false;
    // Also withdraws a play() that is still waiting for preparation, so the movie does not start
    // by itself once installed.
    pendingPlay_ = false;
    if (player_) {
        player_->pause();
    }
}

void VideoView::stop() {
    cancelRamp();
    wantsPlayback_ = false;
    pendingPlay_ = false;
    if (player_) {
        player_->pause();
        player_->seek(media::MediaTime::zero());
    }
}

void VideoView::restartFromBeginning() {
    if (isDisposed_ || !player_) {
        return;
    }
    // The second and third zeros are the tolerances before and after the target, which rule out
    // landing on a nearby frame. The play state is left as it is.
    player_->seek(media::MediaTime::zero(), media::MediaTime::zero(), media::MediaTime::zero());
}

void VideoView::dispose() {
    if (isDisposed_) {
        return;
    }
    // Set first, so whatever the teardown below triggers already finds the view disposed.
    isDisposed_ = true;
    rampTask_.cancel(); // the handle stays: a disposed view may still report isRamping
    prepareTask_.cancel();
    prepareTask_ = {};
    pendingPlay_ = false;
    wantsPlayback_ = false;
    // The observers go before the queue is emptied; otherwise the teardown itself would be
    // reported as item changes.
    currentItemObserver_.invalidate();
    loopingItemsObserver_.invalidate();
    behindObserver_.invalidate();
    loopCountObserver_.invalidate();
    onLoopCompleted_ = nullptr;
    onPlaybackError = nullptr;
    if (player_) {
        player_->pause();
    }
    if (looper_) {
        // Looping ends before the queue is cleared, so the looper does not refill it with fresh
        // copies.
        looper_->disableLooping();
    }
    playerLayer()->setPlayer(nullptr);
    if (player_) {
        player_->removeAllItems();
    }
    player_.reset();
    looper_.reset();
    asset_.reset();
    templateItem_.reset();
    compositionTemplate_.reset();
    playbackComposition_.reset();
}

// MARK: - Loop counting

void VideoView::setPrimaryPlayer(bool isPrimary, std::function<void()> onLoopCompleted) {
    isPrimaryPlayer_ = isPrimary;
    onLoopCompleted_ = std::move(onLoopCompleted);
    observeLoopCount();
}

void VideoView::observeLoopCount() {
    // Dropping the old observation first keeps one loop from being counted twice when this runs
    // again after install() or setPrimaryPlayer().
    loopCountObserver_.invalidate();
    if (isDisposed_ || !isPrimaryPlayer_ || !looper_) {
        return;
    }
    std::weak_ptr<VideoView> weak = weakSelf();
    loopCountObserver_ = looper_->observeLoopCount([weak](int count) {
        auto self = weak.lock();
        // Counts below 1 mean that no loop has been completed yet.
        if (!self || !self->isPrimaryPlayer_ || count < 1) {
            return;
        }
        // Calls a copy, because the callback may itself call setPrimaryPlayer() or dispose(),
        // which would destroy the stored function while it runs.
        if (auto callback = self->onLoopCompleted_) {
            callback();
        }
    });
}

// MARK: - The content contract

double VideoView::revealThreshold(const media::MediaTime& itemDuration) {
    // Short clips get a lower mark: a 0.5 s clip could not reach 0.8 s, but it passes 0.15 s. A 10
    // s clip waits for 0.8 s, and so does one whose duration is zero, infinite or not a number.
    double seconds = itemDuration.seconds();
    if (seconds > 0 && std::isfinite(seconds)) {
        return seconds < 2 ? 0.15 : 0.8;
    }
    return 0.8;
}

bool VideoView::isReadyToReveal() const {
    if (isDisposed_ || !playerLayer()->isReadyForDisplay() || !player_) {
        return false;
    }
    // A view that is not meant to play will not advance, so a displayable picture is enough;
    // waiting for the threshold would hold it back for good.
    if (!wantsPlayback_) {
        return true;
    }
    // A player that is still waiting for data has been told to play but shows no moving picture
    // yet.
    if (player_->timeControlStatus() != media::Player::TimeControlStatus::playing) {
        return false;
    }
    auto item = player_->currentItem();
    double threshold = revealThreshold(item ? item->duration() : media::MediaTime::zero());
    return player_->currentTime().seconds() >= threshold;
}

bool VideoView::hasRevealedFrame() const {
    if (isDisposed_ || !hasBeenRevealed_ || !player_) {
        return false;
    }
    // The time threshold is left out on purpose: this view has been shown before, so a ready item
    // with a picture is enough.
    auto item = player_->currentItem();
    return item && item->status() == media::PlayerItem::Status::readyToPlay &&
           playerLayer()->isReadyForDisplay();
}

bool VideoView::hasFailed() const {
    if (!player_) {
        return false;
    }
    auto item = player_->currentItem();
    return item && item->status() == media::PlayerItem::Status::failed;
}

std::optional<double> VideoView::playbackProgress() const {
    if (isDisposed_ || !player_) {
        return std::nullopt;
    }
    auto item = player_->currentItem();
    // Gives no number rather than 0, so the caller can tell an item that is not ready from one
    // standing still at its start.
    if (!item || item->status() != media::PlayerItem::Status::readyToPlay) {
        return std::nullopt;
    }
    double seconds = player_->currentTime().seconds();
    if (!std::isfinite(seconds)) {
        return std::nullopt;
    }
    return seconds;
}

// MARK: - Snapshot

media::MediaTime VideoView::snapshotTime(const media::MediaTime& duration) {
    const media::MediaTime oneSecond(600, 600);
    if (!duration.isNumeric()) {
        return oneSecond; // an unknown or infinite duration sorts after every numeric time
    }
    // Doubling the timescale halves the time without losing a tick: 901/600 becomes 901/1200,
    // where halving the value would cut it to 450/600. Above half the 32-bit range the doubling
    // would overflow, so there the value is halved instead. A 10 s movie gives 5 s and is
    // therefore taken at 1 s.
    media::MediaTime half = duration.timescale() <= std::numeric_limits<std::int32_t>::max() / 2
                                ? media::MediaTime(duration.value(), duration.timescale() * 2)
                                : media::MediaTime(duration.value() / 2, duration.timescale());
    return std::min(oneSecond, half);
}

core::Task<graphics::Image> VideoView::getSnapshot() {
    // A local copy, because dispose() or load() may change the member while this coroutine is
    // suspended. The picture comes from the source movie, not from the player, so playback state
    // does not matter.
    auto asset = asset_;
    if (!asset) {
        throw pelwarn::SimpleError("getSnapshot: No asset loaded");
    }
    auto duration = co_await asset->loadDuration();
    auto generator = std::make_unique<media::AssetImageGenerator>(asset);
    // Without this a rotated clip would give a sideways picture.
    generator->appliesPreferredTrackTransform = true;
    auto result = co_await generator->image(snapshotTime(duration));
    co_return std::move(result.image);
}

} // namespace marivolt
