#include "Marivolt/LibraryScreen/Inspector/LocalPreviewPlayerView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"

namespace marivolt {

namespace media = platform::media;

std::shared_ptr<LocalPreviewPlayerView> LocalPreviewPlayerView::make() {
    auto view = std::shared_ptr<LocalPreviewPlayerView>(new LocalPreviewPlayerView());
    // The movie fills the frame and is cropped, never letterboxed.
    view->setVideoGravity(media::VideoGravity::resizeAspectFill);
    return view;
}

void LocalPreviewPlayerView::update(const platform::foundation::URL& url) {
    if (currentURL_ != url) {
        load(url);
    }
}

void LocalPreviewPlayerView::load(const platform::foundation::URL& url) {
    tearDown();
    auto item = media::PlayerItem::make(media::URLAsset::make(url.absoluteString()));
    auto player = media::Player::make(item, playerConfiguration);
    // Stay on the last picture at the end; the observer below starts it over.
    player->setActionAtItemEnd(media::Player::ActionAtItemEnd::none);
    player->volume = 0;
    player->automaticallyWaitsToMinimizeStalling = false;
    player->preventsDisplaySleepDuringVideoPlayback = false;

    std::weak_ptr<LocalPreviewPlayerView> weakView =
        std::static_pointer_cast<LocalPreviewPlayerView>(shared_from_this());
    std::weak_ptr<media::Player> weakPlayer = player;
    loopObserver_ = item->observeDidPlayToEnd([weakView, weakPlayer] {
        platform::core::MainExecutor::shared().post(
            [weakView, weakPlayer] { restart(weakView, weakPlayer); });
    });
    currentURL_ = url;
    player_ = player;
    setPlayer(player);
    player->play();
}

void LocalPreviewPlayerView::restart(const std::weak_ptr<LocalPreviewPlayerView>& weakView,
                                     const std::weak_ptr<media::Player>& weakPlayer) {
    auto view = weakView.lock();
    auto player = weakPlayer.lock();
    // A player that a later load replaced (or a torn-down view) is left alone.
    if (!view || !player || view->player_ != player) {
        return;
    }
    // A player keeps its rate at the end of an item: out of a window it must not start over by
    // itself once the seek lands.
    if (!view->window()) {
        player->pause();
    }
    player->seek(media::MediaTime::zero(), media::MediaTime::zero(), media::MediaTime::zero(),
                 [weakView, weakPlayer](bool finished) {
                     platform::core::MainExecutor::shared().post([weakView, weakPlayer, finished] {
                         auto view = weakView.lock();
                         auto player = weakPlayer.lock();
                         if (!finished || !view || !player) {
                             return;
                         }
                         if (view->player_ == player && view->window()) {
                             player->play();
                         }
                     });
                 });
}

void LocalPreviewPlayerView::tearDown() {
    loopObserver_.reset();
    if (player_) {
        player_->pause();
        player_->replaceCurrentItem(nullptr);
        setPlayer(nullptr);
        player_.reset();
    }
    currentURL_.reset();
}

void LocalPreviewPlayerView::viewDidMoveToWindow() {
    PlayerLayerView::viewDidMoveToWindow();
    if (!player_) {
        return;
    }
    if (window()) {
        player_->play();
    } else {
        player_->pause();
    }
}

} // namespace marivolt
