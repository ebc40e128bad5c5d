#include "Platform/ui/Titlebar.hpp"

#include "Platform/system/Appearance.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Label.hpp"
#include "Platform/ui/Layer.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/VisualEffectView.hpp"

#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace platform::ui {

namespace {

constexpr double buttonDiameter = 12;
constexpr double buttonLeading = 8;
constexpr double buttonSpacing = 8;
// The buttons (by WindowButton) from the right edge leftwards when they sit at the trailing edge.
constexpr std::size_t trailingOrder[] = {0, 2, 1};

graphics::Color buttonColor(WindowButton which) {
    switch (which) {
    case WindowButton::close:
        return graphics::Color::sRGB(1.0, 0.373, 0.341);
    case WindowButton::miniaturize:
        return graphics::Color::sRGB(0.996, 0.737, 0.180);
    case WindowButton::zoom:
        return graphics::Color::sRGB(0.157, 0.784, 0.251);
    }
    return {};
}

// The names assistive technology reads for the buttons.
std::string buttonName(WindowButton which) {
    switch (which) {
    case WindowButton::close:
        return "Close";
    case WindowButton::miniaturize:
        return "Minimize";
    case WindowButton::zoom:
        return "Zoom";
    }
    return {};
}

std::string buttonIdentifier(WindowButton which) {
    switch (which) {
    case WindowButton::close:
        return "window-close";
    case WindowButton::miniaturize:
        return "window-minimize";
    case WindowButton::zoom:
        return "window-zoom";
    }
    return {};
}

// The title and the hairline: black on the light material, white on the dark one.
graphics::Color titleColor(bool dark) {
    return dark ? graphics::Color::sRGB(1, 1, 1, 0.85) : graphics::Color::sRGB(0, 0, 0, 0.85);
}

graphics::Color hairlineColor(bool dark) {
    return dark ? graphics::Color::sRGB(1, 1, 1, 0.12) : graphics::Color::sRGB(0, 0, 0, 0.1);
}

graphics::Color darker(graphics::Color c, double by) {
    return graphics::Color::sRGB(c.red * by, c.green * by, c.blue * by, c.alpha);
}

/// One round window button: it acts when the press that began on it ends on it.
class WindowButtonView final : public View {
public:
    WindowButtonView(WindowButton which, std::function<void()> action)
        : which_(which), action_(std::move(action)) {
        layer()->setCornerRadius(buttonDiameter / 2);
        layer()->setBorderWidth(0.5);
        setEnabled(true);
    }
    ~WindowButtonView() override { setAccessibilityElement(*this, std::nullopt); }
    void setEnabled(bool enabled) {
        enabled_ = enabled;
        paint();
        expose();
    }
    /// What a click on the button does, for assistive technology's press.
    void press() {
        if (enabled_ && action_) {
            auto keep = shared_from_this(); // closing may take the window's tree away
            action_();
        }
    }
    void setDark(bool dark) {
        dark_ = dark;
        paint();
    }
    void mouseDown(const Event&) override {
        pressed_ = enabled_;
        paint();
    }
    void mouseDragged(const Event& event) override {
        if (enabled_) {
            pressed_ = inside(event);
            paint();
        }
    }
    void mouseUp(const Event& event) override {
        const bool act = enabled_ && inside(event);
        pressed_ = false;
        paint();
        if (act && action_) {
            auto keep = shared_from_this(); // closing may take the window's tree away
            action_();
        }
    }

private:
    /// A button as the other controls are exposed: its role, its name, and its press while it
    /// is enabled (a disabled one says so in its hint and does nothing).
    void expose() {
        AccessibilityElement element;
        element.traits = accessibility::button;
        element.label = buttonName(which_);
        element.identifier = buttonIdentifier(which_);
        if (!enabled_) {
            element.hint = "Dimmed";
        } else {
            element.activate = [this] { press(); };
        }
        setAccessibilityElement(*this, element);
    }
    bool inside(const Event& event) const {
        return bounds().contains(convertPoint(event.locationInWindow, nullptr));
    }
    void paint() {
        // The buttons keep their colours in both appearances; only the grey of a disabled one
        // darkens on the dark material.
        const double grey = dark_ ? 0.36 : 0.80;
        auto c = enabled_ ? buttonColor(which_) : graphics::Color::sRGB(grey, grey, grey);
        if (pressed_) {
            c = darker(c, 0.8);
        }
        layer()->setBackgroundColor(c);
        layer()->setBorderColor(darker(c, 0.85));
    }
    WindowButton which_;
    std::function<void()> action_;
    bool enabled_ = true;
    bool pressed_ = false;
    bool dark_ = false;
};

} // namespace

