/*
 * Turns Up and Down into steps for `onNavigate`, returning no event for those it takes. Instances
 * come from `make()` because `weak_from_this()` works only on an object held by a shared pointer.
 */
#include "Marivolt/PlaylistsScreen/Screens/PlaylistKeyHandler.hpp"

#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

namespace ui = platform::ui;

std::shared_ptr<PlaylistKeyHandler> PlaylistKeyHandler::make() {
    return std::shared_ptr<PlaylistKeyHandler>(new PlaylistKeyHandler());
}

void PlaylistKeyHandler::startMonitoring() {
    monitor_.start(weak_from_this());
}

void PlaylistKeyHandler::stopMonitoring() {
    monitor_.stop();
}

std::optional<ui::Event> PlaylistKeyHandler::handleKeyDown(const ui::Event& event) {
    if (ui::keyboardFocusIsInHostedControl())
        return event;
    int step = 0;
    if (event.keyCode == ui::KeyCode::upArrow)
        step = -1;
    else if (event.keyCode == ui::KeyCode::downArrow)
        step = 1;
    else
        return event;
    // The posted step holds the handler weakly, so a step still waiting when the handler goes away
    // is dropped.
    std::weak_ptr<PlaylistKeyHandler> weak = weak_from_this();
    platform::core::MainExecutor::shared().post([weak, step] {
        auto self = weak.lock();
        if (self && self->onNavigate)
            self->onNavigate(step);
    });
    return std::nullopt;
}

} // namespace marivolt
