// Mounts a card under a scroll hover pause in an offscreen window, then hovers it, printing a
// marker before each step, so that the test can read which diagnostics lines each evaluation
// writes. The view-changes switch is read once per process, hence a process of its own.
//
//   card-trace    mount, then a hovered card, then the same hovered card again

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Cards/CardView.hpp"

#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <cstdio>
#include <string>

using namespace marivolt;
namespace declarative = platform::declarative;

namespace {

declarative::AnyView card(std::optional<CardHoverState> hover, declarative::AnyView reporterContent) {
    auto shown = declarative::AnyView(CardView("Aurora Drift", CardImage(), 14, false, std::nullopt, hover,
                                               false, false, nullptr, SceneCapabilities{}))
                     .frame(160, 100);
    // A reporter beside the card: it pauses nothing and writes no diagnostics.
    return cardScrollHoverPause(declarative::AnyView(
        declarative::VStack({std::move(shown), cardScrollActivityReporter(reporterContent)})));
}

void step(const char* name) {
    std::printf("-- %s\n", name);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string(argv[1]) != "card-trace")
        return 2;
    platform::ui::Application::make(argc, argv);
    const platform::ui::Application::Ending ending;
    auto window = platform::ui::Window::make(platform::graphics::Rect(0, 0, 200, 200));
    const auto filler = declarative::AnyView(declarative::Color::clear()).frame(10, 10);
    step("mount");
    auto hosting = std::make_shared<declarative::HostingView>(card(std::nullopt, filler));
    hosting->setFrame(platform::graphics::Rect(0, 0, 200, 200));
    window->setContentView(hosting);
    hosting->updateNow();
    step("hovered");
    hosting->setRootView(card(CardHoverState{true, std::nullopt}, filler));
    hosting->updateNow();
    step("unchanged");
    hosting->updateNow();
    step("end");
    window->close();
    return 0;
}