/// The title bar: it takes the presses nothing above it took, to move and zoom the window.
class WindowFrameView::Container final : public View {
public:
    explicit Container(WindowFrameView& frame) : frame_(frame) {}
    void mouseDown(const Event& event) override { frame_.titlebarPressed(event); }
    void mouseDragged(const Event& event) override { frame_.titlebarDragged(event); }
    void mouseUp(const Event&) override { frame_.titlebarReleased(); }

private:
    WindowFrameView& frame_;
};

// The title bar's toolbar area. Whoever places toolbar content lays it out in the bar's whole
// width (window coordinates); the area cuts it out where the menu titles sit, so a row too wide
// for the room beside them is never drawn under the titles, and a press there is the title
// bar's, not the hidden content's. Content may still reach under the window buttons (a toolbar's
// material from the window's edge): the buttons are drawn above it.
class WindowFrameView::ToolbarArea final : public View {
public:
    graphics::Rect excluded() const { return excluded_; }
    void setExcluded(graphics::Rect excluded) {
        if (excluded == excluded_) {
            return;
        }
        excluded_ = excluded;
        if (excluded.size.width <= 0) {
            layer()->setClipPath(std::nullopt);
            return;
        }
        Path clip;
        clip.fillRule = Path::FillRule::evenOdd;
        clip.addRect(graphics::Rect{-1e5, -1e5, 2e5, 2e5});
        clip.addRect(excluded);
        layer()->setClipPath(clip);
    }
    View* hitTest(graphics::Point pointInSuperview) override {
        if (isHidden() || !frame().contains(pointInSuperview)) {
            return nullptr;
        }
        const graphics::Point local{pointInSuperview.x - frame().origin.x, pointInSuperview.y - frame().origin.y};
        if (excluded_.size.width > 0 && excluded_.contains(local)) {
            return this; // an empty part of the title bar
        }
        return View::hitTest(pointInSuperview);
    }

private:
    graphics::Rect excluded_;
};

WindowFrameView::WindowFrameView(WindowFrameHost& window) : window_(window) {
    container_ = std::make_shared<Container>(*this);
    background_ = std::make_shared<VisualEffectView>();
    background_->setMaterial(VisualEffectView::Material::titlebar);
    background_->setBlendingMode(VisualEffectView::BlendingMode::withinWindow);
    background_->setState(VisualEffectView::State::active);
    hairline_ = std::make_shared<View>();
    title_ = std::make_shared<Label>();
    title_->setFont(Font::system(13, Font::Weight::semibold));
    title_->setAlignment(TextAlignment::center);
    title_->setMaximumNumberOfLines(1);
    subtitle_ = std::make_shared<Label>();
    subtitle_->setFont(Font::system(11));
    subtitle_->setAlignment(TextAlignment::left);
    subtitle_->setMaximumNumberOfLines(1);
    subtitle_->setHidden(true);
    titlebarView_ = std::make_shared<ToolbarArea>();
    container_->addSubview(background_);
    container_->addSubview(hairline_);
    container_->addSubview(title_);
    container_->addSubview(subtitle_);
    container_->addSubview(titlebarView_);
    const WindowButton order[] = {WindowButton::close, WindowButton::miniaturize, WindowButton::zoom};
    for (int i = 0; i < 3; ++i) {
        std::function<void()> action;
        switch (order[i]) {
        case WindowButton::close:
            action = [this] { window_.close(); };
            break;
        case WindowButton::miniaturize:
            action = [this] { window_.miniaturize(); };
            break;
        case WindowButton::zoom:
            action = [this] { window_.zoom(); };
            break;
        }
        buttons_[std::size_t(i)] = std::make_shared<WindowButtonView>(order[i], std::move(action));
        container_->addSubview(buttons_[std::size_t(i)]);
    }
    addSubview(container_);
    TrackingArea area;
    area.options = TrackingArea::mouseMoved | TrackingArea::inVisibleRect;
    addTrackingArea(area);
    // The system's appearance now and at every change while the window is open. Changes arrive
    // on the main thread, and the subscription ends with this view.
    auto source = system::AppearanceSource::shared();
    paintAppearance(source->current().dark);
    buttonsTrailing_ = source->current().windowButtonsTrailing;
    appearanceChanges_ = source->changes().sink([this](const system::AppearanceSettings& settings) {
        setDark(settings.dark);
        setButtonsTrailing(settings.windowButtonsTrailing);
    });
}

