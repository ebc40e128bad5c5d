/*
 * Shows one playlist item at a time and exchanges it for the next with a fade once the new picture
 * is ready. setItem builds or revives a content view, transition puts it into the hierarchy and
 * polls for readiness, and reveal fades it in and retires the views it replaces. Besides the
 * current view there can be outgoing views, kept until the fade ends, and one parked view, kept
 * for a quick return. Playback state and the paused flag are stored here and passed on to these
 * views. Methods that wait check afterwards that the view is still the current one, and after
 * dispose the public operations do nothing or return an empty result.
 */
#include "MarivoltWallpaper/Players/PlayerView.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Logging/SourceFile.hpp"
#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

using platform::core::Clock;
using platform::core::MainExecutor;
using platform::core::Task;

namespace {

const std::string& logFile() {
    static const std::string file = pelwarn::sourceFileIdentifier(__FILE__);
    return file;
}

std::string yesNo(bool value) {
    return value ? "true" : "false";
}

constexpr auto revealInterval = std::chrono::milliseconds(20);
// With a tick every 20 ms, a view gets about 250 chances to report ready before it is shown
// anyway.
constexpr double revealLimitSeconds = 5.0;
constexpr double fadeSeconds = 0.4;

} // namespace

std::shared_ptr<PlayerView> PlayerView::make(std::string id, bool capturesSnapshots) {
    return make(std::move(id), capturesSnapshots, defaultEnvironment());
}

std::shared_ptr<PlayerView> PlayerView::make(std::string id, bool capturesSnapshots,
                                             Environment environment) {
    return std::shared_ptr<PlayerView>(
        new PlayerView(std::move(id), capturesSnapshots, std::move(environment)));
}

// Missing environment functions get defaults, so later code can call them without testing. The
// defaults treat views as having no video controls and, with aerial creation reported as enabled,
// make captureSnapshot return at once.
PlayerView::PlayerView(std::string id, bool capturesSnapshots, Environment environment)
    : env_(std::move(environment)), id_(std::move(id)), capturesSnapshots_(capturesSnapshots) {
    if (!env_.videoControls) {
        env_.videoControls = [](const std::shared_ptr<PlayableView>&) {
            return std::shared_ptr<VideoControls>();
        };
    }
    if (!env_.aerialCreationEnabled) {
        env_.aerialCreationEnabled = [] { return true; };
    }
    pelwarn::AppLogger::registerEmoji("\U0001F3A5", logFile());
}

PlayerView::~PlayerView() {
    revealTimer_.cancel();
    parkedPause_.cancel();
}

Clock& PlayerView::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

std::weak_ptr<PlayerView> PlayerView::weakSelf() {
    return std::static_pointer_cast<PlayerView>(shared_from_this());
}

void PlayerView::logInfo(const std::string& message) const {
    pelwarn::AppLogger::info("[PlayerView " + id_ + "]: " + message, logFile(), "logInfo(_:)", __LINE__);
}

void PlayerView::logWarn(const std::string& message) const {
    pelwarn::AppLogger::warning("[PlayerView " + id_ + "]: " + message, logFile(), "logWarn(_:)", __LINE__);
}

// Returns null for a null view and for content without video controls, so callers need just one
// test.
std::shared_ptr<VideoControls> PlayerView::videoOf(const std::shared_ptr<PlayableView>& view) const {
    return view ? env_.videoControls(view) : nullptr;
}

std::shared_ptr<VideoControls> PlayerView::currentVideo() const {
    return videoOf(contentView_);
}

// Finds the content through the hierarchy instead of the fields, which covers the current,
// outgoing and parked views alike as long as they are attached.
std::vector<std::shared_ptr<PlayableView>> PlayerView::contentSubviews() const {
    std::vector<std::shared_ptr<PlayableView>> result;
    for (const auto& subview : subviews()) {
        if (auto playable = std::dynamic_pointer_cast<PlayableView>(subview)) {
            result.push_back(playable);
        }
    }
    return result;
}

void PlayerView::disposeAndRemove(const std::shared_ptr<PlayableView>& view) {
    if (!view) {
        return;
    }
    view->dispose();
    view->removeFromSuperview();
}

// MARK: Loading

