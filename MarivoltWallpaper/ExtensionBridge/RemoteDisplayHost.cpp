/*
 * Shows a player's wallpaper in a remote layer context, identified by its context ID, and follows
 * the player as its video or content changes. attach() subscribes to a HostedPlayer; its videos go
 * through attachVideo(), its other content through mount(). A new surface normally fades in over
 * the old one, which waits in a retiring list until the fade is over, and one earlier video layer
 * may be parked for a switch back. Work that runs later holds the host weakly and checks the
 * current state again before it changes layers. After changes a still is grabbed and stored.
 * teardown() ends all of this without fades.
 */
#include "MarivoltWallpaper/ExtensionBridge/RemoteDisplayHost.hpp"

#include "MarivoltWallpaper/ExtensionBridge/WallpaperStills.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "MarivoltWallpaper/Players/WallpaperPlayer.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/QueuePlayer.hpp"

#include <algorithm>
#include <chrono>

namespace marivolt::wallpaper {

namespace core = platform::core;
namespace graphics = platform::graphics;
namespace media = platform::media;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
using platform::foundation::Date;
using platform::foundation::UUID;
using namespace std::chrono_literals;

// --- the link to a MarivoltPlayer ----------------------------------------------------------------

namespace {

// Ties a host to a MarivoltPlayer without keeping it alive. Each call locks the player anew; once
// it is gone the publishers are empty, the host mode is the default one and begin and end do
// nothing.
class MarivoltPlayerLink final : public HostedPlayer {
public:
    explicit MarivoltPlayerLink(const std::shared_ptr<MarivoltPlayer>& player)
        : player_(player), identity_(player.get()) {}

    const void* identity() const override { return identity_; }
    bool isGone() const override { return player_.expired(); }
    std::shared_ptr<MarivoltPlayer> marivoltPlayer() const override { return player_.lock(); }

    reactive::AnyPublisher<VideoPlayer> visiblePlayer() const override {
        auto view = this->view();
        return view ? view->visiblePlayer.publisher() : reactive::Empty<VideoPlayer>();
    }
    reactive::AnyPublisher<std::shared_ptr<WallpaperContent>> visibleContent() const override {
        auto view = this->view();
        return view ? view->visibleContent.publisher() : reactive::Empty<std::shared_ptr<WallpaperContent>>();
    }
    reactive::AnyPublisher<std::optional<Date>> lockRampSettledAt() const override {
        auto view = this->view();
        return view ? view->lockRampSettledAt.publisher() : reactive::Empty<std::optional<Date>>();
    }
    bool revealIsSurfaceSwitch() const override {
        auto view = this->view();
        return view && view->revealIsSurfaceSwitch();
    }
    std::string hostMode() const override {
        auto player = player_.lock();
        return player ? player->hostMode() : std::string(WallpaperContent::hostModeDefault);
    }
    void beginRemoteHosting() override {
        if (auto player = player_.lock()) {
            player->beginRemoteHosting();
        }
    }
    void endRemoteHosting() override {
        if (auto player = player_.lock()) {
            player->endRemoteHosting();
        }
    }

private:
    std::shared_ptr<PlayerView> view() const {
        auto player = player_.lock();
        return player ? player->playerView() : nullptr;
    }

