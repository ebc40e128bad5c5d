#pragma once

#include "Marivolt/Players/VideoView.hpp"
#include "Marivolt/WallpaperDetail/PreparedWallpaperPreview.hpp"
#include "Marivolt/WallpaperDetail/PreviewWindowVisibility.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <string>

namespace marivolt {

// The live speed preview: the wallpaper's video looping in a video view that fills this view,
// playing only while the view can really be seen. Made in code only; main thread only.
class WallpaperSpeedPreviewView : public platform::ui::View {
public:
    // Makes the video view (VideoView::make by default; tests give a clock of their own).
    using VideoFactory = std::function<std::shared_ptr<VideoView>(const std::string& url, double speed)>;

    // `onError` hears the video view's error texts, always on a later turn of the main executor.
    static std::shared_ptr<WallpaperSpeedPreviewView> make(std::shared_ptr<PreparedWallpaperPreview> source,
                                                           double playbackSpeed,
                                                           std::function<void(const std::string&)> onError,
                                                           VideoFactory makeVideo = {});

    const std::shared_ptr<VideoView>& video() const { return video_; }
    const std::shared_ptr<PreparedWallpaperPreview>& source() const { return source_; }
    bool isDisposed() const { return disposed_; }
    PreviewWindowVisibility& visibility();

    // A stored speed change: forwarded to the video unless torn down (a refusal arrives as a
    // text through onError).
    void setPlaybackSpeed(double speed);
    // Tearing down: from now on neither speed nor visibility changes reach the video.
    void dismantle();

    void layout() override;
    void viewDidMoveToWindow() override;
    void viewDidHide() override;
    void viewDidUnhide() override;

private:
    WallpaperSpeedPreviewView() = default;
    std::shared_ptr<WallpaperSpeedPreviewView> self();

    std::shared_ptr<VideoView> video_;
    std::shared_ptr<PreparedWallpaperPreview> source_;
    bool disposed_ = false;
    std::shared_ptr<PreviewWindowVisibility> visibility_;
};

} // namespace marivolt
