/*
 * Plays one looping preview movie through a single view that moves between the pages of a hero. A
 * request made through show() or resume() is only recorded; applyVisibility() then combines it
 * with the view's real visibility, and the view calls back there whenever that visibility changes.
 * Hosts pass the player view among themselves through adopt(), so a host has to check that it
 * still holds the view before touching it. After stop() the player is detached and the movie
 * forgotten, and resume() does nothing until show() loads one again.
 */
#include "Marivolt/DiscoverHero/DiscoverHeroPreviewPlayback.hpp"

#include "Platform/media/Asset.hpp"
#include "Platform/media/PlayerItem.hpp"
#include "Platform/media/PlayerLayer.hpp"

#include <algorithm>

namespace marivolt {

namespace media = platform::media;

// ---- The player view ----

std::shared_ptr<DiscoverHeroPreviewPlayerView> DiscoverHeroPreviewPlayerView::make(platform::graphics::Rect frame) {
    std::shared_ptr<DiscoverHeroPreviewPlayerView> view(new DiscoverHeroPreviewPlayerView());
    view->setFrame(frame);
    // The movie covers the page and is cropped rather than letterboxed.
    view->setVideoGravity(media::VideoGravity::resizeAspectFill);
    return view;
}

// The cast holds because the private constructor leaves make() as the way to create this view, so
// the shared object behind shared_from_this() really has this type. It needs a living shared
// owner, so it must not be called during construction.
std::shared_ptr<DiscoverHeroPreviewPlayerView> DiscoverHeroPreviewPlayerView::self() {
    return std::static_pointer_cast<DiscoverHeroPreviewPlayerView>(shared_from_this());
}

PreviewWindowVisibility& DiscoverHeroPreviewPlayerView::visibility() {
    if (!visibility_) {
        // The view owns the tracker and the tracker owns this callback, so a strong capture would
        // form a cycle and neither would be freed. The callback may find the view gone, or no
        // listener set, and then does nothing.
        std::weak_ptr<DiscoverHeroPreviewPlayerView> weak = self();
        visibility_ = PreviewWindowVisibility::make([weak](bool) {
            if (auto view = weak.lock(); view && view->onVisibilityChange)
                view->onVisibilityChange();
        });
    }
    return *visibility_;
}

void DiscoverHeroPreviewPlayerView::viewDidMoveToWindow() {
    // The base class handles each of these events first, so the tracker looks at a view whose own
    // state is already up to date.
    PlayerLayerView::viewDidMoveToWindow();
    visibility().attach(self());
}

void DiscoverHeroPreviewPlayerView::viewDidHide() {
    PlayerLayerView::viewDidHide();
    visibility().update();
}

void DiscoverHeroPreviewPlayerView::viewDidUnhide() {
    PlayerLayerView::viewDidUnhide();
    visibility().update();
}

// ---- Its place in declarative content ----

DiscoverHeroPreviewPlayerHost::DiscoverHeroPreviewPlayerHost(std::shared_ptr<DiscoverHeroPreviewPlayerView> playerView,
                                                             double extensionWidth)
    : playerView_(std::move(playerView)) {
    setExtensionWidth(extensionWidth);
}

void DiscoverHeroPreviewPlayerHost::adopt() {
    // Adopting twice is harmless: the view is neither taken out nor added again when this host
    // already holds it.
    if (playerView_->superview() == this)
        return;
    playerView_->removeFromSuperview();
    addSubview(playerView_);
    // The view arrives with the frame of its previous place, and frameDidChange() ran here without
    // touching it while it was elsewhere, so it is fitted now.
    playerView_->setFrame(bounds());
}

void DiscoverHeroPreviewPlayerHost::setExtensionWidth(double points) {
    // Negative widths count as zero, and zero drops the extension view altogether; a later
    // positive width makes a new one.
    points = std::max(0.0, points);
    if (points == 0) {
        if (extension_)
            extension_->removeFromSuperview();
        extension_.reset();
        return;
    }
    if (!extension_) {
        extension_ = std::make_shared<platform::ui::PlayerEdgeExtensionView>(points);
        extension_->follow(playerView_);
        // Beneath the movie, whether or not this place holds it yet.
        addSubviewPositioned(extension_, false, nullptr);
    }
    // An extension that already exists is only widened or narrowed. The width has to be set before
    // placing, because placeExtension() reads it back from the extension.
    extension_->setSideWidth(points);
    placeExtension();
}

void DiscoverHeroPreviewPlayerHost::placeExtension() {
    if (!extension_)
        return;
    const auto b = bounds();
    const double side = extension_->sideWidth();
    // The frame reaches past both sides of this host: with bounds 800 wide and a side of 40, it
    // starts at x = -40 and is 880 wide.
    extension_->setFrame({b.origin.x - side, b.origin.y, b.width() + 2 * side, b.height()});
}

void DiscoverHeroPreviewPlayerHost::frameDidChange(const platform::graphics::Rect&) {
    // Another host may have adopted the player view since; resizing it from here would give it the
    // wrong page's size.
    if (playerView_->superview() == this)
        playerView_->setFrame(bounds());
    placeExtension();
}

// ---- The controller ----

std::shared_ptr<DiscoverHeroPreviewPlaybackController>
DiscoverHeroPreviewPlaybackController::make(media::Player::Configuration configuration) {
    std::shared_ptr<DiscoverHeroPreviewPlaybackController> controller(
        new DiscoverHeroPreviewPlaybackController(std::move(configuration)));
    // The controller owns the view that stores this callback, so the capture is weak to avoid a
    // cycle. It is set here rather than in the constructor because a weak pointer needs the shared
    // owner to exist first.
    std::weak_ptr<DiscoverHeroPreviewPlaybackController> weak = controller;
    controller->previewView_->onVisibilityChange = [weak] {
        if (auto strong = weak.lock())
            strong->applyVisibility();
    };
    controller->attachPlayerIfNeeded();
    return controller;
}

DiscoverHeroPreviewPlaybackController::DiscoverHeroPreviewPlaybackController(media::Player::Configuration configuration)
    : player_(media::QueuePlayer::make({}, std::move(configuration))),
      previewView_(DiscoverHeroPreviewPlayerView::make()) {
    // The looper supplies the next copy of the movie; the player itself does nothing at an end.
    player_->setActionAtItemEnd(media::Player::ActionAtItemEnd::none);
    player_->volume = 0.0f; // previews are always silent
    player_->automaticallyWaitsToMinimizeStalling = false;
    player_->preventsDisplaySleepDuringVideoPlayback = false;
}

void DiscoverHeroPreviewPlaybackController::attachPlayerIfNeeded() {
    // stop() takes the player off the view, so show() and resume() both pass through here before
    // playing. When it is still attached, nothing is set again.
    if (previewView_->player() != player_)
        previewView_->setPlayer(player_);
}

void DiscoverHeroPreviewPlaybackController::applyVisibility() {
    if (playbackRequested_ && previewView_->visibility().isVisible())
        player_->play();
    else
        player_->pause();
}

void DiscoverHeroPreviewPlaybackController::show(const std::string& assetID, const platform::foundation::URL& url) {
    // An empty optional differs from any value, so the first show() and the first one after stop()
    // always load. The same asset ID with another URL loads again too.
    if (currentAssetID_ != assetID || currentURL_ != url) {
        auto item = media::PlayerItem::make(media::URLAsset::make(url.absoluteString()));
        // The old looper is released before the queue is emptied, so it does not outlive the items
        // it was made for; the new one then starts on an empty queue.
        looper_.reset();
        player_->removeAllItems();
        // The looper supplies the copies: it sets the player to hand each one over to the next at
        // its end. Told to do nothing there, the player would stand on the first copy's last
        // picture and the preview would play once.
        looper_ = media::PlayerLooper::make(player_, item);
        currentAssetID_ = assetID;
        currentURL_ = url;
    }
    playbackRequested_ = true;
    attachPlayerIfNeeded();
    applyVisibility();
}

void DiscoverHeroPreviewPlaybackController::resume() {
    if (!currentAssetID_)
        return;
    playbackRequested_ = true;
    attachPlayerIfNeeded();
    applyVisibility();
}

void DiscoverHeroPreviewPlaybackController::pause() {
    // Clearing the request matters as much as pausing: otherwise the next visibility change would
    // start the movie again through applyVisibility().
    playbackRequested_ = false;
    player_->pause();
}

void DiscoverHeroPreviewPlaybackController::stop() {
    playbackRequested_ = false;
    player_->pause();
    looper_.reset();
    player_->removeAllItems();
    previewView_->setPlayer(nullptr);
    // Forgetting the ID and URL makes show() load the same movie afresh and turns resume() into a
    // no-op, matching the emptied queue.
    currentAssetID_.reset();
    currentURL_.reset();
}

} // namespace marivolt