    std::weak_ptr<MarivoltPlayer> player_;
    // Kept only for comparison and not dereferenced. A later player may get the same address, so a
    // comparison means something only while isGone() is false.
    const void* identity_;
};

// Grabs a picture of what the host shows from values taken when the grab began, so the work
// holds no host.
core::Task<std::optional<graphics::Image>> grab(std::shared_ptr<WallpaperContent> content,
                                                std::shared_ptr<media::Player> player, int maxWidth,
                                                int maxHeight) {
    // Content takes precedence. If its snapshot fails the result is empty; there is no fall back
    // to the video, which is not what the host shows. The size limits apply only to the frame grab
    // further down.
    if (content) {
        try {
            co_return co_await content->getSnapshot();
        } catch (const std::exception& failure) {
            pelwarn::AppLogger::info(std::string("Remote display host: no snapshot of the content: ") +
                                     failure.what());
            co_return std::nullopt;
        }
    }
    if (!player) {
        co_return std::nullopt;
    }
    auto item = player->currentItem();
    if (!item || !item->asset()) {
        co_return std::nullopt;
    }
    auto generator = std::make_shared<media::AssetImageGenerator>(item->asset());
    generator->appliesPreferredTrackTransform = true;
    generator->maximumSize = graphics::Size(maxWidth, maxHeight);
    // Accepting a frame within a tenth of a second on either side spares the generator from
    // decoding the exact one.
    generator->requestedTimeToleranceBefore = media::MediaTime(1, 10);
    generator->requestedTimeToleranceAfter = media::MediaTime(1, 10);
    // Read before the wait below, so the picture belongs to the moment of the request even if
    // playback goes on.
    const media::MediaTime time = player->currentTime();
    try {
        auto result = co_await generator->image(time);
        co_return std::move(result.image);
    } catch (const std::exception& failure) {
        pelwarn::AppLogger::info(std::string("Remote display host: no frame grab: ") + failure.what());
        co_return std::nullopt;
    }
}

bool contains(const std::vector<std::shared_ptr<RemoteDisplayHost::VideoLayer>>& list,
              const ui::Layer* layer) {
    return std::any_of(list.begin(), list.end(), [&](const auto& l) { return l.get() == layer; });
}

} // namespace

std::shared_ptr<HostedPlayer> HostedPlayer::of(const std::shared_ptr<MarivoltPlayer>& player) {
    if (!player) {
        return nullptr;
    }
    return std::make_shared<MarivoltPlayerLink>(player);
}

// --- creation and size -----------------------------------------------------------------------------

// One arming of a new video layer's reveal: it runs at most once, when the layer reports a
// picture or when 100 ms have passed.
struct RemoteDisplayHost::Reveal {
    bool revealed = false;
    // Weak, so an arming that still waits for its timeout does not keep a replaced layer alive.
    std::weak_ptr<VideoLayer> layer;
    FadeTiming timing;
    // The layer the new one fades over in a surface switch, to be parked afterwards; empty when
    // the old layer is simply to be retired.
    std::shared_ptr<VideoLayer> crossfadeSource;
};

// Fills each hook the environment leaves empty with the real one, so the rest of the code calls
// them without a test. The clock may stay null; clock() deals with that.
RemoteDisplayHost::RemoteDisplayHost(std::uint32_t displayID, Environment environment)
    : env_(std::move(environment)), displayID_(displayID) {
    if (!env_.makeContext) {
        env_.makeContext = [](ui::RemoteLayerContext::Options options) {
            return ui::RemoteLayerContext::make(options);
        };
    }
    if (!env_.isReadyForDisplay) {
        env_.isReadyForDisplay = [](const VideoLayer& layer) {
            return layer.playerLayer()->isReadyForDisplay();
        };
    }
    if (!env_.observeReadyForDisplay) {
        env_.observeReadyForDisplay = [](VideoLayer& layer, std::function<void(bool)> callback) {
            return layer.playerLayer()->observeReadyForDisplay(std::move(callback));
        };
    }
    if (!env_.storeStill) {
        env_.storeStill = [](Image image, std::uint32_t display) {
            WallpaperStills::store(std::move(image), display);
        };
    }
}

RemoteDisplayHost::~RemoteDisplayHost() {
    // Other delayed work needs no cancelling here: it holds the host weakly and stops when the
    // lock fails.
    stillTask_.cancel();
}

std::shared_ptr<RemoteDisplayHost> RemoteDisplayHost::make(std::uint32_t displayID, double width,
                                                           double height, double scale) {
    return make(displayID, width, height, scale, Environment{});
}

// Returns null when the context can't be made or has the ID 0. The host is created in shared
// ownership because its callbacks rely on weakSelf().
std::shared_ptr<RemoteDisplayHost> RemoteDisplayHost::make(std::uint32_t displayID, double width,
                                                           double height, double scale,
                                                           Environment environment) {
    std::shared_ptr<RemoteDisplayHost> host(new RemoteDisplayHost(displayID, std::move(environment)));
    host->root_ = Layer::make();
    // From here on videoLayer_ is not null: attachVideo() only swaps it for another layer, and
    // teardown() empties its player but keeps the layer. Other methods use it without a test.
    host->videoLayer_ = host->makeVideoLayer();
    try {
        host->context_ = host->env_.makeContext({scale, displayID});
    } catch (const std::exception& failure) {
        pelwarn::AppLogger::error(std::string("Remote display host: no remote context: ") + failure.what());
        return nullptr;
    }
    if (!host->context_ || host->context_->contextId() == 0) {
        return nullptr;
    }
    host->contextID_ = host->context_->contextId();
    host->root_->setBackgroundColor(graphics::Color::clear());
    host->root_->addSublayer(host->videoLayer_);
    host->context_->setLayer(host->root_);
    // Comes last, since it sizes the root, the context and the video layer set up above.
    host->resize(width, height, scale);
    return host;
}

core::Clock& RemoteDisplayHost::clock() const {
    return env_.clock ? *env_.clock : core::defaultClock();
}

bool RemoteDisplayHost::isReady(const VideoLayer& layer) const {
    return env_.isReadyForDisplay(layer);
}

std::shared_ptr<RemoteDisplayHost::VideoLayer> RemoteDisplayHost::makeVideoLayer() const {
    auto layer = VideoLayer::make();
    layer->setVideoGravity(media::VideoGravity::resizeAspectFill);
    layer->playerLayer()->pixelBufferAttributes.pixelFormat = graphics::PixelFormat::BGRA8;
    layer->playerLayer()->pixelBufferAttributes.metalCompatible = true;
    return layer;
}

void RemoteDisplayHost::resize(double width, double height, double scale) {
    // Every change here is a plain set outside an animation group: nothing animates.
    scale_ = scale;
    root_->setFrame(graphics::Rect(0, 0, width, height));
    if (context_) {
        context_->setContentsScale(scale);
    }
    // Retiring and parked layers are resized as well as the current ones: a retiring layer may
    // still be visible under a fade, and would otherwise show at the old size until it is removed.
    const graphics::Rect bounds = root_->bounds();
    auto size = [&](const std::shared_ptr<VideoLayer>& layer) {
        layer->setFrame(bounds);
        layer->setContentsScale(scale);
    };
    size(videoLayer_);
    for (const auto& layer : retiringVideo_) {
        size(layer);
    }
    if (parkedLayer_) {
        size(parkedLayer_);
    }
    if (contentContainer_) {
        contentContainer_->setFrame(bounds);
    }
    if (contentMount_) {
        contentMount_->layout(bounds, scale);
    }
    for (const auto& pair : retiringMounts_) {
        pair.container->setFrame(bounds);
        pair.mount->layout(bounds, scale);
    }
}

std::shared_ptr<HostedPlayer> RemoteDisplayHost::player() const {
    // A player that has been destroyed counts as none, so callers need no check of their own.
    return player_ && !player_->isGone() ? player_ : nullptr;
}

bool RemoteDisplayHost::isStillPending() const {
    return stillTask_.isValid() && !stillTask_.isDone() && !stillTask_.isCancelled();
}

// --- following a player ----------------------------------------------------------------------------

void RemoteDisplayHost::attach(const std::shared_ptr<MarivoltPlayer>& player) {
    // Calling again with the player already followed costs nothing and keeps the subscriptions. A
    // null player goes on to the other overload, which detaches.
    if (auto current = this->player(); current && player && current->identity() == player.get()) {
        return;
    }
    attach(HostedPlayer::of(player));
}

// Switches to another player, or to none. Identities are compared after gone players are turned
// into null, so a null call when the old player has already been destroyed returns early and
// leaves the layers as they are; teardown() does its own cleaning for that reason.
void RemoteDisplayHost::attach(std::shared_ptr<HostedPlayer> player) {
    if (player && player->isGone()) {
        player = nullptr;
    }
    auto current = this->player();
    const void* was = current ? current->identity() : nullptr;
    const void* now = player ? player->identity() : nullptr;
    if (was == now) {
        return;
    }
    if (current) {
        current->endRemoteHosting();
    }
    // Set before the subscriptions below, because their callbacks reach fadeTiming() and the still
    // grab, which ask the current player.
    player_ = player;
    // A parked layer holds a video of the previous player, to which there is no switching back.
    clearParkedLayer();

    if (!player) {
        dropSubscriptions();
        // The video goes first: mount() captures videoLayer_, and the layer without a player left
        // here ends its wait for a picture at once.
        attachVideo(nullptr);
        mount(nullptr);
        return;
    }

    auto weak = weakSelf();
    playerObservation_ = player->visiblePlayer().sink([weak](const HostedPlayer::VideoPlayer& video) {
        if (auto self = weak.lock()) {
            self->attachVideo(video);
            if (video) {
                // One second gives the new video time to appear and fade in before the picture is
                // taken.
                self->scheduleStill(1s);
            }
        }
    });
    contentObservation_ =
        player->visibleContent().sink([weak](const std::shared_ptr<WallpaperContent>& content) {
            if (auto self = weak.lock()) {
                self->mount(content);
                if (content) {
                    self->scheduleStill(1s);
                }
            }
        });
    // The first value delivered is skipped and an empty date is ignored; each later date asks for
    // a still after 100 ms.
    pauseObservation_ = player->lockRampSettledAt()
                            .dropFirst(1)
                            .filter([](const std::optional<Date>& date) { return date.has_value(); })
                            .sink([weak](const std::optional<Date>&) {
                                if (auto self = weak.lock()) {
                                    self->scheduleStill(100ms);
                                }
                            });
    // Begins only once the subscriptions stand, so changes the player makes in answer to hosting
    // are followed.
    player->beginRemoteHosting();
}

void RemoteDisplayHost::dropSubscriptions() {
    playerObservation_.cancel();
    contentObservation_.cancel();
    pauseObservation_.cancel();
}

// Chooses the fade for the next change. A surface switch takes 0.5 s in the default host mode and
// 1 s in another mode; everything else takes 0.3 s without a timing function. attachVideo() reads
// that missing function as "not a surface switch", so giving the last case a curve would make it
// park layers.
RemoteDisplayHost::FadeTiming RemoteDisplayHost::fadeTiming() const {
    auto player = this->player();
    if (player && player->revealIsSurfaceSwitch()) {
        if (player->hostMode() == WallpaperContent::hostModeDefault) {
            return {ui::TimingFunction::easeOut(), 0.5};
        }
        return {ui::TimingFunction::easeInEaseOut(), 1.0};
    }
    return {std::nullopt, 0.3};
}

// --- video ------------------------------------------------------------------------------------------

void RemoteDisplayHost::attachVideo(const HostedPlayer::VideoPlayer& player) {
    // The same player is already shown, or none is shown and none is wanted. Without this return
    // each repeated value would build a layer and fade again.
    if (videoLayer_->player().get() == static_cast<media::Player*>(player.get())) {
        return;
    }
    // The observation belongs to the layer now being replaced; its report must not count for the
    // new one.
    readyObservation_.invalidate();
    auto old = videoLayer_;

    std::shared_ptr<VideoLayer> layer;
    bool fromPark = false;
    // Switching back to the parked video reuses its layer, which still has its player and so need
    // not be connected again. The exchange empties the park, so the layer is not current and
    // parked at once.
    if (player && parkedLayer_ && parkedLayer_->player().get() == static_cast<media::Player*>(player.get())) {
        layer = std::exchange(parkedLayer_, nullptr);
        fromPark = true;
    } else {
        layer = makeVideoLayer();
    }
    // Without a player there is nothing to reveal, and while content is mounted or still retiring
    // it lies above the video and its own fade does the transition. In these cases the layer is
    // opaque from the start.
    const bool fadeIn = player && !contentContainer_ && retiringMounts_.empty();

    layer->removeAllAnimations();
    layer->setFrame(root_->bounds());
    layer->setContentsScale(scale_);
    layer->setOpacity(fadeIn ? 0 : 1);
    layer->setHidden(false);
    if (!fromPark) {
        layer->setPlayer(player);
    }
    // Taken out before the search, because a parked layer is already in the list and would shift
    // the index. From [parked, old] the list becomes [old], and the layer goes in at 1.
    layer->removeFromSuperlayer();
    const auto& below = root_->sublayers();
    auto at = std::find(below.begin(), below.end(), old);
    // Directly above the old layer, so it covers that one but stays below content: [old,
    // container] becomes [old, layer, container]. If the old layer is not found, it goes to the
    // bottom.
    root_->insertSublayer(layer, at == below.end() ? 0 : std::size_t(at - below.begin()) + 1);

    videoLayer_ = layer;
    retiringVideo_.push_back(old);

    const FadeTiming timing = fadeTiming();
    const bool surfaceSwitch = timing.timing.has_value();
    // An old layer without a player has nothing worth keeping, so it is retired and not parked.
    std::shared_ptr<VideoLayer> crossfadeSource = surfaceSwitch && old->player() ? old : nullptr;

    if (fadeIn) {
        // Three triggers share this arming: the readiness report, the check just after it and the
        // timeout. The first to reach reveal() wins and the others find it used up.
        auto arming = std::make_shared<Reveal>();
        arming->layer = layer;
        arming->timing = timing;
        arming->crossfadeSource = crossfadeSource;
        auto weak = weakSelf();
        auto post = [weak, arming] {
            core::MainExecutor::shared().post([weak, arming] {
                if (auto self = weak.lock()) {
                    self->reveal(arming);
                }
            });
        };
        // The readiness may be reported on any thread; the reveal itself runs on the main thread.
        readyObservation_ = env_.observeReadyForDisplay(*layer, [post](bool ready) {
            if (ready) {
                post();
            }
        });
        // Covers a layer that was ready before the observation began, as a parked one may be. The
        // call is posted, so the reveal does not run inside attachVideo().
        if (isReady(*layer)) {
            post();
        }
        // Limits the wait: a video that is slow to give a picture is faded in after 100 ms anyway.
        core::postAfter(
            core::MainExecutor::shared(), 100ms,
            [weak, arming] {
                if (auto self = weak.lock()) {
                    self->reveal(arming);
                }
            },
            clock());
    } else {
        // The old layers stay for the length of the fade and 0.05 s more, for instance 0.35 s with
        // the usual 0.3 s, so nothing vanishes under content that is still fading.
        retireVideo(retiringVideo_, timing.duration + 0.05);
    }
}

void RemoteDisplayHost::reveal(const std::shared_ptr<Reveal>& arming) {
    auto layer = arming->layer.lock();
    // An arming whose layer has been replaced does nothing. The layers it was to retire are still
    // in retiringVideo_, where the newer layer's reveal or retirement picks them up.
    if (arming->revealed || !layer || layer != videoLayer_) {
        return;
    }
    arming->revealed = true;
    readyObservation_.invalidate();
    // A copy of the list as it is now: layers that start retiring during this fade belong to a
    // later change and must not be removed when this one ends.
    auto retiring = retiringVideo_;
    auto crossfade = arming->crossfadeSource;
    auto weak = weakSelf();
    fadeIn(layer, arming->timing, [weak, retiring, crossfade] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        // If the source has become the current layer again during the fade, parking would hide
        // what is on show.
        if (crossfade && crossfade != self->videoLayer_) {
            self->park(crossfade);
        }
        std::vector<std::shared_ptr<VideoLayer>> rest;
        for (const auto& layer : retiring) {
            if (layer != crossfade) {
                rest.push_back(layer);
            }
        }
        self->retireVideo(std::move(rest), 0);
    });
}

