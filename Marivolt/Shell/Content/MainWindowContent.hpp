#pragma once

// The main window made with the root view as its content, over a services container. A header
// without the view framework (whose Qt headers define `slots`), for the delegate.

#include <memory>

namespace marivolt {

class AppServices;
class MarivoltWindowController;

// The main window of `services` (its router and preferences) hosting AppRootView.
std::shared_ptr<MarivoltWindowController> makeMainWindowController(AppServices& services);

} // namespace marivolt
