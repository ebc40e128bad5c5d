#include "Marivolt/LibraryScreen/State/LibraryQuickLookState.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/Window.hpp"

#include <limits>

namespace marivolt {

namespace {
using platform::core::MainExecutor;
namespace ui = platform::ui;
// The device-independent modifier bits (Caps Lock, Shift, Control, Option, Command, Numeric Pad,
// Help, Function).
constexpr std::uint64_t kDeviceIndependentModifiers = 0xFFFF0000u;
} // namespace

std::shared_ptr<LibraryQuickLookState> LibraryQuickLookState::make() {
    return std::shared_ptr<LibraryQuickLookState>(new LibraryQuickLookState());
}

LibraryQuickLookState::~LibraryQuickLookState() {
    stopMonitoring();
}

void LibraryQuickLookState::startMonitoring() {
    if (monitor_ || !ui::Application::exists())
        return;
    std::weak_ptr<LibraryQuickLookState> weak = weak_from_this();
    monitor_ = ui::Application::shared().addLocalMonitorForEvents(
        ui::Application::eventMask(ui::Event::Type::keyDown),
        [weak](const ui::Event& event) -> std::optional<ui::Event> {
            auto self = weak.lock();
            if (!self)
                return event;
            return self->handleKeyDown(event);
        });
}

void LibraryQuickLookState::stopMonitoring() {
    if (!monitor_)
        return;
    if (ui::Application::exists())
        ui::Application::shared().removeMonitor(*monitor_);
    monitor_.reset();
}

bool LibraryQuickLookState::textOrControlHasFocus() {
    ui::Window* window = ui::Window::currentEventWindow();
    if (!window && ui::Application::exists())
        window = ui::Application::shared().keyWindow();
    if (!window)
        return false;
    // Text fields and the other controls are hosted widgets, which take the focus themselves.
    return ui::hostedWidgetHasKeyboardFocus(*window);
}

std::optional<ui::Event> LibraryQuickLookState::handleKeyDown(const ui::Event& event) {
    std::weak_ptr<LibraryQuickLookState> weak = weak_from_this();
    switch (event.keyCode) {
    case ui::KeyCode::escape:
        if (!item_.get())
            return event;
        MainExecutor::shared().post([weak] {
            if (auto self = weak.lock())
                self->item_ = std::nullopt;
        });
        return std::nullopt;
    case ui::KeyCode::space:
        if (event.modifierFlags & kDeviceIndependentModifiers)
            return event;
        if (inspectorOwnsKeys || textOrControlHasFocus())
            return event;
        MainExecutor::shared().post([weak] {
            auto self = weak.lock();
            if (!self)
                return;
            if (self->item_.get())
                self->item_ = std::nullopt;
            else if (self->selectedItem)
                self->item_ = self->selectedItem;
        });
        return std::nullopt;
    case ui::KeyCode::leftArrow:
    case ui::KeyCode::rightArrow:
    case ui::KeyCode::downArrow:
    case ui::KeyCode::upArrow: {
        if (inspectorOwnsKeys || textOrControlHasFocus() || !onNavigate)
            return event;
        std::int64_t step = event.keyCode == ui::KeyCode::leftArrow    ? -1
                            : event.keyCode == ui::KeyCode::rightArrow ? 1
                            : event.keyCode == ui::KeyCode::downArrow
                                ? std::numeric_limits<std::int64_t>::max()
                                : std::numeric_limits<std::int64_t>::min();
        const bool extending = (event.modifierFlags & ui::ModifierFlags::shift) != 0;
        MainExecutor::shared().post([weak, step, extending] {
            auto self = weak.lock();
            if (self && self->onNavigate)
                self->onNavigate(step, extending);
        });
        return std::nullopt;
    }
    default:
        return event;
    }
}

} // namespace marivolt