// Hides the layer but leaves its player connected, ready for attachVideo() to take it back. There
// is room for one: a layer parked earlier is removed and loses its player.
void RemoteDisplayHost::park(const std::shared_ptr<VideoLayer>& layer) {
    layer->removeAllAnimations();
    layer->setHidden(true);
    // Off the retiring list, so a later change does not retire a layer that is meant to be kept.
    std::erase(retiringVideo_, layer);
    if (parkedLayer_ && parkedLayer_ != layer) {
        parkedLayer_->removeFromSuperlayer();
        parkedLayer_->setPlayer(nullptr);
    }
    parkedLayer_ = layer;
}

// Removes layers after the given seconds, or in a later turn of the main executor when that is 0;
// it does not remove them within the call. The state is judged when the work runs, not when it is
// requested.
void RemoteDisplayHost::retireVideo(std::vector<std::shared_ptr<VideoLayer>> layers, double after) {
    auto weak = weakSelf();
    auto work = [weak, layers = std::move(layers)] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        for (const auto& layer : layers) {
            // The parked layer is kept with its player for a quick switch back, even when it was
            // listed while it still retired.
            if (layer != self->videoLayer_ && layer != self->parkedLayer_) {
                layer->removeFromSuperlayer();
                layer->setPlayer(nullptr);
            }
        }
        // All listed layers leave the retiring list, including one spared above, since being
        // current or parked it is no longer retiring.
        std::erase_if(self->retiringVideo_, [&](const auto& layer) { return contains(layers, layer.get()); });
    };
    if (after > 0) {
        core::postAfter(
            core::MainExecutor::shared(),
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(after)),
            std::move(work), clock());
    } else {
        core::MainExecutor::shared().post(std::move(work));
    }
}

