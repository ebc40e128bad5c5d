// The player of one display: construction, the bindings to its model and settings, what it
// shows, its window's visibility, its playback speed, snapshots and teardown. Advancing the queue
// is in PlayerAdvance.cpp, the pause decision and hosting in PlayerPausing.cpp.

#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "MarivoltWallpaper/Players/StillImageView.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnFoundation/Logging/SourceFile.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/system/SystemEvents.hpp"
#include "Platform/ui/Screen.hpp"

#include <cmath>
#include <sstream>

namespace marivolt::wallpaper {

using platform::core::MainExecutor;

namespace {

// The identifier is worked out on the first call and kept; the emoji registration and the three
// log helpers must pass the same one.
const std::string& logFile() {
    static const std::string file = pelwarn::sourceFileIdentifier(__FILE__);
    return file;
}

// Origin first, then size: x 0, y 25, width 1440, height 875 gives "{{0, 25}, {1440, 875}}".
std::string describe(const platform::graphics::Rect& rect) {
    std::ostringstream text;
    text << "{{" << rect.origin.x << ", " << rect.origin.y << "}, {" << rect.size.width << ", "
         << rect.size.height << "}}";
    return text.str();
}

// Whatever does not parse as a file URL is taken as a path as it stands, so both spellings that
// StillImageView::loadImage accepts lead to an item.
PlaylistItem stillImageItem(const std::string& url) {
    auto parsed = platform::foundation::URL::parse(url);
    if (parsed && parsed->isFileURL()) {
        return StillImageView::playlistItem(*parsed);
    }
    return StillImageView::playlistItem(std::filesystem::path(url));
}

} // namespace

std::shared_ptr<MarivoltPlayer> MarivoltPlayer::make(const DisplayScreen& screen,
                                                     std::shared_ptr<PlayerModel> model, bool isPrimary,
                                                     bool presentsWindow) {
    return make(screen, std::move(model), isPrimary, presentsWindow, Environment{});
}

std::shared_ptr<MarivoltPlayer> MarivoltPlayer::make(const DisplayScreen& screen,
                                                     std::shared_ptr<PlayerModel> model, bool isPrimary,
                                                     bool presentsWindow, Environment environment) {
    // Creation takes two steps because start() sets up bindings with weak_from_this(), which is
    // empty until a shared_ptr owns the player. Calling start() from the constructor would leave
    // those bindings dead.
    std::shared_ptr<MarivoltPlayer> player(
        new MarivoltPlayer(screen, std::move(model), isPrimary, presentsWindow, std::move(environment)));
    player->start();
    return player;
}

// Flips the vertical axis between "down from the primary display's top" and "up from its bottom".
// With a primary height of 900, a screen at y 100 and 500 high gets y 900 - (100 + 500) = 300. The
// flip undoes itself: 900 - (300 + 500) = 100.
platform::graphics::Rect MarivoltPlayer::windowFrameFor(const platform::graphics::Rect& screenFrame,
                                                        double primaryHeight) {
    return platform::graphics::Rect{
        {screenFrame.origin.x, primaryHeight - (screenFrame.origin.y + screenFrame.size.height)},
        screenFrame.size};
}

MarivoltPlayer::MarivoltPlayer(const DisplayScreen& screen, std::shared_ptr<PlayerModel> model, bool primary,
                               bool presentsWindow, Environment environment)
    : isPrimary(primary), env_(std::move(environment)), presentsWindow_(presentsWindow),
      model_(std::move(model)), currentScreen_(screen) {
    // Only the gaps in the environment are filled, so a caller can replace one collaborator and
    // keep the shared ones for the rest.
    if (!env_.store) {
        env_.store = &PlaybackStore::shared();
    }
    if (!env_.settings) {
        env_.settings = &SharedSettings::shared();
    }
    if (!env_.powerMonitor) {
        env_.powerMonitor = &PowerPlaybackMonitor::shared();
    }
    // A null pointer alone means "use the shared preferences"; noSpeedPreferences is how a caller
    // asks for none. The pointer then stays null, no speed binding is made and the speed stays
    // 1.0.
    if (!env_.speedPreferences && !env_.noSpeedPreferences) {
        env_.speedPreferences = PlaybackSpeedPreferences::make(SharedSettings::suite());
    }
    if (!env_.systemEvents) {
        env_.systemEvents = platform::system::SystemEvents::shared();
    }
    if (!env_.coverageMonitor) {
        env_.coverageMonitor = CoverageMonitor::shared();
    }
    if (!env_.makeWindow) {
        env_.makeWindow = [](const DisplayScreen& on) { return std::make_unique<DesktopPlayerWindow>(on); };
    }
    if (!env_.makePlayerView) {
        env_.makePlayerView = [](const std::string& id, bool captures) {
            return PlayerView::make(id, captures);
        };
    }
    if (!env_.windowFrame) {
        // The first screen in the list supplies the height for the flip. With no screens there is
        // nothing to measure against, and the frame is passed through unflipped.
        env_.windowFrame = [](const platform::graphics::Rect& frame) {
            auto screens = platform::ui::Screen::screens();
            if (screens.empty()) {
                return frame;
            }
            return windowFrameFor(frame, screens.front()->frame().size.height);
        };
    }
    if (!env_.isDisplayAsleep) {
        // Has to follow the systemEvents default above, since the pointer is copied here. The
        // display id is ignored: the answer is the same for every display.
        auto events = env_.systemEvents;
        env_.isDisplayAsleep = [events](std::uint32_t) { return events->areScreensAsleep(); };
    }
    // Three characters of a random UUID keep log lines short, but two players can draw the same
    // ones, so the id must not serve as a key.
    id_ = platform::foundation::UUID().uuidString().substr(0, 3);
    // View and window are made even when presentsWindow_ is false. Such a player's window stays
    // transparent, because start() sets alpha 0 and updateWindowVisibility() returns early.
    playerView_ = env_.makePlayerView(id_, presentsWindow_);
    window_ = env_.makeWindow(currentScreen_);
    pelwarn::AppLogger::registerEmoji("\U0001F3A5", logFile());
}

void MarivoltPlayer::start() {
    window_->setContentView(playerView_);
    // Starts transparent; the first updateWindowVisibility(), posted by setupBindings(), decides
    // whether to fade in.
    window_->setAlphaValue(0);
    isOccluded = !window_->isOcclusionVisible();
    logInfo("Initializing model-driven player for screen: " + currentScreen_.localizedName);
    setupObservers();
    setupBindings();
    if (presentsWindow_) {
        enableSnapshotObserver();
    }
}

// Covers a player dropped without destroy(): the pending waits end and the window can no longer
// call back. After destroy() the handles are already empty ones and the cancels have nothing left
// to stop.
MarivoltPlayer::~MarivoltPlayer() {
    advanceTimer_.cancel();
    occlusionDebounceTask_.cancel();
    wakeCheckTask_.cancel();
    if (window_) {
        window_->onOcclusionStateChange = nullptr;
    }
}

platform::core::Clock& MarivoltPlayer::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

PlayerConfiguration MarivoltPlayer::configuration() const {
    return env_.store->configuration();
}

void MarivoltPlayer::logInfo(const std::string& message) const {
    pelwarn::AppLogger::info("[Player " + id_ + "]: " + message, logFile(), "logInfo(_:)", __LINE__);
}

void MarivoltPlayer::logWarn(const std::string& message) const {
    pelwarn::AppLogger::warning("[Player " + id_ + "]: " + message, logFile(), "logWarn(_:)", __LINE__);
}

void MarivoltPlayer::logError(const std::string& message) const {
    pelwarn::AppLogger::error("[Player " + id_ + "]: " + message, logFile(), "logError(_:)", __LINE__);
}

// Runs `work` from the main executor instead of inside the caller. The queued job holds the player
// weakly, so it does not prolong its life, and isDestroyed_ is tested when the job runs because
// destroy() may come in between. Work should use the player it is given; what it reads from the
// model is the value at that time, not at posting.
void MarivoltPlayer::later(std::function<void(MarivoltPlayer&)> work) {
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    MainExecutor::shared().post([weak, work = std::move(work)] {
        if (auto self = weak.lock(); self && !self->isDestroyed_) {
            work(*self);
        }
    });
}

// MARK: Bindings

void MarivoltPlayer::setupBindings() {
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    // Wraps an action for publishers whose value is not needed. The subscriptions live in the
    // player's own cancellables_, so capturing a shared_ptr here would make the player keep itself
    // alive.
    auto guarded = [weak](std::function<void(MarivoltPlayer&)> action) {
        return [weak, action](const auto&) {
            if (auto self = weak.lock(); self && !self->isDestroyed_) {
                action(*self);
            }
        };
    };
    // Power state and both pause settings end in the same deferred call, which takes the pause
    // decision anew instead of acting on the value that was published.
    auto updateLater = [](MarivoltPlayer& self) {
        self.later([](MarivoltPlayer& player) { player.updatePausedState(false); });
    };

    env_.powerMonitor->state.publisher().removeDuplicates().sink(guarded(updateLater)).store(cancellables_);
    env_.settings->pauseDesktopOnBattery().publisher(false).sink(guarded(updateLater)).store(cancellables_);
    env_.settings->pauseDesktopInLowPowerMode()
        .publisher(false)
        .sink(guarded(updateLater))
        .store(cancellables_);

    env_.store->configurationPublisher(false)
        .receiveOn(MainExecutor::shared())
        .sink(guarded([](MarivoltPlayer& self) {
            auto mode = self.playbackMode(self.configuration());
            // Tracking starts afresh only when the playback mode differs from the tracked one, or
            // none is tracked yet. Other configuration edits must not disturb the progress towards
            // the next advance.
            if (!self.trackedPlaybackMode_ || *self.trackedPlaybackMode_ != mode) {
                self.resetAdvanceTracking(std::nullopt);
            }
        }))
        .store(cancellables_);

    if (env_.speedPreferences) {
        env_.speedPreferences->values.publisher()
            .receiveOn(MainExecutor::shared())
            .sink(guarded([](MarivoltPlayer& self) { self.applyPlaybackSpeed(); }))
            .store(cancellables_);
    }

    // The key pairs the resolved URL with the original item's id. Either half changing counts: the
    // same item resolving to another URL, or a different item that resolves to the same URL.
    auto contentKey = model_->resolvedVideoURL.publisher().combineLatest(
        model_->originalContent.publisher().map([](const PlaylistItem& item) { return item.marivoltId; }));
    contentKey.removeDuplicates()
        .sink(guarded([](MarivoltPlayer& self) {
            self.logInfo("\U0001F4F1 Resolved content changed");
            self.later([](MarivoltPlayer& player) { player.updateResolvedContent(false); });
        }))
        .store(cancellables_);

    model_->lockScreenContent.publisher()
        .removeDuplicates()
        .sink(guarded([](MarivoltPlayer& self) {
            // Safe to trigger while the desktop surface is showing: updateResolvedContent()
            // compares with what is loaded and leaves the view's item alone when that has not
            // changed.
            self.later([](MarivoltPlayer& player) { player.updateResolvedContent(false); });
        }))
        .store(cancellables_);

    model_->desktopAnimated.publisher()
        .combineLatest(model_->lockScreenAnimated.publisher())
        .removeDuplicates()
        .dropFirst(1)
        .sink(guarded([](MarivoltPlayer& self) {
            // Switching animation on or off can exchange video and still image, so the content is
            // settled first and the pause decision taken for it afterwards. The first pair is
            // dropped because the initial load is posted at the end of this method.
            self.later([](MarivoltPlayer& player) {
                player.updateResolvedContent(false);
                player.updatePausedState(false);
            });
        }))
        .store(cancellables_);

    model_->desktopStillImage.publisher()
        .combineLatest(model_->lockScreenStillImage.publisher())
        .removeDuplicates()
        .dropFirst(1)
        .sink(guarded([](MarivoltPlayer& self) {
            self.later([](MarivoltPlayer& player) { player.updateResolvedContent(false); });
        }))
        .store(cancellables_);

    model_->globalPlaybackState.publisher()
        .removeDuplicates()
        .sink([weak](const PlaybackState& state) {
            auto self = weak.lock();
            if (!self || self->isDestroyed_) {
                return;
            }
            self->logInfo("\U0001F3AE Playback state changed to: " + toString(state));
            // The state is captured by value, so the deferred call applies the one announced here
            // even if the model has moved on since.
            self->later([state](MarivoltPlayer& player) {
                player.setPlaybackState(state);
                player.updateWindowVisibility();
            });
        })
        .store(cancellables_);

    model_->isIndividuallyDisabled.publisher()
        .removeDuplicates()
        .sink([weak](const bool& disabled) {
            auto self = weak.lock();
            if (!self || self->isDestroyed_) {
                return;
            }
            self->logInfo(std::string("\U0001F6AB Individual disabled changed to: ") +
                          (disabled ? "true" : "false"));
            // The published flag serves only the log line; the deferred calls read the model
            // themselves.
            self->later([](MarivoltPlayer& player) {
                player.updatePausedState(false);
                player.updateWindowVisibility();
            });
        })
        .store(cancellables_);

    model_->screenFrame.publisher()
        .removeDuplicates()
        .sink([weak](const platform::graphics::Rect& frame) {
            auto self = weak.lock();
            if (!self || self->isDestroyed_) {
                return;
            }
            self->logInfo("\U0001F5A5\uFE0F Screen frame changed to: " + describe(frame));
            // Converted to window coordinates before the comparison, so both sides use the same
            // axis and an unchanged frame causes no resize. Unlike the other bindings, this one
            // acts at once.
            auto target = self->env_.windowFrame(frame);
            if (self->window_->frame() != target) {
                self->window_->setFrame(target, true);
            }
        })
        .store(cancellables_);

    // Counterpart of the early return in updateWindowVisibility(): a window held back for lack of
    // a picture gets its second chance here. Reducing the content to present or absent keeps a
    // swap of one content for another from triggering it.
    playerView_->visibleContent.publisher()
        .map([](const std::shared_ptr<WallpaperContent>& content) { return content != nullptr; })
        .removeDuplicates()
        .sink(guarded([](MarivoltPlayer& self) {
            if (self.playerView_->visibleContent.get() && !self.window_->isOnScreen()) {
                self.later([](MarivoltPlayer& player) { player.updateWindowVisibility(); });
            }
        }))
        .store(cancellables_);

    // Brings the player up to the model once, whichever publishers have emitted by then: content
    // first, then playback state, then the window.
    later([](MarivoltPlayer& self) {
        self.updateResolvedContent(false);
        self.setPlaybackState(self.model_->globalPlaybackState.get());
        self.updateWindowVisibility();
    });

    // The player holds the view and the view holds this callback, so a strong capture would keep
    // both alive.
    playerView_->onLoopCompleted = [weak] {
        if (auto self = weak.lock()) {
            self->handleLoopCompleted();
        }
    };
}

// MARK: Surfaces

bool MarivoltPlayer::showsLockScreenSurface() const {
    // A player without a host always counts as showing the desktop, whatever hostMode_ holds.
    return isHosted() && (hostMode_ == "locked" || hostMode_ == "idle");
}

// The surface is a parameter, not the current one, so that updateResolvedContent() can compare
// both. A chosen still image wins only while that surface's animation is off; with animation off
// and no image chosen, the regular item is used.
PlaylistItem MarivoltPlayer::surfaceContent(bool forLockScreen) const {
    if (!forLockScreen) {
        if (!model_->desktopAnimated.get() && model_->desktopStillImage.get()) {
            return stillImageItem(*model_->desktopStillImage.get());
        }
        return model_->resolvedContent();
    }
    if (!model_->lockScreenAnimated.get() && model_->lockScreenStillImage.get()) {
        return stillImageItem(*model_->lockScreenStillImage.get());
    }
    // The host check matters because this branch is also reached for players without a host. They
    // never show the lock surface, so for them its item falls back to the desktop's.
    if (isHosted() && model_->lockScreenContent.get()) {
        return *model_->lockScreenContent.get();
    }
    return model_->resolvedContent();
}

bool MarivoltPlayer::usesLockScreenQueue() const {
    // With no lock screen item set, the lock surface shows the desktop's item and so stays with
    // the desktop's queue.
    return showsLockScreenSurface() && model_->lockScreenContent.get().has_value();
}

// Tells that animation is off for the current surface, not that an image file was chosen: it is
// also true when surfaceContent() falls back to the regular item.
bool MarivoltPlayer::showsStillImage() const {
    return showsLockScreenSurface() ? !model_->lockScreenAnimated.get() : !model_->desktopAnimated.get();
}

// Loads the current surface's item if it differs from the loaded one. With parkCurrent, the
// outgoing item's loop count and remaining time are set aside so that coming back to it continues
// where it stopped; without it, tracking begins anew.
void MarivoltPlayer::updateResolvedContent(bool parkCurrent) {
    if (isDestroyed_) {
        return;
    }
    const bool lockSurface = showsLockScreenSurface();
    auto content = surfaceContent(lockSurface);
    if (loadedContent_ != content) {
        std::optional<std::pair<int, std::optional<double>>> restore;
        if (parkCurrent) {
            // There is one parking slot, so it is read before the outgoing item overwrites it. Say
            // A was parked with 2 loops and 40 s left while B is loaded: going back to A restores
            // (2, 40), and B takes the slot.
            if (parkedTracking_ && parkedTracking_->content == content) {
                restore = std::make_pair(parkedTracking_->loopCount, parkedTracking_->remaining);
                parkedTracking_.reset();
            }
            if (loadedContent_) {
                std::optional<double> remaining = remainingAdvanceTime_;
                // A set deadline is turned into time left, otherwise the stored remainder is kept.
                // A deadline 30 s ahead parks 30; one that passed 2 s ago parks 0, not -2.
                if (nextAdvanceAt_) {
                    remaining =
                        std::max(0.0, std::chrono::duration<double>(*nextAdvanceAt_ - clock().now()).count());
                }
                parkedTracking_ = ParkedTracking{*loadedContent_, loopCount_, remaining};
            }
        }
        // From here on the old item's values are gone; parking above had to read loadedContent_
        // and loopCount_ first.
        loadedContent_ = content;
        resetAdvanceTracking(restore);
        applyPlaybackSpeed();
        logInfo("Setting resolved content: " + content.title +
                (parkCurrent ? std::string(" for ") + (lockSurface ? "lockScreen" : "desktop") : ""));
        playerView_->setItem(content, parkCurrent);
        playerView_->setPrimary(isPrimary);
    }
    // Checked even when nothing was loaded. If both surfaces call for the same item, a switch
    // between them changes nothing, so the parked content and its tracking have no further use.
    if (surfaceContent(false) == surfaceContent(true)) {
        playerView_->discardParked();
        parkedTracking_.reset();
    }
}

// MARK: Window, speed, screen

void MarivoltPlayer::updateWindowVisibility() {
    if (isDestroyed_ || isHosted() || !presentsWindow_) {
        return;
    }
    const bool visible = model_->shouldBeVisible();
    std::ostringstream alpha;
    alpha << window_->alphaValue();
    logInfo(std::string("\U0001F441\uFE0F Updating window visibility: shouldBeVisible=") +
            (visible ? "true" : "false") + ", current alpha=" + alpha.str());
    if (visible) {
        // Where no compositor blends the fade, the window goes on screen with its first picture:
        // until then the desktop beneath stays visible, never the window's black.
        if (!window_->fadesOverTheDesktop() && !window_->isOnScreen() && !playerView_->visibleContent.get()) {
            logInfo("\U0001F441\uFE0F Showing the window with its first picture");
            return;
        }
        logInfo("\U0001F441\uFE0F Fading in window");
        window_->fadeIn(0.4);
    } else {
        logInfo("\U0001F441\uFE0F Fading out window");
        window_->fadeOut(0.4);
    }
}

void MarivoltPlayer::applyPlaybackSpeed() {
    if (isDestroyed_) {
        return;
    }
    double speed = 1.0;
    // The lock surface plays at normal speed. On the desktop the lookup uses the original item's
    // id, so the preference holds whatever that item resolves to.
    if (!showsLockScreenSurface() && env_.speedPreferences) {
        speed = env_.speedPreferences->speed(model_->originalContent.get().marivoltId);
    }
    if (playerView_->isDisposed()) {
        return;
    }
    // Values outside 0.5 to 1.5 are replaced, not clamped: 1.75 becomes 1.0, not 1.5, and so do
    // NaN and infinity.
    double effective = (std::isfinite(speed) && speed >= 0.5 && speed <= 1.5) ? speed : 1.0;
    // Stored on the view even when it has no video at the moment; a video already there is told
    // directly.
    playerView_->playbackSpeed = effective;
    if (auto video = playerView_->currentVideo()) {
        video->setPlaybackSpeed(effective);
    }
}

void MarivoltPlayer::updateScreen(const DisplayScreen& screen) {
    if (isDestroyed_) {
        return;
    }
    currentScreen_ = screen;
    // The window moves first, since the visibility and occlusion read below must be those on the
    // new screen. The pause decision comes last so that it sees the refreshed values.
    window_->assign(screen);
    updateWindowVisibility();
    if (!isHosted()) {
        isOccluded = !window_->isOcclusionVisible();
    } else {
        updateHostedCoverage();
    }
    clearMissedDisplaySleepIfAwake();
    updatePausedState(false);
}

// MARK: Snapshots

void MarivoltPlayer::enableSnapshotObserver() {
    // The setting is read once, when the observer would be set up; changing it afterwards neither
    // adds nor removes the subscription.
    if (env_.settings->enableAerialCreation().get()) {
        return;
    }
    std::weak_ptr<MarivoltPlayer> weak = weak_from_this();
    snapshotCancellable_ = playerView_->snapshotImage.publisher().sink(
        [weak](const std::optional<platform::graphics::Image>& image) {
            if (!image) {
                return;
            }
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Copied because the reference belongs to the publisher's call, while the work runs
            // later.
            auto picture = *image;
            self->later([picture](MarivoltPlayer& player) {
                // Looked up for each picture, so a sink installed after the player started is
                // still found. One given in the environment takes precedence.
                auto sink = player.env_.snapshotSink ? player.env_.snapshotSink : SnapshotSink::shared();
                if (!sink) {
                    player.logWarn("No snapshot manager to apply the snapshot");
                    return;
                }
                // applySnapshot() throws when the screen has no UUID. The error ends in the log
                // instead of escaping into the main executor.
                try {
                    sink->applySnapshot(picture, player.currentScreen_);
                    player.logInfo("Applied snapshot as wallpaper for " +
                                   player.currentScreen_.localizedName);
                } catch (const std::exception& error) {
                    player.logError(error.what());
                }
            });
        });
    logInfo("Snapshot observer enabled for legacy wallpaper behavior");
}

void MarivoltPlayer::triggerSnapshotCapture() {
    if (isDestroyed_) {
        return;
    }
    logInfo("Triggering manual snapshot capture on PlayerView");
    // The task holds the view and not the player, so a capture under way does not extend the
    // player's life.
    auto view = playerView_;
    platform::core::spawnOnMain([view]() -> platform::core::Task<void> { co_await view->captureSnapshot(); });
}

// Tries three sources in turn: the still image chosen for the lock screen, the view's own picture
// of the lock screen item, and the first frame of its video file. Without a chosen still or a lock
// screen item, the result is empty.
platform::core::Task<std::optional<platform::graphics::Image>>
MarivoltPlayer::lockScreenSnapshot(int maxWidth, int maxHeight) {
    // A coroutine keeps only a raw `this`; holding the shared_ptr keeps the player, and the
    // logging after the waits, valid to the end.
    auto self = shared_from_this();
    if (isDestroyed_) {
        co_return std::nullopt;
    }
    if (!model_->lockScreenAnimated.get() && model_->lockScreenStillImage.get()) {
        // The loader takes one limit for the longer side, so 1920 x 1080 asks for at most 1920. If
        // both are 0, its default of 6144 applies.
        auto image = co_await StillImageView::loadImageInBackground(*model_->lockScreenStillImage.get(),
                                                                    std::max(maxWidth, maxHeight));
        co_return image ? std::optional<platform::graphics::Image>(*image) : std::nullopt;
    }
    if (auto lockItem = model_->lockScreenContent.get()) {
        auto view = playerView_;
        if (auto picture = co_await view->snapshot(*lockItem)) {
            co_return picture;
        }
        // Only a video has a first frame to extract; for other types the view's picture was the
        // last resort.
        if (!lockItem->type.isVideo()) {
            co_return std::nullopt;
        }
        // Not shown here yet: the first frame of the file, upright and bounded.
        auto generator = std::make_shared<platform::media::AssetImageGenerator>(
            platform::media::URLAsset::make(lockItem->url));
        generator->appliesPreferredTrackTransform = true;
        generator->maximumSize = {double(maxWidth), double(maxHeight)};
        std::optional<platform::graphics::Image> frame;
        // A file that yields no frame is logged and gives an empty result, so callers need not
        // expect an exception from this step.
        try {
            auto result = co_await generator->image(platform::media::MediaTime::zero());
            frame = std::move(result.image);
        } catch (const std::exception& error) {
            logWarn(std::string("No first frame for the Lock Screen still: ") + error.what());
        }
        co_return frame;
    }
    co_return std::nullopt;
}

// MARK: Teardown

void MarivoltPlayer::destroy() {
    if (isDestroyed_) {
        return;
    }
    // Set before anything is torn down, so deferred work still queued, and guarded bindings set
    // off by the steps below, do nothing. It also makes a second call return at once.
    isDestroyed_ = true;
    const auto& name = currentScreen_.localizedName;
    logInfo("\U0001F5D1\uFE0F Destroying player for screen: " + name);
    logInfo("\U0001F50C Removing " + std::to_string(cancellables_.size()) + " observers");
    // The bindings go before the view is disposed, so the change of its visible content no longer
    // reaches this player.
    cancellables_.clear();
    advanceTimer_.cancel();
    advanceTimer_ = {};
    occlusionDebounceTask_.cancel();
    occlusionDebounceTask_ = {};
    wakeCheckTask_.cancel();
    wakeCheckTask_ = {};
    stopCoverageObservation();
    snapshotCancellable_.reset();
    playerView_->dispose();
    // Cut before the window is ordered out, because leaving the screen can itself change the
    // occlusion state.
    window_->onOcclusionStateChange = nullptr;
    window_->setContentView(nullptr);
    logInfo("\U0001F5D1\uFE0F Closing wallpaper window for screen: " + name);
    window_->orderOut();
    window_->setAlphaValue(0);
    logInfo("\u2705 Player destruction complete for screen: " + name);
}

} // namespace marivolt::wallpaper
