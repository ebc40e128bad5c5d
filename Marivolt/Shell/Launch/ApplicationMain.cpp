// The main application's entry point.
#include "Marivolt/Library/BundledDefaultMarivoltSeeder.hpp"
#include "Marivolt/Model/ModelStrings.hpp"
#include "Marivolt/Onboarding/MarivoltOnboardingFlow.hpp"
#include "Marivolt/PlayerManager/Screens/SystemScreens.hpp"
#include "Marivolt/Shell/Launch/AppDelegate.hpp"
#include "Marivolt/Shell/Launch/DesktopEntry.hpp"
#include "Marivolt/Shell/Launch/StartupFailure.hpp"
#include "Marivolt/Shell/LibraryFixtureLaunch.hpp"
#include "Marivolt/Shell/MarivoltWindow.hpp"
#include "Marivolt/Shell/Menus/MenuManager.hpp"
#include "Marivolt/Sidebar/ICloudNotice.hpp"
#include "Marivolt/Sidebar/SidebarMenu.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Bundle/DeclarativeLocalization.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/analytics/ExceptionHooks.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/host/HostInstallation.hpp"
#include "Platform/services/OnDemandLauncher.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Menu.hpp"
#include "Platform/ui/MenuBar.hpp"
#include "Platform/ui/Window.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

namespace {

using platform::ui::Application;

// Where the menu bar's titles are in the main window (points from its top-left corner), once at
// launch, so that what drives the application from outside finds them.
void logMenuBar(AppDelegate& delegate) {
    const auto& controller = delegate.windowController();
    auto* bar = controller && controller->window() ? controller->window()->menuBarView() : nullptr;
    if (!bar || !bar->menu())
        return;
    std::string text = "Menu bar:";
    const auto frames = bar->titleFrames();
    std::size_t index = 0;
    for (const auto& item : bar->menu()->items) {
        if (index >= frames.size())
            break;
        const auto frame = bar->convertRectToWindow(frames[index++]);
        text += " " + item.title + "@" + std::to_string(int(frame.origin.x)) + "," +
                std::to_string(int(frame.origin.y)) + "+" + std::to_string(int(frame.size.width)) + "x" +
                std::to_string(int(frame.size.height));
    }
    pelwarn::AppLogger::info(text, "main", "main()", __LINE__);
}

// The one strong reference to the delegate; the application holds none.
std::shared_ptr<AppDelegate>& processDelegate() {
    static auto* delegate = new std::shared_ptr<AppDelegate>();
    return *delegate;
}

// The arguments that are links of the application's schemes, in their order.
std::vector<std::string> linkArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto url = platform::foundation::URL::parse(arguments[i]);
        if (!url)
            continue;
        const auto& schemes = DesktopEntry::schemes();
        if (std::find(schemes.begin(), schemes.end(), url->scheme()) != schemes.end())
            links.push_back(arguments[i]);
    }
    return links;
}

// Without a display server the application draws on Qt's offscreen platform.
void chooseWindowSystem() {
    if (std::getenv("QT_QPA_PLATFORM"))
        return;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!((display && *display) || (wayland && *wayland)))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Whether a window shown now reaches a screen (not Qt's offscreen platform).
bool canShowWindows() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    return !(platform && std::string_view(platform).starts_with("offscreen"));
}

// Tells the user of a store or folder the start cannot make (an alert where a display shows it,
// and standard error) and ends the application with the failure's status once it is answered.
void reportAndEnd(const StartupFailure& failure) {
    reportStartupFailure(failure, canShowWindows(),
                         [](int status) { Application::shared().terminate(status); });
}

} // namespace