void RemoteDisplayHost::clearParkedLayer() {
    if (!parkedLayer_) {
        return;
    }
    parkedLayer_->removeFromSuperlayer();
    parkedLayer_->setPlayer(nullptr);
    parkedLayer_ = nullptr;
}

// --- content -------------------------------------------------------------------------------------

void RemoteDisplayHost::mount(std::shared_ptr<WallpaperContent> content) {
    if (content && content->kind().isVideo()) {
        content = nullptr; // video content is shown through the video layers
    }
    if (content && content == mountedContent_.lock()) {
        return;
    }
    // The mount is tested too because mountedContent_ is weak: when the content has been destroyed
    // its mount may still be on show and has to be faded out.
    if (!content && !mountedContent_.lock() && !contentMount_) {
        return;
    }
    if (contentMount_ && contentContainer_) {
        retiringMounts_.push_back({contentContainer_, contentMount_});
    }
    // Fixes which mounts this change retires, the one just replaced being the last. Mounts that
    // retire later are left to later calls.
    const std::vector<RetiringMount> snapshot = retiringMounts_;

    auto newMount = content ? content->makeRemoteMount() : nullptr;
    contentMount_ = newMount;
    // When the content offers no remote mount, the host goes on as if there were none, and
    // grabFrame() takes the video.
    mountedContent_ = newMount ? content : nullptr;
    contentContainer_ = nullptr;
    if (newMount) {
        auto container = Layer::make();
        container->setFrame(root_->bounds());
        container->addSublayer(newMount->layer());
        newMount->layout(container->bounds(), scale_);
        // Added last, so on top of the video layers and of the containers that are retiring.
        root_->addSublayer(container);
        contentContainer_ = container;
    }

    const FadeTiming timing = fadeTiming();
    std::shared_ptr<Layer> last = snapshot.empty() ? nullptr : snapshot.back().container;
    // Only the newest retiring container stays visible under the transition: of three, the first
    // two are hidden. The test is written as i + 1 < size so that an empty list does not wrap
    // around.
    for (std::size_t i = 0; i + 1 < snapshot.size(); ++i) {
        snapshot[i].container->setHidden(true);
    }
    if (contentContainer_ && last) {
        // Has to come before the animations are removed, as removal also runs the fade-out's
        // completion. That completion then finds a different token and leaves the container in
        // place under the new content.
        fadeOutTokens_[last.get()] = UUID(); // an earlier fade-out of `last` retires nothing now
        last->removeAllAnimations();
        last->setOpacity(1);
    }

    auto weak = weakSelf();
    if (contentContainer_) {
        fadeIn(contentContainer_, timing, [weak, snapshot] {
            if (auto self = weak.lock()) {
                self->retireMounts(snapshot);
            }
        });
        return;
    }
    if (!last) {
        return;
    }
    // Back to video: fade the content out once the video shows a picture, or after six polls.
    std::shared_ptr<VideoLayer> video = videoLayer_;
    std::weak_ptr<Layer> weakLast = last;
    // The task may outlast the host, so it uses the clock directly and not through the host; the
    // clock must live as long as the task.
    core::Clock* clockRef = &clock();
    auto body = [weak, video, weakLast, snapshot, timing, clockRef]() -> core::Task<void> {
        // Six polls of 16 ms wait at most about 96 ms for a picture, so that the content does not
        // fade away to an empty layer. A video without a player ends the wait at once.
        for (int poll = 0; poll < 6; ++poll) {
            auto self = weak.lock();
            if (!self || !video->player() || self->isReady(*video)) {
                break;
            }
            // Let go before sleeping, so that the wait does not keep the host alive.
            self.reset();
            co_await core::sleepFor(16ms, *clockRef);
        }
        auto self = weak.lock();
        auto last = weakLast.lock();
        // Things may have changed during the wait. New content fades in over this container and
        // retires it itself, so there is nothing to fade out here.
        if (!self || !last || self->contentContainer_) {
            co_return;
        }
        const bool stillRetiring =
            std::any_of(self->retiringMounts_.begin(), self->retiringMounts_.end(),
                        [&](const RetiringMount& pair) { return pair.container == last; });
        // The container may have been retired already, for instance by teardown().
        if (!stillRetiring) {
            co_return;
        }
        // Marks this fade-out as the valid one for the container. The completion retires the
        // mounts only if the token is still in place; mount() invalidates it by writing another,
        // retireMounts() by erasing it.
        const UUID token;
        self->fadeOutTokens_[last.get()] = token;
        self->fadeOut(last, timing, [weak, weakLast, snapshot, token] {
            auto self = weak.lock();
            auto last = weakLast.lock();
            if (!self || !last) {
                return;
            }
            auto it = self->fadeOutTokens_.find(last.get());
            if (it != self->fadeOutTokens_.end() && it->second == token) {
                self->fadeOutTokens_.erase(it);
                self->retireMounts(snapshot);
            }
        });
    };
    core::spawnOnMain(std::move(body));
}

