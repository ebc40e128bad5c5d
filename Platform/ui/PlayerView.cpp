/*
 * Shows a player's video with hand-drawn controls on top and turns mouse and key events into
 * playback and trimming. The view takes every hit inside its frame itself; an overlay subview only
 * calls back to draw. The same rectangle functions serve drawing and hit tests, so what is seen
 * and what reacts stay together. trimming_ switches both drawing and input between the control bar
 * and the trim bar, while drag_ carries a press through mouseDown, mouseDragged and mouseUp. Strip
 * frames are decoded on a pool thread and stored on the main thread under a mutex. Notifications
 * about hiding and miniaturising drive a pause that is undone later.
 */
#include "Platform/ui/PlayerView.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/media/AssetImageGenerator.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/GraphicsContext.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace platform::ui {

namespace {

constexpr double kMargin = 12;
// Also the side of the square play and mute buttons, so changing it moves the scrubber's ends as
// well.
constexpr double kBarHeight = 32;
constexpr double kTrimBarHeight = 56;
constexpr double kButtonWidth = 64;
constexpr double kHandleWidth = 10;
constexpr double kHandleGrab = 12;   // how far from a handle a press still takes it
constexpr double kMinimumSpan = 0.1; // seconds the two handles keep apart
// Sets how many slots loadStrip makes and fills; drawTrimBar takes its cell width from the number
// of slots.
constexpr int kStripFrames = 8;

const graphics::Color kBarColor{0, 0, 0, 0.55};
const graphics::Color kText{1, 1, 1, 1};
const graphics::Color kTrack{1, 1, 1, 0.35};
const graphics::Color kHandle{1.0, 0.8, 0.0, 1};
const graphics::Color kShade{0, 0, 0, 0.5};

std::string timeText(double seconds) {
    // Casting a non-finite double to long is undefined, so NaN and infinity become 0 before the
    // cast, as negative times do.
    if (!std::isfinite(seconds) || seconds < 0) {
        seconds = 0;
    }
    // Fractions are cut off, not rounded, and minutes are not split into hours: 75.9 gives "1:15"
    // and 3725 gives "62:05".
    auto whole = static_cast<long>(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Text centred in a rectangle (drawText's origin is the text's top left).
void drawCentered(GraphicsContext& context, const std::string& text, const graphics::Rect& rect,
                  double pointSize, graphics::Color color, bool bold = false) {
    // The size and weight set here must match those passed to drawText below, or the measured text
    // is not the drawn one and sits off centre. Text 20 wide and 14 high in a 64 by 32 rectangle
    // starts 22 in and 9 down. Wider text gets a negative offset and sticks out equally on both
    // sides.
    QFont font = context.painter().font();
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    QFontMetricsF metrics(font);
    double width = metrics.horizontalAdvance(QString::fromStdString(text));
    double height = metrics.height();
    context.drawText(
        text,
        {rect.origin.x + (rect.size.width - width) / 2, rect.origin.y + (rect.size.height - height) / 2},
        pointSize, color, bold);
}

} // namespace

/// The frames of the trim bar's strip, decoded on the pool and handed over on the main thread.
struct PlayerView::StripState {
    std::mutex mutex; // guards frames
    // Empty until the first loadStrip, then one slot per cell; a null slot is a frame not decoded
    // yet or one that could not be read.
    std::vector<std::shared_ptr<const graphics::Image>> frames;
};

/// Draws the control bar and the trim bar above the video; events go to the player view.
class PlayerView::Overlay final : public View {
public:
    explicit Overlay(PlayerView& owner) : owner_(owner) {}
    void draw(GraphicsContext& context) override { owner_.drawOverlay(context); }
    bool hasLiveContent() const override { return true; }
    // Never a target, so the overlay cannot take presses meant for the player view although it
    // covers all of it.
    View* hitTest(graphics::Point) override { return nullptr; }

private:
    // A plain reference: the overlay must not be drawn once its player view is gone.
    PlayerView& owner_;
};

PlayerView::PlayerView()
    : playerLayerView_(std::make_shared<PlayerLayerView>()), overlay_(std::make_shared<Overlay>(*this)),
      strip_(std::make_shared<StripState>()) {
    // The order matters: the overlay is added second so that it lies over the video.
    addSubview(playerLayerView_);
    addSubview(overlay_);
    // The control bar follows the pointer over the view.
    addTrackingArea(TrackingArea{});
}

PlayerView::~PlayerView() {
    // The tokens were collected in viewDidMoveToWindow; a view that never got there has none and
    // the loop does nothing.
    for (auto& token : backgroundObservers_) {
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

void PlayerView::setPlayer(std::shared_ptr<media::Player> player) {
    // Cancelled before the swap, so the completion runs while player() still gives the old player,
    // and the old item keeps its end times.
    if (trimming_) {
        finishTrimming(TrimResult::cancelButton);
    }
    // The flag belongs to the old player. Left set, it would make updateBackgroundPause start the
    // new player on the next return to the foreground, although nothing here had paused it.
    pausedForBackground_ = false;
    playerLayerView_->setPlayer(std::move(player));
    updateBackgroundPause();
    overlay_->setNeedsDisplay();
}

void PlayerView::layout() {
    playerLayerView_->setFrame(bounds());
    overlay_->setFrame(bounds());
}

void PlayerView::frameDidChange(const graphics::Rect& oldFrame) {
    View::frameDidChange(oldFrame);
    // Called directly so that the video and the overlay follow the new size at once.
    layout();
}

View* PlayerView::hitTest(graphics::Point pointInSuperview) {
    // frame() is in the superview's coordinates, like the point. The subviews are not asked, so
    // all mouse handling stays in this class.
    if (isHidden() || !frame().contains(pointInSuperview)) {
        return nullptr;
    }
    return this;
}

// ---- Geometry -------------------------------------------------------------------------------

graphics::Rect PlayerView::controlBarRect() const {
    auto b = bounds();
    // The bar hangs off the bottom edge, with y growing downwards. Bounds of 640 by 360 at the
    // origin give {12, 316, 616, 32}. In a view narrower than both margins the width stops at 0
    // rather than going negative.
    return {b.origin.x + kMargin, b.origin.y + b.size.height - kMargin - kBarHeight,
            std::max(0.0, b.size.width - 2 * kMargin), kBarHeight};
}

graphics::Rect PlayerView::playButtonRect() const {
    auto bar = controlBarRect();
    return {bar.origin.x, bar.origin.y, kBarHeight, kBarHeight};
}

graphics::Rect PlayerView::muteButtonRect() const {
    auto bar = controlBarRect();
    return {bar.maxX() - kBarHeight, bar.origin.y, kBarHeight, kBarHeight};
}

graphics::Rect PlayerView::scrubberRect() const {
    auto bar = controlBarRect();
    // Between the play button and the time text left of the mute button.
    double x = bar.origin.x + kBarHeight + 8;
    // The 56 is the width of the time text, which drawControlBar places from the track's right
    // end; change both together. For a 640 wide view the track runs from 52 to 540, and in a very
    // narrow one its width is 0, which seekScrubber checks for.
    double right = bar.maxX() - kBarHeight - 56;
    return {x, bar.origin.y + kBarHeight / 2 - 4, std::max(0.0, right - x), 8};
}

graphics::Rect PlayerView::trimBarRect() const {
    auto b = bounds();
    return {b.origin.x + kMargin, b.origin.y + b.size.height - kMargin - kTrimBarHeight,
            std::max(0.0, b.size.width - 2 * kMargin), kTrimBarHeight};
}

graphics::Rect PlayerView::cancelButtonRect() const {
    auto bar = trimBarRect();
    // Laid out from the right: two button widths, the 6 at the bar's edge and a gap of 6 between
    // the buttons. In a 640 wide view Cancel covers 488 to 552 and Trim 558 to 622.
    return {bar.maxX() - 2 * kButtonWidth - 12, bar.origin.y + 12, kButtonWidth, kTrimBarHeight - 24};
}

graphics::Rect PlayerView::trimButtonRect() const {
    auto bar = trimBarRect();
    return {bar.maxX() - kButtonWidth - 6, bar.origin.y + 12, kButtonWidth, kTrimBarHeight - 24};
}

graphics::Rect PlayerView::trimStripRect() const {
    auto bar = trimBarRect();
    // One handle width stays free at each end, because the handles are drawn outside the kept span
    // and would otherwise cover the bar's edge or Cancel. In a 640 wide view the strip runs from
    // 28 to 466.
    double x = bar.origin.x + 6 + kHandleWidth;
    double right = cancelButtonRect().origin.x - 12 - kHandleWidth;
    return {x, bar.origin.y + 6, std::max(0.0, right - x), kTrimBarHeight - 12};
}

double PlayerView::stripX(double seconds) const {
    auto strip = trimStripRect();
    double duration = itemDurationSeconds();
    // An unknown duration puts every time at the left end instead of dividing by zero. On a strip
    // from 28 to 466, 2.5 s of a 10 s item lands at 28 + 0.25 * 438 = 137.5.
    double fraction = duration > 0 ? std::clamp(seconds / duration, 0.0, 1.0) : 0.0;
    return strip.origin.x + fraction * strip.size.width;
}

double PlayerView::stripSeconds(double x) const {
    auto strip = trimStripRect();
    double duration = itemDurationSeconds();
    // The inverse of stripX; a strip without width or an item without duration has no usable
    // scale, so the answer is 0. An x beyond either end gives 0 or the full duration.
    if (strip.size.width <= 0 || duration <= 0) {
        return 0;
    }
    return std::clamp((x - strip.origin.x) / strip.size.width, 0.0, 1.0) * duration;
}

// ---- State ----------------------------------------------------------------------------------

double PlayerView::itemDurationSeconds() const {
    auto p = player();
    auto item = p ? p->currentItem() : nullptr;
    if (!item) {
        return 0;
    }
    auto d = item->duration();
    // 0 stands for no player, no item and a duration that is not a number alike; callers take it
    // as "no time scale" and check for it before dividing.
    return d.isNumeric() ? d.seconds() : 0;
}

bool PlayerView::canBeginTrimming() const {
    auto p = player();
    auto item = p ? p->currentItem() : nullptr;
    return !trimming_ && item && item->status() == media::PlayerItem::Status::readyToPlay &&
           itemDurationSeconds() > 0;
}

std::size_t PlayerView::stripFrameCount() const {
    std::lock_guard lock(strip_->mutex);
    return static_cast<std::size_t>(std::count_if(strip_->frames.begin(), strip_->frames.end(),
                                                  [](const auto& f) { return f != nullptr; }));
}

void PlayerView::beginTrimming(TrimCompletion completion) {
    // Also refuses while a trim is under way: the new completion is told cancelButton at once, and
    // the running trim keeps its own.
    if (!canBeginTrimming()) {
        if (completion) {
            completion(TrimResult::cancelButton);
        }
        return;
    }
    auto item = player()->currentItem();
    double duration = itemDurationSeconds();
    // The handles start where the last trim left them, else at both ends.
    auto reverse = item->reversePlaybackEndTime();
    auto forward = item->forwardPlaybackEndTime();
    // The start is fixed first because the end is clamped against it, which keeps trimStart_ <=
    // trimEnd_ even if the item's times are crossed or too long. For a 10 s item with a reverse
    // end time of 2 s and no forward one, the handles start at 2 and 10.
    trimStart_ = reverse.isNumeric() ? std::clamp(reverse.seconds(), 0.0, duration) : 0.0;
    trimEnd_ = forward.isNumeric() ? std::clamp(forward.seconds(), trimStart_, duration) : duration;
    trimCompletion_ = std::move(completion);
    trimming_ = true;
    if (window()) {
        // Return and Escape are handled in keyDown, which needs the keyboard focus.
        window()->makeFirstResponder(this);
    }
    loadStrip();
    overlay_->setNeedsDisplay();
}

void PlayerView::loadStrip() {
    {
        std::lock_guard lock(strip_->mutex);
        // Clears the pictures of an earlier trim, so cells are dark until their own frame arrives.
        // player() and its item are used below without a check: canBeginTrimming must have passed
        // first.
        strip_->frames.assign(kStripFrames, nullptr);
    }
    auto item = player()->currentItem();
    auto asset = item->asset();
    double duration = itemDurationSeconds();
    double cellHeight = trimStripRect().size.height;
    // The job holds weak pointers and copies of the values it needs. It neither touches the view
    // from the pool thread nor keeps the strip or the overlay alive.
    std::weak_ptr<StripState> weakStrip = strip_;
    std::weak_ptr<View> weakOverlay = overlay_;
    // A new strip replaces the frames; pictures of an older request land in the same slots of
    // the same times, so a late one is still right.
    core::ThreadPool::shared().post([asset, duration, cellHeight, weakStrip, weakOverlay] {
        media::AssetImageGenerator generator(asset);
        generator.appliesPreferredTrackTransform = true;
        generator.maximumSize = {0, std::max(16.0, cellHeight * 2)};
        for (int i = 0; i < kStripFrames; ++i) {
            // Once the view has gone, its strip goes too and the remaining frames are not decoded.
            if (weakStrip.expired()) {
                return;
            }
            // The middle of each cell's share of time: 8 cells over 16 s take the frames at 1, 3,
            // 5 and so on to 15 s.
            double at = duration * (i + 0.5) / kStripFrames;
            std::shared_ptr<const graphics::Image> image;
            try {
                image = std::make_shared<graphics::Image>(
                    generator.copyImage(media::MediaTime::fromSeconds(at, 600)).image);
            } catch (...) {
                continue; // a frame that cannot be read leaves its cell dark
            }
            // Each frame is posted on its own, so the strip fills in step by step instead of
            // waiting for the last one.
            core::MainExecutor::shared().post([weakStrip, weakOverlay, i, image] {
                auto strip = weakStrip.lock();
                if (!strip) {
                    return;
                }
                {
                    // This block ends before the redraw is requested, since drawTrimBar locks the
                    // same mutex, which is not recursive.
                    std::lock_guard lock(strip->mutex);
                    if (static_cast<std::size_t>(i) < strip->frames.size()) {
                        strip->frames[static_cast<std::size_t>(i)] = image;
                    }
                }
                if (auto overlay = weakOverlay.lock()) {
                    overlay->setNeedsDisplay();
                }
            });
        }
    });
}

void PlayerView::finishTrimming(TrimResult result) {
    if (!trimming_) {
        return;
    }
    // Cleared before anything else runs, so a nested call returns at the check above and the
    // completion sees trimming as over.
    trimming_ = false;
    drag_ = Drag::none;
    auto p = player();
    auto item = p ? p->currentItem() : nullptr;
    // Only Trim touches the item; it then seeks to the start of the kept span. Cancel leaves end
    // times and position as they were.
    if (result == TrimResult::okButton && item) {
        item->setReversePlaybackEndTime(media::MediaTime::fromSeconds(trimStart_, 600));
        item->setForwardPlaybackEndTime(media::MediaTime::fromSeconds(trimEnd_, 600));
        p->seek(media::MediaTime::fromSeconds(trimStart_, 600), media::MediaTime::zero(),
                media::MediaTime::zero());
    }
    overlay_->setNeedsDisplay();
    // The stored completion is emptied before it is called. It therefore runs once, and it may
    // begin another trim whose own completion is not overwritten afterwards.
    if (auto completion = std::exchange(trimCompletion_, {})) {
        completion(result);
    }
}

// ---- Events ---------------------------------------------------------------------------------

void PlayerView::mouseEntered(const Event&) {
    hovered_ = true;
    overlay_->setNeedsDisplay();
}

void PlayerView::mouseExited(const Event&) {
    hovered_ = false;
    overlay_->setNeedsDisplay();
}

void PlayerView::mouseMoved(const Event& event) {
    bool inside = bounds().contains(convertPoint(event.locationInWindow, nullptr));
    // Redraws only when the pointer crosses the edge, not on every move.
    if (inside != hovered_) {
        hovered_ = inside;
        overlay_->setNeedsDisplay();
    }
}

void PlayerView::mouseDown(const Event& event) {
    auto point = convertPoint(event.locationInWindow, nullptr);
    if (trimming_) {
        if (trimButtonRect().contains(point)) {
            finishTrimming(TrimResult::okButton);
            return;
        }
        if (cancelButtonRect().contains(point)) {
            finishTrimming(TrimResult::cancelButton);
            return;
        }
        // The centres of the drawn handles: each lies outside the kept span, so its centre is half
        // a width beyond the time it marks. With the start at x 137.5 the handle is centred on
        // 132.5.
        double startX = stripX(trimStart_) - kHandleWidth / 2;
        double endX = stripX(trimEnd_) + kHandleWidth / 2;
        if (trimBarRect().contains(point)) {
            double toStart = std::abs(point.x - startX);
            double toEnd = std::abs(point.x - endX);
            if (std::min(toStart, toEnd) <= kHandleGrab) {
                // The nearer handle wins and a tie goes to the start handle, so one press never
                // takes both.
                drag_ = toStart <= toEnd ? Drag::startHandle : Drag::endHandle;
            }
        }
        // While trimming, presses stop here, so the hidden play, mute and scrubber areas under the
        // trim bar do not react.
        return;
    }
    if (!controlsVisible() && controlsStyle == ControlsStyle::inline_) {
        // A click shows the controls, as hovering does.
        hovered_ = true;
        overlay_->setNeedsDisplay();
        // This press is used up by showing the bar; otherwise it could hit a button that was not
        // visible yet.
        return;
    }
    auto p = player();
    if (!p || controlsStyle != ControlsStyle::inline_) {
        return;
    }
    if (playButtonRect().contains(point)) {
        if (p->rate() > 0) {
            p->pause();
        } else {
            p->play();
        }
    } else if (muteButtonRect().contains(point)) {
        // The mute and play buttons are tested before the scrubber, which takes the rest.
        p->isMuted = !p->isMuted;
    } else if (controlBarRect().contains(point) && point.x >= scrubberRect().origin.x &&
               point.x <= scrubberRect().maxX()) {
        drag_ = Drag::scrubber;
        // The press itself seeks, so a click without a drag jumps too.
        seekScrubber(point.x);
    }
    overlay_->setNeedsDisplay();
}

void PlayerView::seekScrubber(double x) {
    auto p = player();
    auto track = scrubberRect();
    double duration = itemDurationSeconds();
    if (!p || track.size.width <= 0 || duration <= 0) {
        return;
    }
    // Clamped so that dragging past an end holds the first or last position. On a track from 52 to
    // 540, x 296 is half way, or 5 s of a 10 s item.
    double fraction = std::clamp((x - track.origin.x) / track.size.width, 0.0, 1.0);
    p->seek(media::MediaTime::fromSeconds(fraction * duration, 600), media::MediaTime::zero(),
            media::MediaTime::zero());
}

void PlayerView::mouseDragged(const Event& event) {
    auto point = convertPoint(event.locationInWindow, nullptr);
    double duration = itemDurationSeconds();
    // An item shorter than the minimum span uses its whole duration as the gap, so with the
    // handles at both ends the limits below meet rather than cross; std::clamp needs its lower
    // bound not above the upper one.
    double minimum = std::min(kMinimumSpan, duration);
    switch (drag_) {
    case Drag::startHandle:
        // Adds back the half width by which the handle's centre lies left of its time; the end
        // handle subtracts it. This matches the centres used in mouseDown, so a handle held at its
        // centre does not jump.
        trimStart_ = std::clamp(stripSeconds(point.x + kHandleWidth / 2), 0.0, trimEnd_ - minimum);
        break;
    case Drag::endHandle:
        trimEnd_ = std::clamp(stripSeconds(point.x - kHandleWidth / 2), trimStart_ + minimum, duration);
        break;
    case Drag::scrubber:
        seekScrubber(point.x);
        break;
    case Drag::none:
        return;
    }
    overlay_->setNeedsDisplay();
}

void PlayerView::mouseUp(const Event& event) {
    // Applies the release point as a last drag step before the drag ends; without a drag under way
    // it does nothing.
    mouseDragged(event);
    drag_ = Drag::none;
}

void PlayerView::keyDown(const Event& event) {
    if (trimming_ && event.keyCode == KeyCode::returnKey) {
        finishTrimming(TrimResult::okButton);
        return;
    }
    if (trimming_ && event.keyCode == KeyCode::escape) {
        finishTrimming(TrimResult::cancelButton);
        return;
    }
    // Works with either controls style and whether or not the bar is showing. While trimming,
    // Space goes on to View like other keys.
    if (!trimming_ && event.keyCode == KeyCode::space) {
        if (auto p = player()) {
            p->rate() > 0 ? p->pause() : p->play();
        }
        return;
    }
    View::keyDown(event);
}

// ---- Playing in the background ---------------------------------------------------------------

bool PlayerView::applicationIsInBackground() {
    // A hidden application counts as in the background even if it has no windows.
    if (Application::exists() && Application::shared().isHidden()) {
        return true;
    }
    bool anyWindow = false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        Window* window = Window::windowForQWindow(widget->windowHandle());
        if (!window) {
            // Qt widgets without a Window of this platform have no say in the result.
            continue;
        }
        anyWindow = true;
        if (window->isVisible() && !window->isMiniaturized()) {
            return false;
        }
    }
    // With no window at all the answer is false, so a player is not paused merely because nothing
    // has been opened yet.
    return anyWindow;
}

void PlayerView::viewDidMoveToWindow() {
    // Registers once; later moves between windows keep the same observers.
    if (!backgroundObservers_.empty()) {
        return;
    }
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Done here and not in the constructor, where weak_from_this would still be empty. The weak
    // pointer lets a notification that comes after the view has gone do nothing.
    std::weak_ptr<View> weak = weak_from_this();
    auto handler = [weak](const foundation::Notification&) {
        if (auto self = std::static_pointer_cast<PlayerView>(weak.lock())) {
            self->updateBackgroundPause();
        }
    };
    for (const char* name : {Application::didHideNotification, Application::didUnhideNotification,
                             Window::didMiniaturizeNotification, Window::didDeminiaturizeNotification}) {
        backgroundObservers_.push_back(center.addObserver(std::string(name), std::nullopt, nullptr, handler));
    }
}

void PlayerView::updateBackgroundPause() {
    auto p = player();
    if (!p || p->audiovisualBackgroundPlaybackPolicy != media::Player::BackgroundPlaybackPolicy::pauses) {
        return;
    }
    bool background = applicationIsInBackground();
    // The flag is set only when this function did the pausing. A player the user had paused has
    // rate 0 here, stays unflagged and is not started on the return.
    if (background && p->rate() > 0) {
        p->pause();
        pausedForBackground_ = true;
    } else if (!background && pausedForBackground_) {
        // Cleared before playing, so one background pause leads to at most one restart.
        pausedForBackground_ = false;
        p->play();
    }
}

// ---- Drawing --------------------------------------------------------------------------------

void PlayerView::drawOverlay(GraphicsContext& context) {
    // The trim bar shows whatever the controls style and pointer position are; the control bar
    // depends on both.
    if (trimming_) {
        drawTrimBar(context);
    } else if (controlsVisible()) {
        drawControlBar(context);
    }
}

void PlayerView::drawControlBar(GraphicsContext& context) {
    auto p = player();
    auto bar = controlBarRect();
    context.fillRoundedRect(bar, 8, kBarColor);
    // Play (a triangle's box) or pause (two bars).
    auto play = playButtonRect();
    double cx = play.origin.x + play.size.width / 2;
    double cy = play.origin.y + play.size.height / 2;
    if (p && p->rate() > 0) {
        context.fillRect({cx - 6, cy - 7, 4, 14}, kText);
        context.fillRect({cx + 2, cy - 7, 4, 14}, kText);
    } else {
        // The triangle is built from 12 columns one unit wide, each shorter than the last: 14 high
        // at the left, 7 at the seventh and about 1.2 at the last.
        for (int i = 0; i < 12; ++i) {
            double half = 7.0 * (12 - i) / 12;
            context.fillRect({cx - 5 + i, cy - half, 1, 2 * half}, kText);
        }
    }
    auto track = scrubberRect();
    context.fillRoundedRect(track, 4, kTrack);
    double duration = itemDurationSeconds();
    double now = p ? p->currentTime().seconds() : 0;
    // Without a known duration the track shows no progress, while the time text still gives the
    // current time.
    double fraction = duration > 0 ? std::clamp(now / duration, 0.0, 1.0) : 0.0;
    context.fillRoundedRect({track.origin.x, track.origin.y, track.size.width * fraction, track.size.height},
                            4, kText);
    drawCentered(context, timeText(now), {track.maxX(), bar.origin.y, 56, kBarHeight}, 11, kText);
    auto mute = muteButtonRect();
    context.fillRect({mute.origin.x + 9, mute.origin.y + 12, 6, 8}, kText);
    if (p && p->isMuted) {
        context.strokeLine({mute.origin.x + 18, mute.origin.y + 11}, {mute.origin.x + 26, mute.origin.y + 21},
                           2, kText);
    } else {
        context.fillRect({mute.origin.x + 18, mute.origin.y + 13, 2, 6}, kText);
        context.fillRect({mute.origin.x + 22, mute.origin.y + 11, 2, 10}, kText);
    }
}

void PlayerView::drawTrimBar(GraphicsContext& context) {
    auto bar = trimBarRect();
    context.fillRoundedRect(bar, 8, kBarColor);
    auto strip = trimStripRect();
    {
        // Held while the cells are drawn, so the slots cannot change between the size check and
        // their use.
        std::lock_guard lock(strip_->mutex);
        double cell =
            strip_->frames.empty() ? 0 : strip.size.width / static_cast<double>(strip_->frames.size());
        for (std::size_t i = 0; i < strip_->frames.size(); ++i) {
            graphics::Rect r{strip.origin.x + cell * static_cast<double>(i), strip.origin.y, cell,
                             strip.size.height};
            if (strip_->frames[i]) {
                context.drawImage(*strip_->frames[i], r);
            } else {
                context.fillRect(r, kShade);
            }
        }
    }
    double startX = stripX(trimStart_);
    double endX = stripX(trimEnd_);
    // Dims what the trim would cut off on either side of the kept span.
    context.fillRect({strip.origin.x, strip.origin.y, startX - strip.origin.x, strip.size.height}, kShade);
    context.fillRect({endX, strip.origin.y, strip.maxX() - endX, strip.size.height}, kShade);
    // The handles' inner edges mark the times: the start handle ends at startX and the end handle
    // begins at endX. mouseDown and mouseDragged count on this placement.
    context.fillRect({startX - kHandleWidth, strip.origin.y - 2, kHandleWidth, strip.size.height + 4},
                     kHandle);
    context.fillRect({endX, strip.origin.y - 2, kHandleWidth, strip.size.height + 4}, kHandle);
    context.strokeRoundedRect({startX, strip.origin.y - 2, endX - startX, strip.size.height + 4}, 0, 2,
                              kHandle);
    auto cancel = cancelButtonRect();
    context.fillRoundedRect(cancel, 6, kTrack);
    drawCentered(context, "Cancel", cancel, 12, kText);
    auto trim = trimButtonRect();
    context.fillRoundedRect(trim, 6, kHandle);
    drawCentered(context, "Trim", trim, 12, graphics::Color{0, 0, 0, 1}, true);
}

} // namespace platform::ui
