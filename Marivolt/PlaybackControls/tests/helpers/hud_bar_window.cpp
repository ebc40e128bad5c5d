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
//   "chip <n>"    -> "chip <x> <y> <width> <height>": chip n's frame on the screen (y down)
//   "place <x> <width>" -> the window moved to x and made that wide; "done place"
//   "mode <owner>" -> the owner surface's queue changes its playback mode; "done mode"
//   "single <owner>" -> the owner surface's queue keeps only its current item; "done single"
// Prints "ready" once the bar is shown; ends at the end of its input. With MARIVOLT_HUD_BAR_TRACE
// set to a file, every transition of the surface panel is appended to it as one line,
// "<monotonic seconds> <transition> <owner or -> <x> <y> <width> <height>", as it happens.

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

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// The panel's transitions with the time they happened on the monotonic clock (the one the
// driving script reads), written and flushed at once.
void traceSurfacePanel(const char* path) {
    std::FILE* file = std::fopen(path, "a");
    if (!file)
        return;
    SurfacePanel::shared().setObserver([file](SurfacePanel::Transition transition,
                                              const std::optional<SurfaceID>& owner) {
        static const char* names[] = {"shown", "updated", "fadingOut", "orderedOut", "keptDuringFade"};
        const double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        const auto& window = SurfacePanel::shared().window();
        const auto f = window ? window->frame() : platform::graphics::Rect(0, 0, 0, 0);
        std::fprintf(file, "%.6f %s %s %g %g %g %g\n", now, names[static_cast<int>(transition)],
                     owner ? owner->stringValue().c_str() : "-", f.minX(), f.minY(), f.width(), f.height());
        std::fflush(file);
    });
}

// The surface named "<kind>/<display>" as the panel's trace writes it.
std::optional<SurfaceID> surfaceNamed(const std::string& name, const PlayerConfiguration& configuration,
                                      const std::vector<platform::foundation::UUID>& displays) {
    for (const auto& surface : configuration.playingSurfaces(displays))
        if (surface.stringValue() == name)
            return surface;
    return std::nullopt;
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
    if (const char* trace = std::getenv("MARIVOLT_HUD_BAR_TRACE"))
        traceSurfacePanel(trace);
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
        } else if (command == "chip") {
            std::size_t n = 0;
            words >> n;
            const auto found = chips(*hosting);
            if (n >= found.size()) {
                say("unknown chip");
                return;
            }
            const auto inWindow = found[n]->superview()->convertRectToWindow(found[n]->frame());
            const auto origin = window->frame().origin;
            std::ostringstream out;
            out << "chip " << origin.x + inWindow.minX() << " " << origin.y + inWindow.minY() << " "
                << inWindow.width() << " " << inWindow.height();
            say(out.str());
        } else if (command == "place") {
            double x = 0, width = 0;
            words >> x >> width;
            const auto frame = window->frame();
            window->setFrame(platform::graphics::Rect(x, frame.minY(), width, frame.height()), true);
            hosting->setFrame(platform::graphics::Rect(0, 0, width, frame.height()));
            hosting->updateNow();
            say("done place");
        } else if (command == "mode" || command == "single") {
            std::string name;
            words >> name;
            auto c = manager->configuration.get();
            const auto surface = surfaceNamed(name, c, manager->connectedDisplayIDs());
            if (!surface || !surface->display() || !c.individual.count(*surface->display())) {
                say("unknown surface " + name);
                return;
            }
            auto& queue = c.individual[*surface->display()];
            if (command == "mode") {
                queue.playbackMode = PlaybackMode::loops(queue.playbackMode.count() == 2 ? 3 : 2);
            } else if (queue.hasCurrentItem()) {
                queue.items = {*queue.currentItem()};
                queue.index = 0;
            }
            manager->commit(c);
            say("done " + command);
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
