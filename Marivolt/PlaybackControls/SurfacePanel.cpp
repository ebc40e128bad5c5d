/*
 * Builds one reusable floating panel on the first show, sizes it to its card, places it above an
 * anchor view and fades it in and out. A show takes ownership by setting owner_; update and hide
 * compare their caller with it and do nothing on a mismatch. Hiding clears owner_ at once but
 * takes the window off screen only when the fade ends, so an owner found at that point means that
 * a show came in between. Steps that change the card or its visibility for an owner are reported
 * to the observer.
 */
#include "Marivolt/PlaybackControls/SurfacePanel.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Animation.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <algorithm>

namespace marivolt {

namespace ui = platform::ui;
namespace graphics = platform::graphics;
using platform::declarative::AnyView;
using platform::declarative::HostingView;

SurfacePanel::HoverView::HoverView() {
    // In the visible rectangle, the area's own rectangle (zero here) is never read.
    addTrackingArea(ui::TrackingArea{graphics::Rect(0, 0, 0, 0), ui::TrackingArea::mouseEnteredAndExited |
                                                                     ui::TrackingArea::inVisibleRect});
}

void SurfacePanel::HoverView::mouseEntered(const ui::Event&) {
    onHover(true);
}

void SurfacePanel::HoverView::mouseExited(const ui::Event&) {
    onHover(false);
}

SurfacePanel& SurfacePanel::shared() {
    static SurfacePanel* panel = new SurfacePanel(); // lives as long as the process
    return *panel;
}

// The card has no field of its own: it is found as the first subview of hover_, so nothing else
// may be inserted before it.
std::shared_ptr<HostingView> SurfacePanel::hosting() const {
    if (!hover_ || hover_->subviews().empty())
        return nullptr;
    return std::dynamic_pointer_cast<HostingView>(hover_->subviews().front());
}

// Runs only while window_ is null, so the two observers are registered once. The zero frame is a
// placeholder until show has measured the card.
void SurfacePanel::makeWindow() {
    window_ = ui::Panel::make(graphics::Rect(0, 0, 0, 0), panelStyle);
    window_->setBecomesKey(false);
    window_->setOpaque(false);
    window_->setBackgroundColor(graphics::Color::clear());
    window_->setHasShadow(true);
    window_->setLevel(ui::WindowLevel::popUpMenu);
    window_->setCollectionBehavior(panelCollectionBehavior);
    window_->isReleasedWhenClosed = false;
    // Hidden while another application is active, back when this one is again.
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    // The callbacks capture this without owning it, which works because shared() never deletes the
    // panel.
    resignObserver_ = center.addObserver(ui::Application::willResignActiveNotification, std::nullopt, nullptr,
                                         [this](const auto&) {
                                             if (window_ && window_->isVisible()) {
                                                 // Set only for a visible window, so activation does
                                                 // not bring up a panel that was already hidden.
                                                 // owner_ stays set for the return.
                                                 hiddenForDeactivation_ = true;
                                                 window_->orderOut();
                                             }
                                         });
    activeObserver_ = center.addObserver(ui::Application::didBecomeActiveNotification, std::nullopt, nullptr,
                                         [this](const auto&) {
                                             // A hide that arrived while the application was
                                             // inactive has cleared owner_, and then the panel
                                             // stays off screen.
                                             if (hiddenForDeactivation_ && window_ && owner_)
                                                 window_->orderFront();
                                             hiddenForDeactivation_ = false;
                                         });
}

// Needs hover_ and a hosting view, as neither is checked here: show creates both first, and update
// returns early without a host.
void SurfacePanel::setContentSize(graphics::Size size) {
    auto host = hosting();
    host->setFrame(graphics::Rect(graphics::Point{0, 0}, size));
    hover_->setFrame(graphics::Rect(graphics::Point{0, 0}, size));
}

void SurfacePanel::show(const SurfaceID& owner, ui::View& anchor, std::function<void(bool)> onHover,
                        const Content& content) {
    ui::Window* parentWindow = anchor.window();
    // Leaves before any state changes, so a failed show keeps the previous owner and card.
    if (!parentWindow)
        return;
    auto parent = parentWindow->shared_from_this();
    if (!window_)
        makeWindow();
    // The former owner is not told; its later update or hide simply fails the comparison.
    owner_ = owner;
    if (!hover_)
        hover_ = std::make_shared<HoverView>();
    hover_->onHover = std::move(onHover);
    if (auto host = hosting()) {
        host->setRootView(AnyView(content()));
    } else {
        hover_->addSubview(std::make_shared<HostingView>(AnyView(content())));
    }
    auto host = hosting();
    // The host is brought up to date before it is measured, because the window takes its size from
    // this result.
    host->updateNow();
    const auto size = host->fittingSize();
    setContentSize(size);
    if (window_->contentView() != hover_)
        window_->setContentView(hover_);

    // Frames are in the screens' space, y growing downwards: the panel's bottom edge sits 10
    // points above the anchor's top edge.
    const auto inWindow = anchor.convertRectToWindow(anchor.bounds());
    const auto origin = parent->frame().origin;
    const graphics::Rect onScreen(origin.x + inWindow.origin.x, origin.y + inWindow.origin.y,
                                  inWindow.size.width, inWindow.size.height);
    // With an anchor centred at x 32 and a card 300 wide, x starts at -118; a visible frame
    // beginning at 0 moves it to 8. If that frame ends at 1440, x is at most 1132. The right limit
    // is applied last, so it wins when both cannot hold.
    double x = onScreen.midX() - size.width / 2;
    const double y = onScreen.minY() - gapAboveAnchor - size.height;
    if (const auto screen = parent->screen()) {
        const auto visible = screen->visibleFrame();
        x = std::max(x, visible.minX() + screenMargin);
        x = std::min(x, visible.maxX() - size.width - screenMargin);
    }
    window_->setFrame(graphics::Rect(x, y, size.width, size.height), true);
    const auto children = parent->childWindows();
    // A repeated show from the same window finds the panel already attached.
    if (std::find(children.begin(), children.end(), window_) == children.end())
        parent->addChildWindow(window_);
    // Made transparent before it is ordered front, so the card does not flash at full strength
    // ahead of the fade.
    window_->setAlphaValue(0);
    window_->orderFront();
    ui::AnimationContext::runAnimationGroup({.duration = fadeInDuration},
                                            [this] { window_->setAlphaValue(1); });
    notify(Transition::shown);
}

void SurfacePanel::update(const SurfaceID& owner, const Content& content) {
    if (!owner_ || !(*owner_ == owner))
        return;
    auto host = hosting();
    if (!window_ || !host)
        return;
    host->setRootView(AnyView(content()));
    host->updateNow();
    const auto size = host->fittingSize();
    // An unchanged size needs no new frames, but the observer still hears of the new card.
    if (size == host->frame().size) {
        notify(Transition::updated);
        return;
    }
    setContentSize(size);
    // The bottom-left corner stays where it is: with y growing downwards that is the bottom edge.
    const auto frame = window_->frame();
    // For example, a panel at y 530 and 260 high has its bottom at 790; a card 300 high moves y to
    // 490 and leaves the bottom at 790.
    window_->setFrame(graphics::Rect(frame.minX(), frame.maxY() - size.height, size.width, size.height),
                      true);
    notify(Transition::updated);
}

void SurfacePanel::hide(const SurfaceID& owner) {
    if (!owner_ || !(*owner_ == owner) || !window_)
        return;
    // Copied before the reset, since notify would pass the owner that is now empty.
    const auto leaving = owner_;
    owner_.reset();
    if (observer_)
        observer_(Transition::fadingOut, leaving);
    std::weak_ptr<ui::Panel> weakWindow = window_;
    ui::AnimationContext::runAnimationGroup(
        {.duration = fadeOutDuration}, [this] { window_->setAlphaValue(0); },
        [this, weakWindow] {
            auto window = weakWindow.lock();
            // Any owner counts here, not just the one that was hidden, because all chips share
            // this window.
            if (window && owner_) {
                notify(Transition::keptDuringFade); // shown again during the fade
                return;
            }
            if (!window)
                return;
            // Detaching lets the next show attach the panel to whichever window its anchor is in.
            if (auto parent = window->parentWindow())
                parent->removeChildWindow(*window);
            window->orderOut();
            notify(Transition::orderedOut);
        });
}

std::shared_ptr<ui::View>
SurfaceAnchor::makeView(platform::declarative::RepresentableContext<std::monostate>&) const {
    // The box gets only a weak reference, so once the view is gone the chip finds no anchor and
    // cannot show the panel.
    auto shown = std::make_shared<ui::View>();
    view->view = shown;
    return shown;
}

void SurfaceAnchor::updateView(ui::View& shown,
                               platform::declarative::RepresentableContext<std::monostate>&) const {
    // Stored again on each update, as the new value may carry a different box from the one
    // makeView filled.
    view->view = shown.shared_from_this();
}

} // namespace marivolt
