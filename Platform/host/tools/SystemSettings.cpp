// The simulated system's settings application. It is the main executable of its bundle, so the
// workspace lists it (by its bundle's identifier and name) while it runs; choosing wallpapers in it
// is `marivolt-host settings choose`. Started with "--pane=login-items" (as the system's call that
// opens Login Items starts it) it shows the Login Items pane in a window: the job registry's
// login items and background items with a switch each. Without a pane it shows nothing. Either
// way it runs until a signal (or closing the pane's window) ends it.
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SignalSource.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/host/settings/LoginItemsPane.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Window.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace {

int showLoginItems(int argc, char** argv) {
    using namespace platform;
    auto& app = ui::Application::make(argc, argv);
    const ui::Application::Ending ending;
    auto model = std::make_shared<host::LoginItemsModel>(services::JobRegistry::shared());
    auto window = ui::Window::make({120, 120, host::LoginItemsPane::width, 420},
                                   ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable);
    window->setTitle("Login Items");
    window->setContentView(
        std::make_shared<declarative::HostingView>(declarative::AnyView(host::LoginItemsPane(model))));
    window->onClose = [&app] { app.terminate(0); };
    // Jobs registered or approved elsewhere while the pane is open show when it becomes key.
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(ui::Window::didBecomeKeyNotification), window->notificationObject(), nullptr,
        [model](const foundation::Notification&) { model->reload(); });
    window->makeKeyAndOrderFront();
    core::SignalSource stopping(SIGTERM, core::MainExecutor::shared(), [&app] { app.terminate(0); });
    const int code = app.run();
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == platform::services::AppService::loginItemsPaneArgument)
            return showLoginItems(argc, argv);
    }
    for (;;) {
        ::pause();
    }
}
