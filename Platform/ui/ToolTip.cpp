/*
 * Follows the pointer through window events and shows the help text under it after a delay. Each
 * event goes to observe, which finds the view carrying the text and, when that changes, drops the
 * old tip and starts a timer. The timer posts show to the main executor, which builds a borderless
 * window from the remembered text and location. Hiding clears only the timer and the tip window;
 * the remembered source stays, so further moves on the same view start nothing new.
 */
#include "Platform/ui/ToolTip.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/SystemColor.hpp"
#include "Platform/ui/View.hpp"
#include "Platform/ui/Window.hpp"

#include <QApplication>
#include <QStyle>

#include <algorithm>

namespace platform::ui {

namespace {
constexpr double padding = 4;
constexpr double belowPointer = 20; // below the pointer's hot spot, clear of its arrow
constexpr double maximumWidth = 300;
} // namespace

std::string toolTipText(const View& view) {
    for (const View* v = &view; v; v = v->superview()) {
        if (const auto* element = accessibilityElement(*v); element && !element->help.empty()) {
            return element->help;
        }
    }
    return {};
}

ToolTips& ToolTips::shared() {
    static ToolTips* tips = new ToolTips(); // lives as long as the process: windows outlive statics
    return *tips;
}

// A negative stored delay means unset, and the style is then asked on each call. A style answer of
// zero or less falls back to 700 ms, while an explicitly set zero is kept.
std::chrono::milliseconds ToolTips::delay() const {
    if (delay_.count() >= 0) {
        return delay_;
    }
    int ms = 700;
    if (qApp && QApplication::style()) {
        ms = QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay);
    }
    return std::chrono::milliseconds(ms > 0 ? ms : 700);
}

void ToolTips::setDelay(std::chrono::milliseconds delay) {
    delay_ = delay;
}

std::shared_ptr<Window> ToolTips::tipWindow() const {
    return tip_;
}

std::string ToolTips::shownText() const {
    return tip_ ? text_ : std::string();
}

void ToolTips::hide() {
    pending_.cancel();
    pending_ = {};
    if (tip_) {
        // The member is emptied before close runs, so a call back into this object during closing
        // finds no tip to close again.
        auto tip = std::move(tip_);
        tip->close();
    }
}

void ToolTips::observe(Window& window, const Event& event) {
    using T = Event::Type;
    // Events of the tip's own window must not replace the tracked window and source.
    if (tip_ && &window == tip_.get()) {
        return;
    }
    switch (event.type) {
    case T::mouseMoved:
    case T::leftMouseDragged:
        break;
    case T::leftMouseDown:
    case T::rightMouseDown:
    case T::keyDown:
    case T::scrollWheel:
        // Acting on the view puts its tip away until the pointer leaves it.
        hide();
        // The source stays recorded too, so moves on the pressed view match it and return early.
        // If its text changes meanwhile, this mark still holds the new tip back.
        suppressed_ = source_;
        return;
    case T::mouseExited:
        hide();
        window_ = nullptr;
        source_ = nullptr;
        suppressed_ = nullptr;
        return;
    default:
        return;
    }
    auto content = window.contentView();
    View* hit = content ? content->hitTest(event.locationInWindow) : nullptr;
    // The view that carries the text (the hit view or the nearest enclosing one with one).
    const View* source = nullptr;
    std::string text;
    for (const View* v = hit; v; v = v->superview()) {
        if (const auto* element = accessibilityElement(*v); element && !element->help.empty()) {
            source = v;
            text = element->help;
            break;
        }
    }
    // Updated before the early return, so the tip opens at the pointer's latest position although
    // the timer runs from when the source was entered.
    location_ = event.locationInWindow;
    if (source == source_ && &window == window_ && text == text_) {
        return; // resting or moving on the same view: the pending or shown tip stays
    }
    hide();
    window_ = &window;
    source_ = source;
    text_ = text;
    // The raw source pointer may outlive its view; this weak pointer lets show detect that.
    // shared_from_this needs the view to be owned by a shared_ptr.
    sourceAlive_ =
        source ? std::weak_ptr<View>(const_cast<View*>(source)->shared_from_this()) : std::weak_ptr<View>();
    if (suppressed_ != source) {
        suppressed_ = nullptr;
    }
    // A drag onto another view records it as the source but starts no timer.
    if (!source || suppressed_ || event.type != T::mouseMoved) {
        return;
    }
    // Cancelling the handle cannot take back a show that is already posted, so show checks the
    // state again itself.
    pending_ = core::defaultClock().callAfter(
        delay(), [] { core::MainExecutor::shared().post([] { ToolTips::shared().show(); }); });
}

// The tracked window is a raw pointer, so this has to run before the window is destroyed.
void ToolTips::windowClosing(Window& window) {
    if (&window == window_) {
        hide();
        window_ = nullptr;
        source_ = nullptr;
        suppressed_ = nullptr;
    }
}

void ToolTips::show() {
    pending_ = {};
    if (!window_ || !source_ || sourceAlive_.expired() || text_.empty() || tip_ || !window_->isVisible()) {
        return;
    }
    Font font = Font::system(11);
    auto textSize = Label::measure(text_, font, maximumWidth);
    // Rounded up so the label is never smaller than the measured text: 120.3 by 13.2 gives a
    // window of 129 by 22 and a label of 121 by 14.
    graphics::Size size{std::ceil(textSize.width) + 2 * padding, std::ceil(textSize.height) + 2 * padding};
    auto origin = window_->frame().origin;
    graphics::Point at{origin.x + location_.x, origin.y + location_.y + belowPointer};
    // Kept on the pointer's screen.
    if (auto screen = window_->screen()) {
        auto visible = screen->visibleFrame();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the tip is wider than the screen. On a screen from 0 to 1440, a tip 129
        // wide asked for at 1400 moves to 1311.
        at.x = std::clamp(at.x, visible.origin.x, std::max(visible.origin.x, visible.maxX() - size.width));
        // With the visible area ending at 900, a pointer at 890 and a tip 22 high, the bottom
        // would be 932, so the tip goes to 864.
        if (at.y + size.height > visible.maxY()) {
            at.y = origin.y + location_.y - size.height - 4; // above the pointer instead
        }
    }
    auto tip = Window::make(graphics::Rect(at, size), StyleMask::borderless);
    tip->setLevel(WindowLevel::popUpMenu);
    tip->setIgnoresMouseEvents(true);
    tip->setHasShadow(true);
    tip->setBackgroundColor(systemColor(SystemColor::windowBackground, false));
    auto box = std::make_shared<View>(graphics::Rect({0, 0}, size));
    box->layer()->setBackgroundColor(systemColor(SystemColor::windowBackground, false));
    box->layer()->setBorderWidth(0.5);
    box->layer()->setBorderColor(systemColor(SystemColor::separator, false));
    auto label = std::make_shared<Label>(text_);
    label->setFont(font);
    label->setTextColor(systemColor(SystemColor::label, false));
    label->setMaximumNumberOfLines(0);
    // The same width the text was measured with, so the wrapping agrees with the window's size.
    label->preferredMaxLayoutWidth = maximumWidth;
    label->setFrame(graphics::Rect(padding, padding, size.width - 2 * padding, size.height - 2 * padding));
    box->addSubview(label);
    tip->setContentView(box);
    tip->orderFront();
    tip_ = std::move(tip);
}

} // namespace platform::ui