void PlayerView::setItem(const std::optional<PlaylistItem>& newItem, bool parkCurrent) {
    if (isDisposed_) {
        return;
    }
    // Two empty values are equal as well, so clearing an already empty view does nothing. Use
    // reloadCurrentItem to rebuild the same item.
    if (newItem == item_) {
        logInfo("Skipping update: Item already loaded (" + (item_ ? item_->title : std::string("None")) +
                ")");
        return;
    }
    logInfo("setItem " + (newItem ? newItem->title : std::string("unknown")) +
            (parkCurrent ? " (parking current)" : ""));
    auto oldItem = item_;
    item_ = newItem;
    std::optional<PlaylistItem> parking = parkCurrent ? oldItem : std::nullopt;

    // Returning to the parked item reuses its view with its position and decoded picture. The slot
    // is emptied before transition, because the view being left may be parked in it: lock and
    // unlock can swap two views this way without building either again.
    if (newItem && parked_ && parked_->item == *newItem) {
        auto view = parked_->view;
        parked_.reset();
        transition(view, parking, true);
    } else if (!newItem) {
        rebuildContent();
    } else if (auto view = makeContentView(*newItem)) {
        transition(view, parking, false);
    } else {
        // rebuildContent tries once more to create the view and, if that fails too, clears
        // everything including item_, so the same item can be set again later.
        rebuildContent();
    }

    // A new view does not know the state yet; without this call it would not start, or a paused
    // player would not tell it to pause.
    applyPlaybackState();
    auto weak = weakSelf();
    platform::core::spawnOnMain([weak]() -> Task<void> {
        if (auto self = weak.lock()) {
            co_await self->captureSnapshot();
        }
    });
}

std::shared_ptr<PlayableView> PlayerView::makeContentView(const PlaylistItem& item) {
    logInfo("Creating view for: " + item.title + " [" + item.type.rawValue() + "]");
    if (item.type.isVideo()) {
        logInfo("Creating new VideoView");
    }
    if (!env_.makeContent) {
        logWarn("Unsupported marivolt type: " + item.type.rawValue());
        return nullptr;
    }
    return env_.makeContent(item, playbackSpeed, [this](const std::string& message) { logWarn(message); });
}

// Replaces the view of the current item without parking the old one. If no view can be created,
// the old content is removed, so that it does not pass for the new item.
void PlayerView::rebuildContent() {
    if (!item_) {
        clear();
        return;
    }
    if (auto view = makeContentView(*item_)) {
        transition(view, std::nullopt, false);
        return;
    }
    logWarn("Failed to create view for item: " + item_->title + ". Removing existing content.");
    clear();
}

// Item, playback state and paused flag stay as they are; only the view is new. The wake check of
// the player uses this to recover from a stall.
void PlayerView::reloadCurrentItem() {
    if (isDisposed_ || !item_) {
        return;
    }
    rebuildContent();
    applyPlaybackState();
}

// MARK: Transitions

void PlayerView::transition(const std::shared_ptr<PlayableView>& view,
                            const std::optional<PlaylistItem>& parking, bool resumingParked) {
    auto oldView = contentView_;
    // The primary role is read from the old video here, before it is taken away below, and moves
    // to the new one together with the loop callback.
    if (auto video = videoOf(view)) {
        auto oldVideo = videoOf(oldView);
        video->setPrimaryPlayer(oldVideo ? oldVideo->isPrimaryPlayer() : false, onLoopCompleted);
    }
    logInfo("Transitioning to new media view");
    view->setFrame(bounds());
    view->setAutoresizingMask(View::widthSizable | View::heightSizable);
    // A revived view is still attached and keeps its alpha: 0 if its fade-out had finished,
    // otherwise what is on screen, which avoids a jump. New views start transparent until reveal.
    const bool alreadySubview = view->superview() == this;
    if (!alreadySubview) {
        view->setAlphaValue(0);
    }
    if (auto content = asWallpaperContent(view.get())) {
        content->setLocallyVisible(!isRemotelyHosted_);
        content->setHostEnvironment(hostMode_, hostAppearance_);
    }

    if (oldView) {
        if (auto oldVideo = videoOf(oldView)) {
            oldVideo->setPrimaryPlayer(false, nullptr);
        }
        addSubviewPositioned(view, true, oldView.get());
        if (!parking) {
            // A view that was still waiting for its reveal has not been shown and can go at once.
            // With A on screen and B pending, setting C disposes B, while A stays visible as
            // outgoing until C is revealed.
            if (pendingReveal_.lock() == oldView) {
                disposeAndRemove(oldView);
            } else {
                outgoingViews_.push_back(oldView);
            }
        } else {
            // There is one parking slot, so its previous occupant is disposed, unless it is the
            // view now coming in.
            if (parked_ && parked_->view != view) {
                disposeAndRemove(parked_->view);
            }
            parked_ = Parked{*parking, oldView};
        }
    } else {
        addSubviewPositioned(view, false, nullptr);
    }

    contentView_ = view;
    pendingReveal_ = view;
    pendingRevealIsSurfaceSwitch_ = parking.has_value();

    // Only the newest transition may reveal. A timer left from the one before would poll a view
    // that is no longer current.
    revealTimer_.cancel();
    auto weak = weakSelf();
    std::weak_ptr<PlayableView> weakView = view;
    auto start = clock().now();
    revealTimer_ = platform::core::postRepeating(
        MainExecutor::shared(), revealInterval,
        [weak, weakView, start, resumingParked] {
            if (auto self = weak.lock()) {
                self->revealTick(weakView, start, resumingParked);
            }
        },
        clock());
}