// Unmounts and removes the given mounts at once. Entries are matched by container, so mounts that
// began retiring after the caller took its list stay.
void RemoteDisplayHost::retireMounts(const std::vector<RetiringMount>& mounts) {
    for (const auto& pair : mounts) {
        fadeOutTokens_.erase(pair.container.get());
        pair.mount->unmount();
        pair.container->removeFromSuperlayer();
    }
    std::erase_if(retiringMounts_, [&](const RetiringMount& pair) {
        return std::any_of(mounts.begin(), mounts.end(),
                           [&](const RetiringMount& gone) { return gone.container == pair.container; });
    });
}

// --- fades -----------------------------------------------------------------------------------------

namespace {

void fade(const std::shared_ptr<ui::Layer>& layer, double from, double to,
          const RemoteDisplayHost::FadeTiming& timing, const char* key, std::function<void()> completion) {
    auto animation = ui::Animation::basic(ui::LayerProperty::opacity, to, timing.duration,
                                          timing.timing.value_or(ui::TimingFunction::linear()));
    animation.from = from;
    // Ended or removed, the fade is over: the completion runs on the main executor either way.
    animation.completion = [completion = std::move(completion)](bool) {
        if (completion) {
            completion();
        }
    };
    // The animation changes only what is shown; the layer's own value is set to the end value so
    // that it does not jump back once the animation is gone.
    layer->setOpacity(to);
    layer->addAnimation(std::move(animation), key);
}

} // namespace

