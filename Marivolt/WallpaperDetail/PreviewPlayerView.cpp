/*
 * Drives one preview video from record to picture. A new record tears down the old player and
 * starts a load on the main executor; the loaded player is installed only if the record is still
 * the wanted one. From then on two signals act on it separately: the layer's readiness sets the
 * opacity, and the window's visibility plays or pauses. Teardown cancels the load and gives the
 * player back to the preview manager.
 */
#include "Marivolt/WallpaperDetail/PreviewPlayerView.hpp"

#include "Marivolt/WallpaperDetail/PreviewManager.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/PlayerLayer.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Layer.hpp"

#include <cstdio>
#include <exception>

namespace marivolt {

namespace core = platform::core;
namespace media = platform::media;
namespace ui = platform::ui;
using platform::cloud::RecordID;

namespace {

// Rethrows the stored error to reach its message, so it must be given an error that was really
// caught; a null pointer cannot be rethrown.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Works in two steps because configureLayer calls self(), which needs a shared pointer to own the
// view already; the constructor could not do it.
std::shared_ptr<PreviewPlayerView> PreviewPlayerView::make(platform::graphics::Rect frame) {
    std::shared_ptr<PreviewPlayerView> view(new PreviewPlayerView());
    view->setFrame(frame);
    view->configureLayer();
    return view;
}

PreviewPlayerView::PreviewPlayerView() {
    previewLoader = [](RecordID id) -> core::Task<std::shared_ptr<media::Player>> {
        auto pending = PreviewManager::shared().previewAsset(std::move(id));
        co_return co_await std::move(pending);
    };
}

// The manager's map holds the looper apart from the view, so the player has to be released here as
// well.
PreviewPlayerView::~PreviewPlayerView() {
    tearDown();
}

std::shared_ptr<PreviewPlayerView> PreviewPlayerView::self() {
    return std::static_pointer_cast<PreviewPlayerView>(shared_from_this());
}

void PreviewPlayerView::configureLayer() {
    auto& layer = *playerLayer();
    layer.setVideoGravity(media::VideoGravity::resizeAspectFill);
    // The layer's pictures are BGRA already; the compatibility flag means nothing here.
    layer.pixelBufferAttributes.pixelFormat = platform::graphics::PixelFormat::BGRA8;
    layer.pixelBufferAttributes.metalCompatible = true;
    setOpacity(0);
    std::weak_ptr<PreviewPlayerView> weak = self();
    // The reported flag is ignored: by the time the posted block runs the layer may have changed,
    // so readiness is read afresh then.
    auto hop = [weak] {
        core::MainExecutor::shared().post([weak] {
            if (auto view = weak.lock()) {
                view->updateDisplayReadiness();
            }
        });
    };
    displayReadinessObservation_ = layer.observeReadyForDisplay([hop](bool) { hop(); });
    hop(); // the initial value
}

double PreviewPlayerView::opacity() const {
    return layer()->opacity();
}

void PreviewPlayerView::setOpacity(double opacity) {
    if (layer()->opacity() == opacity) {
        return;
    }
    if (!ui::AnimationContext::current()) {
        layer()->setOpacity(opacity);
        return;
    }
    // Inside an owner's animation group: at once all the same.
    ui::AnimationContext::runAnimationGroup({0.0}, [&] { layer()->setOpacity(opacity); });
}

// Made on first use and not in the constructor, where self() is not available yet. The callback
// holds the view weakly, since the view owns this object.
PreviewWindowVisibility& PreviewPlayerView::visibility() {
    if (!visibility_) {
        std::weak_ptr<PreviewPlayerView> weak = self();
        visibility_ = PreviewWindowVisibility::make([weak](bool visible) {
            if (auto view = weak.lock()) {
                view->visibilityDidChange(visible);
            }
        });
    }
    return *visibility_;
}

// An equal record returns early, even when its load failed; passing no record first, or calling
// loadPreview, starts another try.
void PreviewPlayerView::setRecordID(std::optional<RecordID> recordID) {
    if (recordID == recordID_) {
        return;
    }
    recordID_ = std::move(recordID);
    tearDown();
    if (recordID_) {
        loadPreview();
    }
}

void PreviewPlayerView::setAutoPlay(bool autoPlay) {
    if (autoPlay == autoPlay_) {
        return;
    }
    autoPlay_ = autoPlay;
    resumeManualPlayback_ = false;
    if (!player_) {
        return;
    }
    // Turned on while the window cannot be seen, the player stays paused; visibilityDidChange
    // starts it later.
    if (autoPlay && visibility().isVisible()) {
        player_->play();
    } else {
        player_->pause();
    }
}

void PreviewPlayerView::loadPreview() {
    if (loadTask_.isValid()) {
        loadTask_.cancel();
    }
    if (!recordID_) {
        player_ = nullptr;
        return;
    }
    // The task holds the view weakly, so a slow load does not keep it alive. Record and loader are
    // copied, so later changes to the view leave this load as it was asked for.
    std::weak_ptr<PreviewPlayerView> weak = self();
    RecordID requested = *recordID_;
    PreviewLoader loader = previewLoader;
    loadTask_ = core::spawnOnMain([weak, requested, loader]() -> core::Task<void> {
        std::shared_ptr<media::Player> player;
        std::exception_ptr failure;
        try {
            auto pending = loader(requested);
            player = co_await std::move(pending);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool cancelled = co_await core::taskIsCancelled();
        if (failure) {
            // A cancelled load fails silently; a real failure is printed and the view stays
            // transparent.
            if (!cancelled) {
                std::printf("Failed to load preview: %s\n", describe(failure).c_str());
                std::fflush(stdout);
            }
            co_return;
        }
        auto view = weak.lock();
        // If record B replaced A while A was loading, A's player arrives with requested A against
        // recordID_ B and is released instead of shown.
        if (!cancelled && view && view->recordID_ == requested) {
            view->install(player);
        } else {
            // Too late for this view: nobody else will ever let this player go.
            PreviewManager::shared().release(player);
        }
    });
}

void PreviewPlayerView::install(std::shared_ptr<media::Player> player) {
    setOpacity(0);
    player_ = player;
    // The layer gets the player before readiness is computed, because updateDisplayReadiness
    // compares the two.
    setPlayer(player);
    updateDisplayReadiness();
    resumeManualPlayback_ = false;
    if (autoPlay_ && visibility().isVisible()) {
        player->play();
    }
    // The callback may set another record or tear the view down, which is why player_ is compared
    // with this player again afterwards.
    if (onPlayerReady) {
        onPlayerReady(player);
    }
    // A callback that started playback while the preview cannot be seen is paused at once; in
    // manual mode it resumes once the window is seen again.
    if (player_ == player && !visibility().isVisible()) {
        // Auto-play needs no note here, since autoPlay_ alone restarts the player when the window
        // is seen.
        if (!autoPlay_ && player->rate() != 0) {
            resumeManualPlayback_ = true;
        }
        player->pause();
    }
}

void PreviewPlayerView::updateDisplayReadiness() {
    const bool ready = player_ && playerLayer()->player() == player_ && playerLayer()->isReadyForDisplay();
    setOpacity(ready ? 1 : 0);
}

void PreviewPlayerView::visibilityDidChange(bool visible) {
    if (visible) {
        if ((autoPlay_ || resumeManualPlayback_) && player_) {
            player_->play();
        }
        resumeManualPlayback_ = false;
        return;
    }
    // The rate must be read before pausing; afterwards it would be 0 and a manually started player
    // would not resume.
    if (!autoPlay_ && player_ && player_->rate() != 0) {
        resumeManualPlayback_ = true;
    }
    if (player_) {
        player_->pause();
    }
}

// Can be called repeatedly: without a task or player those steps are skipped. The player is
// released before player_ is cleared, as the manager finds its looper through it.
void PreviewPlayerView::tearDown() {
    if (loadTask_.isValid()) {
        loadTask_.cancel();
    }
    loadTask_ = {};
    setOpacity(0);
    if (player_) {
        PreviewManager::shared().release(player_);
    }
    setPlayer(nullptr);
    player_ = nullptr;
    resumeManualPlayback_ = false;
}

void PreviewPlayerView::viewDidMoveToWindow() {
    PlayerLayerView::viewDidMoveToWindow();
    visibility().attach(self());
}

void PreviewPlayerView::viewDidHide() {
    PlayerLayerView::viewDidHide();
    visibility().update();
}

void PreviewPlayerView::viewDidUnhide() {
    PlayerLayerView::viewDidUnhide();
    visibility().update();
}

} // namespace marivolt
