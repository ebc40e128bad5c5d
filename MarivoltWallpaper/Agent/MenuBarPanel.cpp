#include "MarivoltWallpaper/Agent/MenuBarPanel.hpp"

#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt::wallpaper {

using platform::graphics::Rect;

MenuBarPanelController::MenuBarPanelController(ModelFactory factory, platform::core::Clock& clock)
    : factory_(std::move(factory)), clock_(clock) {}

MenuBarPanelController::~MenuBarPanelController() {
    if (panel_) {
        panel_->onClose = nullptr;
        panel_->orderOut();
    }
}

double MenuBarPanelController::now() const {
    return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

void MenuBarPanelController::show(Rect buttonFrame) {
    if (panel_)
        return;
    std::shared_ptr<platform::ui::Screen> screen;
    for (const auto& candidate : platform::ui::Screen::screens()) {
        if (!buttonFrame.isEmpty() &&
            candidate->frame().contains(platform::graphics::Point{buttonFrame.midX(), buttonFrame.midY()})) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = platform::ui::Screen::main();
    std::optional<platform::foundation::UUID> display;
    Rect area = screen ? screen->visibleFrame() : Rect{0, 0, panelWidth, panelHeight};
    if (screen)
        display = screen->uuid();
    double x = buttonFrame.isEmpty() ? area.maxX() - panelWidth : buttonFrame.midX() - panelWidth / 2;
    double y = buttonFrame.isEmpty() ? area.minY() : buttonFrame.maxY();
    x = std::max(area.minX(), std::min(x, area.maxX() - panelWidth));
    model_ = factory_ ? factory_(display) : nullptr;
    panel_ = platform::ui::Window::make(Rect{x, y, panelWidth, panelHeight},
                                        platform::ui::StyleMask::utilityWindow |
                                            platform::ui::StyleMask::nonactivatingPanel);
    panel_->setLevel(platform::ui::WindowLevel::popUpMenu);
    panel_->setHasShadow(true);
    panel_->isReleasedWhenClosed = false;
    panel_->onClose = [this] {
        if (panel_) {
            panel_->onClose = nullptr;
            panel_.reset();
            model_.reset();
            closedAt_ = now();
        }
    };
    panel_->orderFront();
}

void MenuBarPanelController::close() {
    if (!panel_)
        return;
    auto panel = std::move(panel_);
    panel->onClose = nullptr;
    panel->orderOut();
    model_.reset();
    closedAt_ = now();
}

} // namespace marivolt::wallpaper