void RemoteDisplayHost::fadeIn(const std::shared_ptr<Layer>& layer, const FadeTiming& timing,
                               std::function<void()> completion) {
    fade(layer, 0, 1, timing, fadeInKey, std::move(completion));
}

void RemoteDisplayHost::fadeOut(const std::shared_ptr<Layer>& layer, const FadeTiming& timing,
                                std::function<void()> completion) {
    // Starts from the opacity on screen, not the layer's set value: content caught at 0.4 during
    // its fade-in goes from 0.4 to 0 without a flash.
    fade(layer, layer->presentation().opacity, 0, timing, fadeOutKey, std::move(completion));
}

// --- stills and frame grabs ---------------------------------------------------------------------------

void RemoteDisplayHost::scheduleStill(core::Clock::Duration after) {
    // One still is pending at a time and a new request starts the wait again, so a video followed
    // by content half a second later gives a single still, one second after the content.
    stillTask_.cancel();
    auto weak = weakSelf();
    core::Clock* clockRef = &clock();
    auto body = [weak, after, clockRef]() -> core::Task<void> {
        co_await core::sleepFor(after, *clockRef);
        std::uint32_t display = 0;
        // The host is locked only long enough to start the grab, and released when this lambda
        // returns, so a slow grab does not keep it alive. An empty task means the host or its
        // player is gone.
        core::Task<std::optional<Image>> grabbing = [&] {
            auto self = weak.lock();
            if (!self || !self->player()) {
                return core::Task<std::optional<Image>>();
            }
            display = self->displayID_;
            return self->grabFrame(frameGrabLimit, frameGrabLimit);
        }();
        if (!grabbing.valid()) {
            co_return;
        }
        auto image = co_await std::move(grabbing);
        // A newer request or teardown() may have cancelled this task during the grab; its picture
        // is then out of date and is dropped.
        if (!image || co_await core::taskIsCancelled()) {
            co_return;
        }
        if (auto self = weak.lock()) {
            self->env_.storeStill(std::move(*image), display);
        }
    };
    stillTask_ = core::spawnOnMain(std::move(body));
}

