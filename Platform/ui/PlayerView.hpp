#pragma once

#include "Platform/foundation/NotificationObserverList.hpp"
#include "Platform/media/Player.hpp"
#include "Platform/ui/PlayerLayerView.hpp"
#include "Platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

/// A player's video with its own controls: a `PlayerLayerView` filling the bounds, an inline
/// control bar (play and pause, a scrubber with the current time, mute) drawn over the video while
/// the pointer is over the view, and a trimming interface: `beginTrimming` shows a trim bar over a
/// strip of frames with two handles and "Trim" and "Cancel" buttons (Return trims, Escape
/// cancels). Trimming sets the item's reverse and forward playback end times, so the player then
/// plays the kept span only. Main thread.
class PlayerView : public View {
public:
    enum class ControlsStyle { none, inline_ };
    enum class TrimResult { okButton, cancelButton };
    using TrimCompletion = std::function<void(TrimResult)>;

    PlayerView();
    ~PlayerView() override;

    std::shared_ptr<media::Player> player() const { return playerLayerView_->player(); }
    void setPlayer(std::shared_ptr<media::Player> player);
    const std::shared_ptr<PlayerLayerView>& playerLayerView() const { return playerLayerView_; }

    ControlsStyle controlsStyle = ControlsStyle::inline_;
    media::VideoGravity videoGravity() const { return playerLayerView_->videoGravity(); }
    void setVideoGravity(media::VideoGravity gravity) { playerLayerView_->setVideoGravity(gravity); }
    /// Kept for callers: there is no picture in picture here.
    bool allowsPictureInPicturePlayback = false;

    /// The control bar shows while the pointer is over the view (inline style only).
    bool controlsVisible() const { return controlsStyle == ControlsStyle::inline_ && hovered_ && !trimming_; }

    /// Whether `beginTrimming` can start now: a current item that is ready with a positive
    /// duration, and no trimming under way.
    bool canBeginTrimming() const;
    /// Shows the trimming interface; `completion` gets the result once (okButton after the
    /// item's end times are set). Nothing when it cannot start: `completion` gets cancelButton.
    void beginTrimming(TrimCompletion completion);
    bool isTrimming() const { return trimming_; }
    /// The handles' times in seconds while trimming.
    double trimStartSeconds() const { return trimStart_; }
    double trimEndSeconds() const { return trimEnd_; }
    /// Frames of the strip under the trim bar that have been decoded so far.
    std::size_t stripFrameCount() const;

    /// Where the parts of the interface are, in bounds coordinates (for drawing and hit tests).
    graphics::Rect controlBarRect() const;
    graphics::Rect playButtonRect() const;
    graphics::Rect muteButtonRect() const;
    graphics::Rect scrubberRect() const;
    graphics::Rect trimBarRect() const;
    graphics::Rect trimStripRect() const;
    graphics::Rect trimButtonRect() const;
    graphics::Rect cancelButtonRect() const;
    /// The x of a time on the strip, and the time of an x.
    double stripX(double seconds) const;
    double stripSeconds(double x) const;

    void layout() override;
    void frameDidChange(const graphics::Rect& oldFrame) override;
    View* hitTest(graphics::Point pointInSuperview) override;
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Event& event) override;
    void mouseDragged(const Event& event) override;
    void mouseUp(const Event& event) override;
    void mouseEntered(const Event& event) override;
    void mouseExited(const Event& event) override;
    void mouseMoved(const Event& event) override;
    void keyDown(const Event& event) override;
    void viewDidMoveToWindow() override;

    /// Whether every window of the application is hidden or miniaturised.
    static bool applicationIsInBackground();

private:
    class Overlay;
    friend class Overlay;
    enum class Drag { none, startHandle, endHandle, scrubber };

    void drawOverlay(GraphicsContext& context);
    void drawControlBar(GraphicsContext& context);
    void drawTrimBar(GraphicsContext& context);
    void finishTrimming(TrimResult result);
    void loadStrip();
    double itemDurationSeconds() const;
    void updateBackgroundPause();
    void seekScrubber(double x);

    std::shared_ptr<PlayerLayerView> playerLayerView_;
    std::shared_ptr<Overlay> overlay_;
    bool hovered_ = false;
    bool trimming_ = false;
    double trimStart_ = 0;
    double trimEnd_ = 0;
    TrimCompletion trimCompletion_;
    Drag drag_ = Drag::none;
    struct StripState;
    std::shared_ptr<StripState> strip_;
    bool pausedForBackground_ = false;
    std::vector<foundation::NotificationObserverToken> backgroundObservers_;
};

} // namespace platform::ui
