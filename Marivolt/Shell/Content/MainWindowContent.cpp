#include "Marivolt/Shell/Content/MainWindowContent.hpp"

#include "Marivolt/Shell/Content/AppRootView.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"

namespace marivolt {

std::shared_ptr<MarivoltWindowController> makeMainWindowController(AppServices& services) {
    // The root view draws the status overlay itself, over its own layers.
    return std::make_shared<MarivoltWindowController>(services.router(), services.preferences(),
                                                      platform::core::defaultClock(), nullptr,
                                                      platform::declarative::AnyView(AppRootView()));
}

} // namespace marivolt