// Not a coroutine itself: it reads the members during the call and gives grab() its own
// references, so the host may go away while the grab runs. Mounted content is preferred to the
// video below it.
core::Task<std::optional<graphics::Image>> RemoteDisplayHost::grabFrame(int maxWidth, int maxHeight) {
    auto content = mountedContent_.lock();
    std::shared_ptr<media::Player> player = content ? nullptr : videoLayer_->player();
    return grab(std::move(content), std::move(player), maxWidth, maxHeight);
}

// --- teardown --------------------------------------------------------------------------------------

void RemoteDisplayHost::teardown() {
    // Ends the hosting of a live player. With no live player this returns early, so the
    // subscriptions, the video player and the mounts are dealt with again below; the steps can be
    // repeated without effect.
    attach(std::shared_ptr<HostedPlayer>());
    dropSubscriptions();
    stillTask_.cancel();
    readyObservation_.invalidate();
    clearParkedLayer();

    videoLayer_->setPlayer(nullptr);
    for (const auto& layer : retiringVideo_) {
        layer->setPlayer(nullptr);
        layer->removeFromSuperlayer();
    }
    retiringVideo_.clear();

    // The mount still on show joins the retiring ones, so that a single call takes them all down
    // without a fade. A fade-out still running finds its token erased and does nothing when it
    // ends.
    if (contentMount_ && contentContainer_) {
        retiringMounts_.push_back({contentContainer_, contentMount_});
    }
    contentMount_ = nullptr;
    contentContainer_ = nullptr;
    mountedContent_.reset();
    retireMounts(retiringMounts_);
    if (context_) {
        // The context lets go of the root last, after players and mounts have been taken off it.
        context_->setLayer(nullptr);
    }
}

} // namespace marivolt::wallpaper