// Runs on each tick until the view is ready, has waited too long or is no longer the current one;
// each of these ends the timer.
void PlayerView::revealTick(const std::weak_ptr<PlayableView>& weakView, Clock::TimePoint start,
                            bool resumingParked) {
    auto view = weakView.lock();
    if (!view || view != contentView_) {
        revealTimer_.cancel();
        return;
    }
    bool ready;
    auto video = videoOf(view);
    // A parked video that has already shown a frame can be faded in at once; waiting for its
    // readiness would only delay the switch.
    if (resumingParked && video && video->hasRevealedFrame()) {
        ready = true;
    } else if (auto content = asWallpaperContent(view.get())) {
        ready = content->isReadyToReveal();
    } else {
        ready = true;
    }
    if (ready) {
        revealTimer_.cancel();
        reveal(view);
        return;
    }
    // Content that does not report ready is shown after 5 s, since otherwise the previous item
    // would stay on screen for good.
    if (std::chrono::duration<double>(clock().now() - start).count() >= revealLimitSeconds) {
        revealTimer_.cancel();
        logWarn("Revealing media view before it reported ready");
        reveal(view);
    }
}

void PlayerView::reveal(const std::shared_ptr<PlayableView>& view) {
    if (pendingReveal_.lock() == view) {
        pendingReveal_.reset();
    }
    // A pause scheduled by an earlier reveal may concern the view that is now coming back.
    parkedPause_.cancel();
    auto video = videoOf(view);
    if (video) {
        video->setHasBeenRevealed(true);
    }
    // Read before the outgoing views are moved away. If some are still waiting, ordinary item
    // changes are mixed in and this no longer counts as a pure surface switch.
    revealIsSurfaceSwitch_ = pendingRevealIsSurfaceSwitch_ && outgoingViews_.empty();
    visiblePlayer = (video && !video->isDisposed()) ? video->player() : nullptr;
    visibleContent = std::dynamic_pointer_cast<WallpaperContent>(view);

    // The list is handed to the completion block, so a transition during the fade collects its own
    // outgoing views and does not wait for these.
    auto retiring = std::move(outgoingViews_);
    outgoingViews_.clear();

    std::shared_ptr<PlayableView> parkedAtReveal;
    if (parked_) {
        parkedAtReveal = parked_->view;
        // The parked view keeps moving until it is covered. That takes 0.4 s locally; for a hosted
        // surface switch the delay is 0.5 + 0.1 = 0.6 s in the default mode and 1.0 + 0.1 = 1.1 s
        // in the others.
        double delay = fadeSeconds;
        if (isRemotelyHosted_ && revealIsSurfaceSwitch_) {
            delay = (hostMode_ == WallpaperContent::hostModeDefault ? 0.5 : 1.0) + 0.1;
        }
        scheduleParkedPause(parkedAtReveal, delay);
    }

    auto weak = weakSelf();
    std::weak_ptr<PlayableView> weakParked = parkedAtReveal;
    // Holds the retiring views strongly and this view weakly: they are disposed after the fade
    // even if this view has gone in the meantime.
    auto finished = [weak, retiring, weakParked] {
        auto self = weak.lock();
        for (const auto& old : retiring) {
            // A view that came back (revived from the parked slot) is not retired.
            if (self && (old == self->contentView_ || (self->parked_ && self->parked_->view == old))) {
                continue;
            }
            old->dispose();
            old->removeFromSuperview();
        }
        auto parked = weakParked.lock();
        // The slot is compared again, because the parked view may have been revived during the
        // fade; hiding it then would blank the current picture.
        if (self && parked && self->parked_ && self->parked_->view == parked) {
            parked->setAlphaValue(0);
        }
    };
    // In a window that is not on screen yet there is nothing to fade from: it shows up with the
    // picture. (A view hosted elsewhere has no window and keeps its fade.)
    if (const auto* shownIn = window(); shownIn && !shownIn->isVisible()) {
        view->setAlphaValue(1);
        finished();
        return;
    }
    platform::ui::AnimationContext::Settings settings;
    settings.duration = fadeSeconds;
    settings.curve = platform::ui::TimingFunction::easeInEaseOut();
    platform::ui::AnimationContext::runAnimationGroup(
        settings, [&] { view->setAlphaValue(1); }, finished);
}

