/*
 * Turns a choice in the open panel into a library import and shows its outcome. The panel's
 * callback passes the first picked path to the overload that takes a path, which spawns a
 * coroutine on the main executor. The coroutine awaits the library, then either moves the router
 * to the library route and logs the title, or shows one warning alert.
 */
#include "Marivolt/Shell/Menus/SceneMenuActions.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltEditor/VideoEncoder/MarivoltEncoderError.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/ui/Dialogs.hpp"

namespace marivolt {

namespace core = platform::core;

SceneMenuActions& SceneMenuActions::shared() {
    static auto* actions = new SceneMenuActions(); // never destroyed: menus may call it to the end
    return *actions;
}

// The hook is asked on each call, so replacing or clearing it affects the next import and not one
// already spawned.
std::shared_ptr<AppServices> SceneMenuActions::container() const {
    return services ? services() : AppServices::shared();
}

void SceneMenuActions::importScene() {
    platform::ui::OpenPanelRequest request;
    request.message = pelwarn::Bundle::main().localizedString(panelMessage);
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = false;
    platform::ui::dialogPresenter().runOpenPanel(request, nullptr,
                                                 [this](std::vector<std::filesystem::path> picked) {
                                                     if (!picked.empty())
                                                         importScene(picked.front());
                                                 });
}

core::TaskHandle<void> SceneMenuActions::importScene(std::filesystem::path picked) {
    // The container is resolved before the task starts, and the shared pointer and path are
    // captured by value, so the task needs neither this object nor the caller's path.
    return core::spawnOnMain([services = container(), picked]() -> core::Task<void> {
        if (!services)
            co_return;
        // The exception is kept so that the alert is built after the catch block has ended. A
        // throw from the import skips both the navigation and the log line.
        std::exception_ptr failure;
        try {
            auto record = co_await services->library()->importScene(picked, std::nullopt);
            services->router()->navigate(BrowserRoute::library());
            // A null record or a missing title still counts as success and logs an empty title.
            pelwarn::AppLogger::info("Scene imported: " +
                                     (record ? record->title().value_or("") : std::string()));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            platform::ui::AlertRequest alert;
            alert.messageText = localizedDescription(failure);
            alert.style = platform::ui::Alert::Style::warning;
            platform::ui::dialogPresenter().runAlert(alert, nullptr, [](long) {});
        }
    });
}

} // namespace marivolt