void WindowFrameView::setDark(bool dark) {
    if (dark != dark_) {
        paintAppearance(dark);
    }
}

void WindowFrameView::paintAppearance(bool dark) {
    dark_ = dark;
    background_->setDark(dark);
    hairline_->layer()->setBackgroundColor(hairlineColor(dark));
    title_->setTextColor(titleColor(dark));
    subtitle_->setTextColor(dark ? graphics::Color::sRGB(1, 1, 1, 0.5) : graphics::Color::sRGB(0, 0, 0, 0.5));
    if (menuBar_) {
        menuBar_->setDark(dark);
    }
    for (const auto& button : buttons_) {
        static_cast<WindowButtonView&>(*button).setDark(dark);
    }
}

void WindowFrameView::setContent(const std::shared_ptr<View>& content) {
    if (content_ == content) {
        return;
    }
    if (content_ && content_->superview() == this) {
        content_->removeFromSuperview();
    }
    content_ = content;
    if (content_) {
        content_->removeFromSuperview();
        addSubviewPositioned(content_, false, nullptr);
        content_->setFrame(bounds());
    }
}

void WindowFrameView::apply(const TitlebarLook& look) {
    look_ = look;
    background_->setHidden(look.transparent);
    hairline_->setHidden(look.transparent || !look.separator);
    if (menuBar_) {
        menuBar_->setLegibilityPlate(look.transparent);
    }
    title_->setStringValue(look.title);
    title_->setHidden(!look.showsTitle || look.title.empty());
    subtitle_->setStringValue(look.subtitle);
    subtitle_->setHidden(!look.showsTitle || look.subtitle.empty());
    static_cast<WindowButtonView&>(*buttons_[0]).setEnabled(look.closable);
    static_cast<WindowButtonView&>(*buttons_[1]).setEnabled(look.miniaturizable);
    static_cast<WindowButtonView&>(*buttons_[2]).setEnabled(look.resizable);
    setNeedsLayout();
    layoutSubtreeIfNeeded();
}

graphics::Rect WindowFrameView::buttonsFrame() const {
    graphics::Rect frame = buttons_[0]->frame();
    for (const auto& button : buttons_) {
        frame = frame.unionWith(button->frame());
    }
    if (menuBar_ && !menuBar_->isHidden() && menuBar_->frame().size.width > 0) {
        frame = frame.unionWith(menuBar_->frame());
    }
    // A title with a subtitle sits beside them, and toolbar content keeps clear of it too.
    if (!look_.subtitle.empty() && !subtitle_->isHidden() && subtitle_->frame().size.width > 0) {
        frame = frame.unionWith(subtitle_->frame()).unionWith(title_->frame());
    }
    return frame;
}

void WindowFrameView::setMainMenu(std::shared_ptr<Menu> menu) {
    if (!menu) {
        if (menuBar_) {
            menuBar_->removeFromSuperview();
            menuBar_.reset();
        }
    } else {
        if (!menuBar_) {
            menuBar_ = std::make_shared<MenuBarView>();
            // Above the toolbar area, so the titles take their presses; below the buttons.
            container_->addSubviewPositioned(menuBar_, false, buttons_[0].get());
        }
        menuBar_->setMenu(std::move(menu));
        menuBar_->setDark(dark_);
        menuBar_->setLegibilityPlate(look_.transparent);
    }
    setNeedsLayout();
    layoutSubtreeIfNeeded();
}

void WindowFrameView::setButtonsTrailing(bool trailing) {
    if (trailing != buttonsTrailing_) {
        buttonsTrailing_ = trailing;
        setNeedsLayout();
        layoutSubtreeIfNeeded();
    }
}

View* WindowFrameView::button(WindowButton which) const {
    return buttons_[std::size_t(which)].get();
}

