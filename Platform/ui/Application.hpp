#pragma once

#include "Platform/ui/Event.hpp"

#include "Platform/reactive/Subjects.hpp"
#include "Platform/ui/Screen.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QApplication;

namespace platform::ui {

class Menu;
class Window;

/// A change in the set of displays or in one display's geometry.
struct ScreenChange {
    enum class Kind { connected, disconnected, changed };
    Kind kind = Kind::changed;
    std::shared_ptr<Screen> screen;
};

/// The GUI process's application object: it makes the QApplication, and the main run loop
/// (core::RunLoop::main()) runs on Qt's event loop from then on, so the main executor's work,
/// timers that post to it, fd watches and window events all run on the one main thread.
class Application {
public:
    enum class ActivationPolicy { regular, accessory, prohibited };

    /// Posted on the default notification centre, on the main thread: the application became the
    /// active one (one of its windows got the focus), is about to stop being it, and is about to
    /// end (once, when run() returns or Qt quits).
    static constexpr const char* didBecomeActiveNotification = "NSApplicationDidBecomeActiveNotification";
    static constexpr const char* willResignActiveNotification = "NSApplicationWillResignActiveNotification";
    static constexpr const char* willTerminateNotification = "NSApplicationWillTerminateNotification";

    /// Makes the application object once per process (later calls return it). `argv` must live as
    /// long as the process; Qt reads options such as -platform from it.
    static Application& make(int& argc, char** argv);
    /// The application; the process stops with a message when make() was not called.
    static Application& shared();
    static bool exists();
    /// Destroys the application object and its QApplication, so that Qt gives back what it keeps
    /// for the process (its font database, and fontconfig's caches and the fonts added to it).
    /// A program calls it before main returns, once run() has returned and its windows are gone:
    /// no object of Qt may outlive it. exists() is false afterwards; nothing when none was made.
    static void end();
    /// Calls end() when it goes out of scope. Declared in main right after make(), it runs after
    /// main's other locals (the windows among them) are gone and before static objects are.
    class Ending {
    public:
        Ending() = default;
        Ending(const Ending&) = delete;
        Ending& operator=(const Ending&) = delete;
        ~Ending() { end(); }
    };

    /// Runs the main run loop until terminate(); returns its exit code.
    int run();
    /// Ends run() with `exitCode`. Safe from any thread.
    void terminate(int exitCode = 0);

    std::vector<std::shared_ptr<Screen>> screens() const { return Screen::screens(); }
    /// Sent on the main thread when a display is connected, disconnected or changes geometry.
    reactive::AnyPublisher<ScreenChange> screenChanges() const {
        return screenChanges_.eraseToAnyPublisher();
    }

    ActivationPolicy activationPolicy() const { return policy_; }
    /// Whether this is the active application (a window of it other than a non-activating
    /// panel has the focus, or had it before such a panel took it).
    bool isActive() const { return active_; }
    /// Changes the policy and republishes the process's running-application record.
    void setActivationPolicy(ActivationPolicy policy);
    /// Whether the launch work has run: the work posted to the main executor before run() was
    /// called has run (run() marks it, after that work, on its first turn).
    bool isFinishedLaunching() const { return finishedLaunching_; }
    std::string platformName() const;

    QApplication* qapplication() const { return app_.get(); }

    // ---- Event monitors ----
    /// The mask bit of one event type (masks combine with |).
    static constexpr std::uint64_t eventMask(Event::Type type) { return std::uint64_t(1) << unsigned(type); }
    static constexpr std::uint64_t anyEventMask = ~std::uint64_t(0);
    /// Sees an event of this application before it is dispatched: returns the event to pass on
    /// (the same or a changed one) or nothing to swallow it.
    using LocalEventMonitor = std::function<std::optional<Event>(const Event&)>;
    /// Adds a local monitor for the event types in `mask`; the id removes it.
    std::uint64_t addLocalMonitorForEvents(std::uint64_t mask, LocalEventMonitor handler);
    /// Sees a mouse event that goes to another application (it can neither change nor swallow
    /// it); its location is in screen coordinates.
    using GlobalEventMonitor = std::function<void(const Event&)>;
    /// Adds a global monitor for the mouse button event types in `mask`; the id removes it. On
    /// X11 the presses and releases of the pointer's buttons reach it; where the window system
    /// shows no application another's input (the offscreen platform, Wayland) nothing does.
    std::uint64_t addGlobalMonitorForEvents(std::uint64_t mask, GlobalEventMonitor handler);
    /// Whether global monitors can see anything here (X11 with the XInput 2 extension).
    bool canMonitorGlobalEvents();
    /// Removes a local or a global monitor.
    void removeMonitor(std::uint64_t id);
    /// How many local monitors are installed.
    std::size_t localMonitorCount() const { return localMonitors_.size(); }
    /// The window with the keyboard focus, or null (KeyWindow.cpp).
    Window* keyWindow() const;
    /// Runs the local monitors, in the order they were added, over an event about to be
    /// dispatched: the event to dispatch, or nothing when a monitor swallowed it.
    std::optional<Event> runLocalMonitors(const Event& event);

    // ---- Hiding ----
    /// Posted on the default notification centre, on the main thread, after hide() and unhide().
    static constexpr const char* didHideNotification = "NSApplicationDidHideNotification";
    static constexpr const char* didUnhideNotification = "NSApplicationDidUnhideNotification";
    /// X11 has no hiding of a whole application: hide() miniaturizes every shown window of this
    /// process that is not miniaturized already and unhide() brings exactly those back (windows
    /// the user miniaturized themselves stay so). Nothing when already hidden (or not hidden).
    void hide();
    void unhide();
    bool isHidden() const { return hidden_; }

