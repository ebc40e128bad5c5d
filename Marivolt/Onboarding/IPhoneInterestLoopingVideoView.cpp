/*
 * Plays one muted movie in a loop while its window is visible and reports when the first picture
 * can be shown. make() is the way to create it, since the readiness observer needs a shared owner.
 * Window and hide events go to the visibility object, whose callback leads to updatePlayback(),
 * the one place that starts or pauses the player. tearDown() ends all this for good, and a null
 * player is the sign of it that the late callbacks check.
 */
#include "Marivolt/Onboarding/IPhoneInterestLoopingVideoView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"

namespace marivolt {

namespace media = platform::media;

std::shared_ptr<IPhoneInterestLoopingVideoView>
IPhoneInterestLoopingVideoView::make(const std::string& url, std::function<void(bool)> onDisplayChange) {
    auto view = std::make_shared<IPhoneInterestLoopingVideoView>(url, std::move(onDisplayChange));
    // This cannot move into the constructor: shared_from_this() works only after make_shared() has
    // taken ownership.
    view->observeReadiness();
    return view;
}

IPhoneInterestLoopingVideoView::IPhoneInterestLoopingVideoView(const std::string& url,
                                                               std::function<void(bool)> onDisplayChange)
    : onDisplayChange_(std::move(onDisplayChange)) {
    setVideoGravity(media::VideoGravity::resizeAspect);
    playerLayer()->backgroundColor = platform::graphics::Color::clear();
    player_ = media::QueuePlayer::make();
    player_->isMuted = true;
    // A decorative movie must not keep the display awake.
    player_->preventsDisplaySleepDuringVideoPlayback = false;
    player_->automaticallyWaitsToMinimizeStalling = false;
    // The looper feeds copies of the item to the queue player and has to be kept as a member, or
    // the looping ends. Nothing plays yet; updatePlayback() starts it.
    looper_ = media::PlayerLooper::make(player_, media::PlayerItem::make(media::URLAsset::make(url)));
    setPlayer(player_);
}

IPhoneInterestLoopingVideoView::~IPhoneInterestLoopingVideoView() {
    // Harmless after an earlier tearDown(), which leaves null pointers behind. That method must
    // keep away from visibility(), which may call shared_from_this(); this throws once destruction
    // has begun.
    tearDown();
}

void IPhoneInterestLoopingVideoView::observeReadiness() {
    // Readiness is reported on the player's executor: the answer is taken to the main thread,
    // where a view released or torn down meanwhile ignores it.
    std::weak_ptr<IPhoneInterestLoopingVideoView> weak =
        std::static_pointer_cast<IPhoneInterestLoopingVideoView>(shared_from_this());
    readyObservation_ = playerLayer()->observeReadyForDisplay([weak](bool ready) {
        platform::core::MainExecutor::shared().post([weak, ready] {
            auto view = weak.lock();
            if (view && view->player_ && view->onDisplayChange_)
                view->onDisplayChange_(ready);
        });
    });
}

const std::shared_ptr<PreviewWindowVisibility>& IPhoneInterestLoopingVideoView::visibility() {
    // Made on first use for the same ownership reason as the observer. The weak pointer avoids a
    // cycle, as the view owns this object and the object holds the callback.
    if (!visibility_) {
        std::weak_ptr<IPhoneInterestLoopingVideoView> weak =
            std::static_pointer_cast<IPhoneInterestLoopingVideoView>(shared_from_this());
        visibility_ = PreviewWindowVisibility::make([weak](bool) {
            if (auto view = weak.lock())
                view->updatePlayback();
        });
    }
    return visibility_;
}

void IPhoneInterestLoopingVideoView::updatePlayback() {
    if (!player_)
        return;
    const bool visible = visibility()->isVisible();
    // The rate is compared first so that repeated notices do not restart or pause a player already
    // in the right state.
    if (visible && player_->rate() == 0)
        player_->play();
    else if (!visible && player_->rate() != 0)
        player_->pause();
}

void IPhoneInterestLoopingVideoView::viewDidMoveToWindow() {
    PlayerLayerView::viewDidMoveToWindow();
    visibility()->attach(shared_from_this());
    // Called directly so that playback is right even if attaching reports no change.
    updatePlayback();
}

void IPhoneInterestLoopingVideoView::viewDidHide() {
    PlayerLayerView::viewDidHide();
    visibility()->update();
}

void IPhoneInterestLoopingVideoView::viewDidUnhide() {
    PlayerLayerView::viewDidUnhide();
    visibility()->update();
}

void IPhoneInterestLoopingVideoView::tearDown() {
    // Reports are cut off first, so that stopping the player cannot reach the owner's callback.
    readyObservation_.invalidate();
    onDisplayChange_ = nullptr;
    if (looper_) {
        // Looping ends before the queue is emptied; a live looper could otherwise put items back.
        looper_->disableLooping();
        looper_.reset();
    }
    if (player_) {
        player_->pause();
        player_->removeAllItems();
        player_.reset();
    }
    setPlayer(nullptr);
}

} // namespace marivolt
