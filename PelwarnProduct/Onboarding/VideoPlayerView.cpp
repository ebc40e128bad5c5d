#include "PelwarnProduct/Onboarding/VideoPlayerView.hpp"

#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"

namespace pelwarn {

namespace media = platform::media;

LoopingVideoLayerView::LoopingVideoLayerView(const platform::foundation::URL& url) {
    auto item = media::PlayerItem::make(media::URLAsset::make(url.absoluteString()));
    auto player = media::Player::make(item);
    // The item stays current at its end, so the observer can start it again.
    player->setActionAtItemEnd(media::Player::ActionAtItemEnd::pause);
    std::weak_ptr<media::Player> weakPlayer = player;
    endObservation_ = item->observeDidPlayToEnd([this, weakPlayer] {
        if (auto p = weakPlayer.lock()) {
            ++loops_;
            p->seek(media::MediaTime::zero());
            p->play();
        }
    });
    setVideoGravity(media::VideoGravity::resizeAspectFill);
    setPlayer(player);
    player->play();
}

LoopingVideoLayerView::~LoopingVideoLayerView() {
    stop();
}

void LoopingVideoLayerView::stop() {
    endObservation_.invalidate();
    if (auto p = player())
        p->pause();
}

std::shared_ptr<LoopingVideoLayerView> VideoPlayerView::makeView(Context&) const {
    return std::make_shared<LoopingVideoLayerView>(url);
}

void VideoPlayerView::updateView(LoopingVideoLayerView&, Context&) const {
    // The layer follows the view's bounds by itself; a new URL does not change the video.
}

void VideoPlayerView::dismantleView(LoopingVideoLayerView& view, std::monostate&) {
    view.stop();
}

} // namespace pelwarn