// Pauses the view only if it is still parked and not current when the time is up. A new call
// replaces the earlier appointment.
void PlayerView::scheduleParkedPause(const std::shared_ptr<PlayableView>& view, double after) {
    parkedPause_.cancel();
    auto weak = weakSelf();
    std::weak_ptr<PlayableView> weakView = view;
    parkedPause_ = platform::core::postAfter(
        MainExecutor::shared(),
        std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(after)),
        [weak, weakView] {
            auto self = weak.lock();
            auto view = weakView.lock();
            if (self && view && self->parked_ && self->parked_->view == view && view != self->contentView_) {
                view->pause();
            }
        },
        clock());
}

// The current view is spared, as it must go on showing even if the slot refers to it.
void PlayerView::discardParked() {
    if (!parked_) {
        return;
    }
    auto view = parked_->view;
    parked_.reset();
    if (view != contentView_) {
        disposeAndRemove(view);
    }
}

// MARK: Playback state

void PlayerView::applyPlaybackState() {
    logInfo("Applying playback state: " + toString(playbackState_) + ", Paused=" + yesNo(isPaused_) +
            ", ContentView=" + (contentView_ ? "present" : "nil"));
    auto parked = parked_ ? parked_->view : nullptr;
    // Stop and pause have to reach each view that may still be moving: the current one, those
    // fading out and the parked one. The comparison avoids calling a view twice that is both
    // parked and current.
    auto all = [&](void (PlayableView::*operation)()) {
        if (contentView_) {
            ((*contentView_).*operation)();
        }
        for (const auto& view : outgoingViews_) {
            ((*view).*operation)();
        }
        if (parked && parked != contentView_) {
            ((*parked).*operation)();
        }
    };
    switch (playbackState_) {
    case PlaybackState::stopped:
        logInfo("Stopping playback");
        all(&PlayableView::stop);
        break;
    case PlaybackState::paused:
        all(&PlayableView::pause);
        break;
    case PlaybackState::playing:
        if (isPaused_) {
            logInfo("Pausing playback");
            all(&PlayableView::pause);
        } else if (contentView_) {
            // Only the current view is started. Outgoing and parked views are on their way out and
            // would decode frames for nothing.
            logInfo("Resuming playback - calling contentView.play()");
            contentView_->play();
            logInfo("Called contentView.play()");
        }
        break;
    }
}

// Stopped and paused are skipped when nothing changes, but playing goes through each time and also
// clears the paused flag. MarivoltPlayer::updatePausedState relies on this to undo
// setPaused(true), and play() is repeated even if the fields already say playing.
void PlayerView::setPlaybackState(PlaybackState state) {
    if (isDisposed_) {
        return;
    }
    logInfo("setPlayback " + toString(state));
    if (state != PlaybackState::playing) {
        if (state == playbackState_) {
            logInfo("Skipping playback update: already " + toString(state));
            return;
        }
        playbackState_ = state;
        actualPlaybackState = state;
        applyPlaybackState();
        return;
    }
    logInfo("Forcing playback state to playing (unpausing)");
    playbackState_ = PlaybackState::playing;
    isPaused_ = false;
    actualPlaybackState = PlaybackState::playing;
    actualIsPaused = false;
    logInfo("Applying playback state: playing, Paused=false, ContentView=" +
            std::string(contentView_ ? "present" : "nil"));
    if (contentView_) {
        logInfo("Forcing contentView.play() for playing state");
        contentView_->play();
        logInfo("Called contentView.play() for playing state");
    } else {
        logInfo("\u26A0\uFE0F ContentView is nil - cannot start playback");
    }
}

