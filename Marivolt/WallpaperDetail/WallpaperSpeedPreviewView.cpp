/*
 * Wraps one video view and steers it from two sides: speed changes go straight to it, while window
 * moves, hiding and unhiding go through a visibility watcher that plays or pauses it. Once
 * dismantled, the `disposed_` flag stops both paths.
 */
#include "Marivolt/WallpaperDetail/WallpaperSpeedPreviewView.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

std::shared_ptr<WallpaperSpeedPreviewView>
WallpaperSpeedPreviewView::make(std::shared_ptr<PreparedWallpaperPreview> source, double playbackSpeed,
                                std::function<void(const std::string&)> onError, VideoFactory makeVideo) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<WallpaperSpeedPreviewView> view(new WallpaperSpeedPreviewView());
    view->source_ = std::move(source);
    const std::string url = view->source_->url.absoluteString();
    view->video_ = makeVideo ? makeVideo(url, playbackSpeed) : VideoView::make(url, playbackSpeed);
    // Never from inside the video view's call: the host may change the view in its handler.
    view->video_->onPlaybackError = [onError = std::move(onError)](const std::string& text) {
        if (!onError) {
            return;
        }
        // The post captures copies, because the `text` reference may no longer be valid when the
        // handler runs.
        platform::core::MainExecutor::shared().post([onError, text] { onError(text); });
    };
    view->video_->setAutoresizingMask(View::widthSizable | View::heightSizable);
    view->addSubview(view->video_);
    return view;
}

std::shared_ptr<WallpaperSpeedPreviewView> WallpaperSpeedPreviewView::self() {
    return std::static_pointer_cast<WallpaperSpeedPreviewView>(shared_from_this());
}

PreviewWindowVisibility& WallpaperSpeedPreviewView::visibility() {
    if (!visibility_) {
        // This view owns the watcher, so a strong pointer in its callback would form a cycle and
        // keep both alive.
        std::weak_ptr<WallpaperSpeedPreviewView> weak = self();
        visibility_ = PreviewWindowVisibility::make([weak](bool visible) {
            auto view = weak.lock();
            if (!view || view->disposed_) {
                return;
            }
            if (visible) {
                view->video_->play();
            } else {
                view->video_->pause();
            }
        });
    }
    return *visibility_;
}

void WallpaperSpeedPreviewView::setPlaybackSpeed(double speed) {
    if (!disposed_) {
        video_->setPlaybackSpeed(speed);
    }
}

void WallpaperSpeedPreviewView::dismantle() {
    // Set before dispose(), so a visibility callback arriving during the teardown already finds
    // the view disposed.
    disposed_ = true;
    video_->dispose();
}

void WallpaperSpeedPreviewView::layout() {
    View::layout();
    video_->setFrame(bounds());
}

void WallpaperSpeedPreviewView::viewDidMoveToWindow() {
    visibility().attach(self());
}

void WallpaperSpeedPreviewView::viewDidHide() {
    visibility().update();
}

void WallpaperSpeedPreviewView::viewDidUnhide() {
    visibility().update();
}

} // namespace marivolt