int applicationMain(int argc, char** argv) {
    // Before anything else: a development fixture launch ends here, having touched nothing.
    if (isLibraryFixtureLaunch()) {
        writeStandardError(std::string(libraryFixtureRefusalMessage) + "\n");
        return libraryFixtureRefusalStatus;
    }
    platform::analytics::ExceptionHooks::installOnEventLoops();
    const auto bundle = pelwarn::Bundle::main();
    installBundleLocalizer(bundle);
    pelwarn::installDeclarativeLocalization(bundle);

    const std::vector<std::string> arguments(argv, argv + argc);
    const auto links = linkArguments(arguments);

    // One process per user: a later start hands its links (or a reopen) to the running one.
    const auto identifier = bundle.bundleIdentifier();
    if (identifier) {
        try {
            if (Application::becomeSingleInstance(*identifier, bundle.bundlePath(), links) ==
                Application::InstanceRole::handedOver) {
                pelwarn::AppLogger::info(links.empty() ? "Marivolt runs already; it shows its window"
                                                       : "Marivolt runs already; it opens the links",
                                         "main", "main()", __LINE__);
                return 0;
            }
        } catch (const std::exception& error) {
            pelwarn::AppLogger::warning(std::string("Runs without handing links over: ") + error.what(),
                                        "main", "main()", __LINE__);
        }
    }

    // The simulated system's tools where the system's code looks for them.
    try {
        platform::host::HostInstallation::install();
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning(std::string("The simulated system's tools are not installed: ") +
                                        error.what(),
                                    "main", "main()", __LINE__);
    }
    // The agent and the daemon are started on demand by the job launcher in this process; the
    // jobs outlive it, as launch agents do. The launcher lives as long as the process.
    auto* launcher =
        new platform::services::OnDemandLauncher(platform::services::JobRegistry::shared(),
                                                 platform::services::OnDemandLauncher::Ownership::outliving);
    launcher->install();

    chooseWindowSystem();
    auto& application = Application::make(argc, argv);
    // Ends the application once main's objects are gone, before the process's statics. The
    // delegate is kept for the life of the process: its windows are never destroyed after it.
    const Application::Ending ending;
    // Every hosting view follows the system's appearance (the portal, else the defaults keys).
    platform::declarative::SystemAppearance::start();
    // The application plays on the displays it sees, as the agent does: without them its player
    // manager has no player to play a library wallpaper on.
    marivolt::installWindowSystemScreens();
    // The onboarding card over the main window.
    marivolt::installOnboardingOverlay();
    // The sidebar column of the main window.
    marivolt::installSidebar();
    AppDelegate::Environment environment;
    environment.arguments = arguments;
    environment.seams.startUpdater = [] { pelwarn::Updater::start(); };
    // The menu bar, built once as the launch finishes; "Create New Marivolt" reaches the
    // delegate at the end of the responder chain.
    environment.seams.installMainMenu = [] {
        marivolt::MenuManager::installMainMenu();
        Application::shared().setActionHandler("createNewMarivolt:", [] {
            if (auto& d = processDelegate())
                d->createNewMarivolt();
        });
    };
    environment.seams.startICloudNotice = [] { return marivolt::ICloudNotice::shared()->start(); };
    std::shared_ptr<AppDelegate> delegate;
    try {
        // The delegate opens the application-group suite, whose folder may be one it cannot make.
        delegate = AppDelegate::make(std::move(environment));
    } catch (const std::exception& error) {
        auto failure = StartupFailure::from(error);
        if (!failure)
            throw;
        platform::core::MainExecutor::shared().post([failure = *failure] { reportAndEnd(failure); });
        const int status = application.run();
        Application::resignSingleInstance();
        return status;
    }
    processDelegate() = delegate;

    Application::setOpenURLsHandler([](const std::vector<std::string>& urls) {
        if (auto& d = processDelegate())
            d->applicationOpenURLs(urls);
    });
    Application::setReopenHandler([] {
        auto& d = processDelegate();
        if (!d)
            return;
        if (d->applicationShouldHandleReopen(false)) {
            // The platform's own reopen: the main window comes to the front.
            if (d->windowController())
                d->windowController()->showWindow();
            Application::shared().activate(true);
        }
    });

    if (std::find(arguments.begin(), arguments.end(), AppDelegate::recoveryArgument) != arguments.end()) {
        application.setActivationPolicy(Application::ActivationPolicy::accessory);
    } else {
        application.setActivationPolicy(Application::ActivationPolicy::regular);
        application.activate(true);
    }

    const auto executable = bundle.bundlePath() / "Contents/MacOS/Marivolt";
    auto& main = platform::core::MainExecutor::shared();
    main.post([delegate, links, executable] {
        try {
            delegate->applicationWillFinishLaunching();
            delegate->applicationDidFinishLaunching();
        } catch (const std::exception& error) {
            // A store or folder that cannot be made: the user is told which and why, and the
            // application ends with a failure status. Any other error stays what it was.
            auto failure = StartupFailure::from(error);
            if (!failure)
                throw;
            reportAndEnd(*failure);
            return;
        }
        // The links the application was started with arrive as an open request.
        if (!links.empty())
            delegate->applicationOpenURLs(links);
        DesktopEntry::installForCurrentUser(executable);
        logMenuBar(*delegate);
    });

    int status = 0;
    try {
        status = application.run();
    } catch (...) {
        platform::analytics::ExceptionHooks::crashOnException(std::current_exception());
        throw;
    }
    Application::resignSingleInstance();
    // A first start's thumbnail may still be encoding on the thread pool; the exit that follows
    // destroys the codec's static state.
    BundledDefaultMarivoltSeeder::waitForThumbnailEncodes();
    return status;
}

} // namespace marivolt