void PlayerView::setPaused(bool paused) {
    if (isDisposed_) {
        return;
    }
    if (paused == isPaused_) {
        if (paused) {
            // lockRampPause sets the paused flag when its ramp begins, while the video is still
            // slowing down. A hard pause during that time, for example before sleep, must
            // therefore still stop the video although the flag does not change.
            if (auto video = currentVideo(); video && video->isRamping()) {
                contentView_->pause();
            }
        }
        logInfo("Skipping pause update: already " + yesNo(paused));
        return;
    }
    logInfo("setPaused " + yesNo(paused));
    isPaused_ = paused;
    actualIsPaused = paused;
    applyPlaybackState();
}

// Pauses by slowing the current video down. Without video controls, or when the state is not
// playing, it falls back to setPaused. Does nothing if already paused, so a repeated call does not
// restart the ramp.
void PlayerView::lockRampPause() {
    if (isDisposed_ || isPaused_) {
        return;
    }
    auto video = currentVideo();
    if (playbackState_ != PlaybackState::playing || !video) {
        setPaused(true);
        return;
    }
    logInfo("setPaused true with lock ramp");
    isPaused_ = true;
    actualIsPaused = true;
    // Only the current video ramps; the views fading out and the parked one stop at once.
    for (const auto& view : outgoingViews_) {
        view->pause();
    }
    if (parked_ && parked_->view != contentView_) {
        parked_->view->pause();
    }
    auto weak = weakSelf();
    Clock* clockInUse = &clock();
    // The completion runs when the video reports the ramp as done, and stores the wall-clock time
    // of that moment in lockRampSettledAt.
    video->rampRate(LockRamp::pausing, [weak, clockInUse] {
        if (auto self = weak.lock()) {
            auto wall = clockInUse->wallNow();
            self->lockRampSettledAt = platform::foundation::Date::fromUnixTime(
                std::chrono::duration<double>(wall.time_since_epoch()).count());
        }
    });
}

// Returns true if a ramp brings the video back to speed, and false if the caller has to start
// playback itself. The parked view is left paused, unlike the outgoing ones.
bool PlayerView::lockRampResume() {
    if (isDisposed_ || playbackState_ != PlaybackState::playing) {
        return false;
    }
    auto video = currentVideo();
    if (!video) {
        return false;
    }
    if (!isPaused_) {
        // With playback already resumed, true protects a running ramp from the caller's plain
        // play(); once it has ended, the caller may call play() as usual.
        return video->isRamping();
    }
    logInfo("setPaused false with lock ramp");
    isPaused_ = false;
    actualIsPaused = false;
    for (const auto& view : outgoingViews_) {
        view->play();
    }
    video->rampRate(LockRamp::resuming, nullptr);
    return true;
}

void PlayerView::setPrimary(bool isPrimary) {
    if (isDisposed_) {
        return;
    }
    if (auto video = currentVideo()) {
        video->setPrimaryPlayer(isPrimary, onLoopCompleted);
    }
}

// MARK: Hosting

void PlayerView::setRemotelyHosted(bool hosted) {
    // Passes the change to attached content, parked and outgoing views included. Views created
    // later receive the stored value in transition.
    if (isDisposed_ || hosted == isRemotelyHosted_) {
        return;
    }
    isRemotelyHosted_ = hosted;
    for (const auto& view : contentSubviews()) {
        if (auto content = asWallpaperContent(view.get())) {
            content->setLocallyVisible(!hosted);
        }
    }
}

// The values are stored even when no content is attached, because transition hands them to each
// view it brings in.
void PlayerView::setHostEnvironment(const std::string& mode, const std::optional<std::string>& appearance) {
    hostMode_ = mode;
    hostAppearance_ = appearance;
    for (const auto& view : contentSubviews()) {
        if (auto content = asWallpaperContent(view.get())) {
            content->setHostEnvironment(mode, appearance);
        }
    }
}

// MARK: Stall probe

