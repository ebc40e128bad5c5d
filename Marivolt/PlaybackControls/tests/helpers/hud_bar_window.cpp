// The HUD bar in a window along the bottom of the primary screen, over the process's own player
// manager (the application group's store and the window system's screens, as the application has
// them), driven by standard input, one command a line; each answer is one line:
//   "summary"     -> "tab" or "chips <n>" (the picker's entries), or "empty"
//   "individual [thumbnail]" -> each connected display plays its own copy of the playing queue
//                    (its first item showing the thumbnail file, when one is given), committed
//                    through the manager; "done individual <displays>"
//   "hover <n>"   -> the pointer comes over chip n (from 0); "done hover"
//   "panel"       -> "panel <owner> <x> <y> <width> <height> <visible>" or "panel none"
//   "next"        -> clicks the open card's next button; "done next"
// Prints "ready" once the bar is shown; ends at the end of its input.

#include "Marivolt/PlaybackControls/HUDBar.hpp"
#include "Marivolt/PlaybackControls/SurfacePanel.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <iostream>
#include <sstream>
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

void collect(const ui::View& view, const std::function<bool(const ui::AccessibilityElement&)>& matches,
             std::vector<const ui::View*>& out) {
    if (const auto* e = ui::accessibilityElement(view); e && matches(*e))
        out.push_back(&view);
    for (const auto& child : view.subviews())
        collect(*child, matches, out);
}

std::vector<const ui::View*> chips(const ui::View& root) {
    std::vector<const ui::View*> out;
    collect(
        root,
        [](const ui::AccessibilityElement& e) {
            return (e.traits & ui::accessibility::button) && e.label.find(", ") != std::string::npos;
        },
        out);
    return out;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void click(ui::Window& window, const ui::View& view) {
    const auto frame = view.superview()->convertRectToWindow(view.frame());
    ui::Event e;
    e.type = ui::Event::Type::leftMouseDown;
    e.locationInWindow = {frame.midX(), frame.midY()};
    e.clickCount = 1;
    window.sendEvent(e);
    e.type = ui::Event::Type::leftMouseUp;
    window.sendEvent(e);
}

} // namespace

int main(int argc, char** argv) {
    auto& application = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    PlayerManager::setSystemScreens(systemScreens, {});
    const auto manager = PlayerManager::shared();

    const auto screen = ui::Screen::main()->frame();
    const double height = HUDBar::height + 20;
    auto window = ui::Window::make(
        platform::graphics::Rect(screen.minX(), screen.maxY() - height, screen.width(), height),
        ui::StyleMask::borderless);
    auto hosting = std::make_shared<platform::declarative::HostingView>(
        platform::declarative::AnyView(HUDBar()).padding(platform::declarative::edgesVertical, 10));
    hosting->setFrame(platform::graphics::Rect(0, 0, screen.width(), height));
    window->setContentView(hosting);
    window->makeKeyAndOrderFront();

    auto run = [window, hosting, manager](const std::string& line) {
        hosting->updateNow();
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "summary") {
            const auto found = chips(*hosting);
            std::vector<const ui::View*> tabs;
            const auto surfaces =
                manager->configuration.get().playingSurfaces(manager->connectedDisplayIDs());
            if (!found.empty())
                say("chips " + std::to_string(found.size()));
            else
                say(surfaces.size() == 1 ? "tab" : "empty");
        } else if (command == "individual") {
            auto c = manager->configuration.get();
            const auto displays = manager->connectedDisplayIDs();
            auto queue = c.mirrored;
            std::string thumbnail;
            words >> thumbnail;
            if (!thumbnail.empty() && !queue.items.empty())
                queue.items.front().thumbnailUrl =
                    platform::foundation::URL::fileURL(thumbnail).absoluteString();
            c.mode = DisplayMode::individual;
            for (const auto& display : displays)
                c.individual[display] = queue;
            manager->commit(c);
            say("done individual " + std::to_string(displays.size()));
        } else if (command == "hover") {
            std::size_t n = 0;
            words >> n;
            const auto found = chips(*hosting);
            if (n >= found.size()) {
                say("unknown chip");
                return;
            }
            const auto frame = found[n]->superview()->convertRectToWindow(found[n]->frame());
            ui::Event e;
            e.type = ui::Event::Type::mouseMoved;
            e.locationInWindow = {frame.midX(), frame.midY()};
            window->sendEvent(e);
            say("done hover");
        } else if (command == "panel") {
            const auto& panel = SurfacePanel::shared();
            if (!panel.owner() || !panel.window()) {
                say("panel none");
                return;
            }
            const auto f = panel.window()->frame();
            std::ostringstream out;
            out << "panel " << panel.owner()->stringValue() << " " << f.minX() << " " << f.minY() << " "
                << f.width() << " " << f.height() << " "
                << (panel.window()->isVisible() ? "visible" : "hidden");
            say(out.str());
        } else if (command == "next") {
            const auto host = SurfacePanel::shared().hosting();
            std::vector<const ui::View*> found;
            if (host)
                collect(
                    *host, [](const ui::AccessibilityElement& e) { return e.help == "Next"; }, found);
            if (found.empty() || !SurfacePanel::shared().window()) {
                say("unknown next");
                return;
            }
            click(*SurfacePanel::shared().window(), *found.front());
            say("done next");
        } else {
            say("unknown " + line);
        }
    };

    platform::core::MainExecutor::shared().post([] { say("ready"); });
    std::thread reader([run, &application] {
        std::string line;
        while (std::getline(std::cin, line))
            platform::core::MainExecutor::shared().post([run, line] { run(line); });
        platform::core::MainExecutor::shared().post([&application] { application.terminate(0); });
    });
    const int status = application.run();
    reader.join();
    window->setContentView(nullptr);
    window->close();
    return status;
}
