// The transport row in a window at the top-left corner of the screen, over the process's own
// player manager (the application group's store and the window system's screens, as the
// application has them), clicked as standard input says, one command a line: "toggle" (the
// play/pause item), "next" or "previous". Prints "ready" once the row is shown and
// "done <command> <playback label>" after each click; ends at the end of its input.

#include "Marivolt/PlaybackControls/PlayerControls.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

using namespace marivolt;
namespace ui = platform::ui;

std::vector<ScreenRef> systemScreens() {
    std::vector<ScreenRef> out;
    const auto screens = ui::Screen::screens();
    const double primaryHeight = screens.empty() ? 0 : screens.front()->frame().size.height;
    for (const auto& screen : screens) {
        const auto frame = screen->frame();
        DisplayScreen value;
        value.uuid = screen->uuid();
        value.localizedName = screen->localizedName();
        value.x = frame.minX();
        value.y = primaryHeight - frame.maxY();
        value.width = frame.width();
        value.height = frame.height();
        out.push_back(std::make_shared<const DisplayScreen>(value));
    }
    return out;
}

// The view whose element has `help` (or, with `identifier`, that identifier).
const ui::View* find(const ui::View& view,
                     const std::function<bool(const ui::AccessibilityElement&)>& matches) {
    if (const auto* e = ui::accessibilityElement(view); e && matches(*e))
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = find(*child, matches))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    auto& application = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    PlayerManager::setSystemScreens(systemScreens, {});
    const auto manager = PlayerManager::shared();

    auto window = ui::Window::make(platform::graphics::Rect(0, 0, 160, 36), ui::StyleMask::borderless);
    auto hosting = std::make_shared<platform::declarative::HostingView>(
        platform::declarative::AnyView(PlayerControls()));
    hosting->setFrame(platform::graphics::Rect(0, 0, 160, 36));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();

    auto click = [window, hosting](const std::string& command) {
        hosting->updateNow();
        const ui::View* item = nullptr;
        if (command == "toggle")
            item = find(*hosting, [](const ui::AccessibilityElement& e) {
                return e.help == "Pause all wallpapers" || e.help == "Resume all wallpapers" ||
                       e.help == "Play all wallpapers";
            });
        else if (command == "next" || command == "previous")
            item = find(*hosting, [&](const ui::AccessibilityElement& e) {
                return command == "next"
                           ? (e.help == "Skip to next playlist item" || e.help == "Next on every surface")
                           : (e.help == "Previous playlist item" || e.help == "Previous on every surface");
            });
        if (!item) {
            std::printf("unknown %s\n", command.c_str());
            std::fflush(stdout);
            return;
        }
        const auto frame = item->superview()->convertRectToWindow(item->frame());
        ui::Event e;
        e.type = ui::Event::Type::leftMouseDown;
        e.locationInWindow = {frame.midX(), frame.midY()};
        e.clickCount = 1;
        window->sendEvent(e);
        e.type = ui::Event::Type::leftMouseUp;
        window->sendEvent(e);
        std::printf(
            "done %s %s\n", command.c_str(),
            std::string(toString(PlayerManager::shared()->configuration.get().playbackState)).c_str());
        std::fflush(stdout);
    };

    platform::core::MainExecutor::shared().post([] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    std::thread reader([click, &application] {
        std::string line;
        while (std::getline(std::cin, line))
            platform::core::MainExecutor::shared().post([click, line] { click(line); });
        platform::core::MainExecutor::shared().post([&application] { application.terminate(0); });
    });
    const int status = application.run();
    reader.join();
    window->setContentView(nullptr);
    window->close();
    return status;
}
