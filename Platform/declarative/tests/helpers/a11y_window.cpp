// Shows one window with a small declarative tree (a header, a button, a toggle, a slider)
// exposed to assistive technology, prints "ready" and runs until standard input closes.
// The AT-SPI test reads its elements over the accessibility bus.

#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace platform;
using namespace platform::declarative;

namespace {
struct Panel : View<Panel> {
    State<bool> shuffle{true, "shuffle"};
    State<double> volume{0.5, "volume"};
    AnyView body() const {
        return VStack({
            accessibilityAddTraits(AnyView(Text("Displays")), AccessibilityTraits::isHeader),
            AnyView(Button(LocalizedStringKey("Play"), [] {})),
            AnyView(Toggle(LocalizedStringKey("Shuffle"), shuffle.binding())),
            accessibilityLabel(AnyView(Slider(volume.binding(), 0, 1, 0.1)), "Volume"),
        });
    }
};
} // namespace

int main(int argc, char** argv) {
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    auto window = ui::Window::make(graphics::Rect(0, 0, 300, 200));
    window->setTitle("Accessibility probe");
    auto hosting = std::make_shared<HostingView>(
        AnyView(Panel{{}, State<bool>{true, "shuffle"}, State<double>{0.5, "volume"}}));
    window->setContentView(hosting);
    hosting->setFrame(graphics::Rect(0, 0, 300, 200));
    hosting->updateNow();
    ui::exposeAccessibility(*window);
    window->orderFront();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0) {
            app.terminate(0);
        }
    });
    std::printf("ready\n");
    std::fflush(stdout);
    app.run();
    return 0;
}
