// Starts as a GUI executable of a bundle does: makes the application, installs the strings
// lookup of its main bundle for the declarative views, mounts a few localised texts and prints
// what each shows, one line each, then the folder it reads the system symbols from.

#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Application.hpp"

#include <cstdio>

using namespace platform;
using namespace platform::declarative;

int main(int argc, char** argv) {
    ui::Application::make(argc, argv);
    const ui::Application::Ending ending; // ends the application when this scope ends
    pelwarn::installDeclarativeLocalization();
    auto hosting = std::make_shared<HostingView>(AnyView(VStack({
        AnyView(Text(LocalizedStringKey("Wallpapers"))),
        AnyView(Text(LocalizedStringKey("%@, %lld wallpapers", {std::string("Aurora"), std::int64_t(3)}))),
        AnyView(Text(LocalizedStringKey("Not in any table"))),
    })));
    hosting->setFrame(graphics::Rect(0, 0, 300, 100));
    hosting->updateNow();
    for (const auto& view : hosting->subviews()) {
        const auto* element = ui::accessibilityElement(*view);
        std::printf("%s\n", element ? element->label.c_str() : "(no text)");
    }
    std::printf("symbols: %s\n", symbols::folder().c_str());
    return 0;
}