void WindowFrameView::layout() {
    const auto b = bounds();
    const double h = look_.height;
    if (content_) {
        content_->setFrame({0, 0, b.size.width, b.size.height});
    }
    container_->setFrame({0, 0, b.size.width, h});
    background_->setFrame({0, 0, b.size.width, h});
    hairline_->setFrame({0, h - 1, b.size.width, 1});
    titlebarView_->setFrame({0, 0, b.size.width, h});
    const double y = std::round((h - buttonDiameter) / 2);
    const double step = buttonDiameter + buttonSpacing;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Leading: close, minimize, zoom from the left edge. Trailing, as the window manager's
        // own trailing layout: minimize, zoom, close, the close button nearest the right edge.
        const double x = buttonsTrailing_ ? b.size.width - buttonLeading - buttonDiameter - double(i) * step
                                          : buttonLeading + double(i) * step;
        const std::size_t which = buttonsTrailing_ ? trailingOrder[i] : i;
        buttons_[which]->setFrame({x, y, buttonDiameter, buttonDiameter});
    }
    double inset = buttonLeading + 3 * buttonDiameter + 2 * buttonSpacing + 12;
    if (menuBar_) {
        // Beside the buttons, on their inner side.
        const double width = menuBar_->fittingWidth();
        const double gap = 8;
        const double x = buttonsTrailing_ ? b.size.width - buttonLeading - 3 * buttonDiameter -
                                                2 * buttonSpacing - gap - width
                                          : buttonLeading + 3 * buttonDiameter + 2 * buttonSpacing + gap;
        menuBar_->setFrame({std::max(0.0, x), 0, width, h});
        inset += gap + width;
    }
    // The title keeps clear of the buttons (and the menu bar) on both sides, so it stays centred
    // in the window.
    if (look_.subtitle.empty()) {
        title_->setAlignment(TextAlignment::center);
        title_->setFrame({inset, 0, std::max(0.0, b.size.width - 2 * inset), h});
    } else {
        layoutTitleWithSubtitle(inset, h);
    }
    titlebarView_->setExcluded(menuBar_ && !menuBar_->isHidden() ? menuTitlesExclusion(menuBar_->frame(), h)
                                                                  : graphics::Rect{});
    if (const auto frame = buttonsFrame(); frame != reportedButtonsFrame_) {
        reportedButtonsFrame_ = frame;
        window_.windowButtonsMoved();
    }
}

graphics::Rect WindowFrameView::menuTitlesExclusion(graphics::Rect menuBar, double height) {
    if (menuBar.size.width <= 0) {
        return {};
    }
    return {menuBar.origin.x - toolbarClearance, 0, menuBar.size.width + 2 * toolbarClearance, height};
}

View* WindowFrameView::titlebarView() const {
    return titlebarView_.get();
}

graphics::Rect WindowFrameView::toolbarExclusion() const {
    return titlebarView_->excluded();
}

void WindowFrameView::layoutTitleWithSubtitle(double inset, double h) {
    // With a subtitle the two lines sit at the leading edge after the buttons (and the menu
    // bar), as wide as the longer of them up to 220 points, the title above the middle and the
    // subtitle below it.
    const double width =
        std::min(220.0, std::ceil(std::max(title_->intrinsicContentSize().width, subtitle_->intrinsicContentSize().width)));
    const double lines = 16 + 14;
    const double top = std::round((h - lines) / 2);
    title_->setAlignment(TextAlignment::left);
    title_->setFrame({inset, top, width, 16});
    subtitle_->setFrame({inset, top + 16, width, 14});
}

std::uint32_t WindowFrameView::edgesAt(graphics::Point p) const {
    if (!look_.resizable || window_.isZoomed()) {
        return 0;
    }
    const auto b = bounds();
    std::uint32_t edges = 0;
    if (p.x < resizeMargin) {
        edges |= left;
    } else if (p.x >= b.size.width - resizeMargin) {
        edges |= right;
    }
    if (p.y < resizeMargin) {
        edges |= top;
    } else if (p.y >= b.size.height - resizeMargin) {
        edges |= bottom;
    }
    return edges;
}

View* WindowFrameView::hitTest(graphics::Point p) {
    if (isHidden() || !frame().contains(p)) {
        return nullptr;
    }
    if (edgesAt(p) != 0) {
        return this;
    }
    return View::hitTest(p);
}