Task<bool> PlayerView::isStalled(Clock::Duration after) {
    // Holds this view alive across the wait below, as the caller may drop its last reference
    // meanwhile.
    auto self = std::static_pointer_cast<PlayerView>(shared_from_this());
    // Returns true only for content that should be moving and is not. Paused, stopped, empty or
    // not yet revealed content is no stall, since standing still is expected there.
    if (isDisposed_ || playbackState_ != PlaybackState::playing || isPaused_ || !contentView_ ||
        pendingReveal_.lock() == contentView_) {
        co_return false;
    }
    auto view = contentView_;
    auto content = std::dynamic_pointer_cast<WallpaperContent>(view);
    if (!content || !content->isActivelyPlaying()) {
        co_return false;
    }
    if (content->hasFailed()) {
        co_return true;
    }
    auto before = content->playbackProgress();
    // Content that reports no progress cannot be judged, so it counts as not stalled and is not
    // rebuilt.
    if (!before) {
        co_return false;
    }
    try {
        co_await platform::core::sleepFor(after, clock());
    } catch (const platform::core::CancellationError&) {
        // False here means "not known"; a caller that draws conclusions from it has to check for
        // cancellation itself.
        co_return false;
    }
    // After the wait the first reading is only comparable if the same view is still current and
    // playing.
    if (isDisposed_ || contentView_ != view || !content->isActivelyPlaying()) {
        co_return false;
    }
    if (content->hasFailed()) {
        co_return true;
    }
    auto now = content->playbackProgress();
    if (!now) {
        co_return false;
    }
    // Moving from 12.00 to 12.03 is a difference of 0.03 and counts as stalled; 12.00 to 12.60
    // does not. The absolute value keeps a loop restart, such as 29.8 to 0.2, from being taken for
    // a stall.
    co_return std::abs(*now - *before) < 0.05;
}

// MARK: Snapshots

Task<void> PlayerView::captureSnapshot() {
    auto self = std::static_pointer_cast<PlayerView>(shared_from_this());
    if (isDisposed_ || !capturesSnapshots_ || env_.aerialCreationEnabled()) {
        co_return;
    }
    auto view = contentView_;
    std::optional<Image> picture;
    std::string failure;
    try {
        if (!view) {
            // Thrown to share the failure path below with errors from getSnapshot, so that both
            // end in the same warning.
            throw pelwarn::SimpleError("No content view");
        }
        picture = co_await view->getSnapshot();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!picture) {
        logWarn("Failed to capture snapshot: " + failure);
        co_return;
    }
    // The item may have changed while the picture was taken; storing it then would show the old
    // item under the new title.
    if (!isDisposed_ && contentView_ == view) {
        snapshotImage = picture;
        logInfo("Captured snapshot for " + (item_ ? item_->title : std::string("unknown")));
    }
}

// Delivers a picture of the wanted item if it is current or parked, and nothing otherwise or on an
// error. The item is taken by value because the coroutine may outlive the caller's argument.
Task<std::optional<PlayerView::Image>> PlayerView::snapshot(PlaylistItem wanted) {
    auto self = std::static_pointer_cast<PlayerView>(shared_from_this());
    if (isDisposed_) {
        co_return std::nullopt;
    }
    std::shared_ptr<PlayableView> view;
    if (item_ && *item_ == wanted) {
        view = contentView_;
    } else if (parked_ && parked_->item == wanted) {
        view = parked_->view;
    }
    if (!view) {
        co_return std::nullopt;
    }
    std::optional<Image> picture;
    try {
        picture = co_await view->getSnapshot();
    } catch (const std::exception&) {
        picture.reset();
    }
    co_return picture;
}

// MARK: Teardown

void PlayerView::clear() {
    logInfo("Clearing MarivoltPlayerView");
    // Stopped first, so that no tick reveals a view that is about to be disposed.
    revealTimer_.cancel();
    revealTimer_ = {};
    // These fields only drop their references. The views themselves are still attached, so the
    // loop over the subviews below disposes current, outgoing and parked ones alike.
    outgoingViews_.clear();
    parked_.reset();
    pendingReveal_.reset();
    revealIsSurfaceSwitch_ = false;
    visiblePlayer = nullptr;
    visibleContent = nullptr;
    for (const auto& view : contentSubviews()) {
        disposeAndRemove(view);
    }
    contentView_.reset();
    item_.reset();
    snapshotImage = std::nullopt;
}

// The flag is set before the teardown, so tasks still waiting in isStalled or captureSnapshot find
// it and leave the fields alone. The state is written directly at the end, because
// setPlaybackState and setPaused return early once it is set.
void PlayerView::dispose() {
    if (isDisposed_) {
        return;
    }
    isDisposed_ = true;
    onLoopCompleted = nullptr;
    clear();
    parkedPause_.cancel();
    playbackState_ = PlaybackState::stopped;
    isPaused_ = false;
    actualPlaybackState = PlaybackState::stopped;
    actualIsPaused = false;
}

} // namespace marivolt::wallpaper
