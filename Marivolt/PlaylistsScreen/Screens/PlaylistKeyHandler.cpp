#include "Marivolt/PlaylistsScreen/Screens/PlaylistKeyHandler.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/HostedWidgetFocus.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace ui = platform::ui;

std::shared_ptr<PlaylistKeyHandler> PlaylistKeyHandler::make() {
    return std::shared_ptr<PlaylistKeyHandler>(new PlaylistKeyHandler());
}

void PlaylistKeyHandler::startMonitoring() {
    if (monitor_ || !ui::Application::exists())
        return;
    std::weak_ptr<PlaylistKeyHandler> weak = weak_from_this();
    monitor_ = ui::Application::shared().addLocalMonitorForEvents(
        ui::Application::eventMask(ui::Event::Type::keyDown),
        [weak](const ui::Event& event) -> std::optional<ui::Event> {
            auto self = weak.lock();
            if (!self)
                return event;
            return self->handleKeyDown(event);
        });
}

void PlaylistKeyHandler::stopMonitoring() {
    if (!monitor_)
        return;
    if (ui::Application::exists())
        ui::Application::shared().removeMonitor(*monitor_);
    monitor_.reset();
}

std::optional<ui::Event> PlaylistKeyHandler::handleKeyDown(const ui::Event& event) {
    ui::Window* window = ui::Window::currentEventWindow();
    if (!window && ui::Application::exists())
        window = ui::Application::shared().keyWindow();
    // Text fields are hosted widgets, which hold the keyboard focus themselves.
    if (window && ui::hostedWidgetHasKeyboardFocus(*window))
        return event;
    int step = 0;
    if (event.keyCode == ui::KeyCode::upArrow)
        step = -1;
    else if (event.keyCode == ui::KeyCode::downArrow)
        step = 1;
    else
        return event;
    std::weak_ptr<PlaylistKeyHandler> weak = weak_from_this();
    platform::core::MainExecutor::shared().post([weak, step] {
        auto self = weak.lock();
        if (self && self->onNavigate)
            self->onNavigate(step);
    });
    return std::nullopt;
}

} // namespace marivolt