void WindowFrameView::mouseDown(const Event& event) {
    resizeEdges_ = edgesAt(event.locationInWindow);
    if (resizeEdges_ == 0) {
        View::mouseDown(event);
        return;
    }
    resizeTried_ = false;
    resizeBySystem_ = false;
    pressFrame_ = window_.frame();
    pressScreen_ = {pressFrame_.origin.x + event.locationInWindow.x,
                    pressFrame_.origin.y + event.locationInWindow.y};
}

void WindowFrameView::mouseDragged(const Event& event) {
    if (resizeEdges_ == 0) {
        View::mouseDragged(event);
        return;
    }
    if (!resizeTried_) {
        resizeTried_ = true;
        resizeBySystem_ = window_.startSystemResize(resizeEdges_);
    }
    if (resizeBySystem_) {
        return;
    }
    // No window manager took it: follow the pointer, keeping the opposite edges in place.
    const auto now = window_.frame();
    const double dx = now.origin.x + event.locationInWindow.x - pressScreen_.x;
    const double dy = now.origin.y + event.locationInWindow.y - pressScreen_.y;
    const auto minimum = window_.minimumSize();
    const double minW = std::max(1.0, minimum.width);
    const double minH = std::max(1.0, minimum.height);
    auto f = pressFrame_;
    if (resizeEdges_ & right) {
        f.size.width = std::max(minW, pressFrame_.size.width + dx);
    }
    if (resizeEdges_ & bottom) {
        f.size.height = std::max(minH, pressFrame_.size.height + dy);
    }
    if (resizeEdges_ & left) {
        f.size.width = std::max(minW, pressFrame_.size.width - dx);
        f.origin.x = pressFrame_.maxX() - f.size.width;
    }
    if (resizeEdges_ & top) {
        f.size.height = std::max(minH, pressFrame_.size.height - dy);
        f.origin.y = pressFrame_.maxY() - f.size.height;
    }
    window_.setFrameByUser(f);
}

void WindowFrameView::mouseUp(const Event& event) {
    if (resizeEdges_ == 0) {
        View::mouseUp(event);
        return;
    }
    resizeEdges_ = 0;
}

void WindowFrameView::mouseMoved(const Event& event) {
    // The resize cursors along the edges; nothing else here has a use for the pointer's moves.
    auto edges = edgesAt(event.locationInWindow);
    auto* surface = window_.surface();
    if (edges == 0) {
        if (cursorSet_) {
            surface->unsetCursor();
            cursorSet_ = false;
        }
        return;
    }
    Qt::CursorShape shape = Qt::SizeAllCursor;
    if (edges == left || edges == right) {
        shape = Qt::SizeHorCursor;
    } else if (edges == top || edges == bottom) {
        shape = Qt::SizeVerCursor;
    } else if (edges == (left | top) || edges == (right | bottom)) {
        shape = Qt::SizeFDiagCursor;
    } else {
        shape = Qt::SizeBDiagCursor;
    }
    surface->setCursor(QCursor(shape));
    cursorSet_ = true;
}

void WindowFrameView::titlebarPressed(const Event& event) {
    // A press a control in the toolbar took stays that control's: its release goes back to it.
    if (!window_.pressMayMoveWindow()) {
        movePressed_ = false;
        return;
    }
    if (event.clickCount >= 2) {
        movePressed_ = false;
        if (look_.resizable) {
            window_.zoom();
        }
        return;
    }
    movePressed_ = true;
    moveTried_ = false;
    // A press that reached the bar from toolbar content above it: the drags that follow come here.
    window_.holdMouse(container_);
    moveBySystem_ = false;
    pressFrame_ = window_.frame();
    pressScreen_ = {pressFrame_.origin.x + event.locationInWindow.x,
                    pressFrame_.origin.y + event.locationInWindow.y};
}

void WindowFrameView::titlebarDragged(const Event& event) {
    if (!movePressed_) {
        return;
    }
    if (!moveTried_) {
        moveTried_ = true;
        moveBySystem_ = window_.startSystemMove();
    }
    if (moveBySystem_) {
        return;
    }
    const auto now = window_.frame();
    const double dx = now.origin.x + event.locationInWindow.x - pressScreen_.x;
    const double dy = now.origin.y + event.locationInWindow.y - pressScreen_.y;
    auto f = now;
    f.origin = {pressFrame_.origin.x + dx, pressFrame_.origin.y + dy};
    window_.moveTo(f);
}

void WindowFrameView::titlebarReleased() {
    movePressed_ = false;
}

} // namespace platform::ui