    /// Makes this the active application: every visible window is raised and gets the focus
    /// (`ignoringOtherApps` is the original platform's flag; here the window system decides).
    void activate(bool ignoringOtherApps = true);

    // ---- The main menu ----
    /// The application's menu bar: each top-level item of `menu` (with its submenu) is one menu,
    /// shown as a menu bar in the title bar of every window that shows the main menu
    /// (Window::setShowsMainMenu). A key-down that no view's menu took is offered to it
    /// (Menu::performKeyEquivalent) before the window's own handling (cancelOperation for
    /// Escape). Null removes it. Main thread only.
    void setMainMenu(std::shared_ptr<Menu> menu);
    const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
    /// The menus that play a role of their own: the windows menu, the help menu and the services
    /// menu (which the desktop here never fills). Kept for their owners; nothing is added to them.
    void setWindowsMenu(std::shared_ptr<Menu> menu) { windowsMenu_ = std::move(menu); }
    const std::shared_ptr<Menu>& windowsMenu() const { return windowsMenu_; }
    void setHelpMenu(std::shared_ptr<Menu> menu) { helpMenu_ = std::move(menu); }
    const std::shared_ptr<Menu>& helpMenu() const { return helpMenu_; }
    void setServicesMenu(std::shared_ptr<Menu> menu) { servicesMenu_ = std::move(menu); }
    const std::shared_ptr<Menu>& servicesMenu() const { return servicesMenu_; }

    /// Sends a standard action, named by its selector ("copy:"), along the responder chain:
    /// - the editing actions "undo:", "redo:", "cut:", "copy:", "paste:" and "selectAll:" to the
    ///   text field or text view that has the keyboard focus (without one, on to the handlers);
    /// - the window actions "performClose:", "performMiniaturize:", "performZoom:" and
    ///   "toggleFullScreen:" to the window of the key-down being handled, else the key window;
    /// - any other to the handler set for it (the application delegate's actions).
    /// False when nothing took it.
    bool sendAction(const std::string& action);
    /// The handler `sendAction` ends with for `action`; an empty one removes it.
    void setActionHandler(const std::string& action, std::function<void()> handler);

    // ---- One process per bundle and user ----
    enum class InstanceRole {
        primary,    // no other process of the bundle runs: this one now receives the events
        handedOver, // the running process has the URLs (or a reopen): end this one with status 0
    };
    /// When a process of the same bundle already runs for this user, hands it `urls` (a reopen
    /// when there are none) and answers handedOver. Otherwise serves the per-user service named
    /// `bundleIdentifier`, which accepts only peers running an executable inside `bundle`, and
    /// answers primary; events then reach the open-URLs and reopen handlers on the main executor.
    /// The running process must run `bundle`'s code too, or nothing is handed over. Throws
    /// ipc::IpcError when nothing could be handed over and no service could be started.
    /// May be called before make().
    static InstanceRole becomeSingleInstance(const std::string& bundleIdentifier,
                                             const std::filesystem::path& bundle,
                                             const std::vector<std::string>& urls);
    /// Stops serving the instance service (before the process ends).
    static void resignSingleInstance();
    /// Called on the main thread with the URLs another process of this bundle was started with.
    static void setOpenURLsHandler(std::function<void(const std::vector<std::string>& urls)> handler);
    /// Called on the main thread when another process of this bundle was started with no URL.
    static void setReopenHandler(std::function<void()> handler);

private:
    Application(int& argc, char** argv);
    void watchScreen(QScreen* screen);
    void postWillTerminate();
    // What only this process knows about itself (policy, launch state), for other processes'
    // lists of running applications: a record in the runtime folder while the process runs
    // from a bundle, removed at the end.
    // The bundle whose main executable this process runs, if any.
    static std::optional<std::filesystem::path> ownBundle();
    void publishRecord();
    void removeRecord();

    std::unique_ptr<QApplication> app_;
    std::shared_ptr<Menu> mainMenu_;
    std::shared_ptr<Menu> windowsMenu_;
    std::shared_ptr<Menu> helpMenu_;
    std::shared_ptr<Menu> servicesMenu_;
    std::vector<std::pair<std::string, std::function<void()>>> actionHandlers_;
    bool hidden_ = false;
    std::vector<std::weak_ptr<Window>> windowsHidden_; // miniaturized by hide()
    reactive::PassthroughSubject<ScreenChange> screenChanges_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    bool active_ = false;
    bool terminating_ = false;
    bool finishedLaunching_ = false;
    bool recordPublished_ = false;
    struct Monitor {
        std::uint64_t id;
        std::uint64_t mask;
        std::shared_ptr<LocalEventMonitor> handler;
    };
    std::vector<Monitor> localMonitors_;
    struct GlobalMonitor {
        std::uint64_t id;
        std::uint64_t mask;
        std::shared_ptr<GlobalEventMonitor> handler;
    };
    std::vector<GlobalMonitor> globalMonitors_;
    class GlobalEventSource;
    std::shared_ptr<GlobalEventSource> globalSource_; // made with the first global monitor
    bool globalSourceTried_ = false;
    void runGlobalMonitors(const Event& event);
    std::uint64_t nextMonitorId_ = 0;
};

} // namespace platform::ui
