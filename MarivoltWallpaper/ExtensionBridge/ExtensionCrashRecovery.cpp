/*
 * Recovers from a wallpaper extension that has gone away while it is still the selected wallpaper:
 * it restarts WallpaperAgent and, when that does not help, falls back to the classic path. An
 * episode begins with schedule(), which runs check() on the main executor after a delay; a check
 * settles, schedules the next one, restarts the agent or gives up. The pending flag, the task and
 * the verify deadline describe the running episode, and screen events only influence one that is
 * pending. The time of the last restart is kept in the app group defaults, so the spacing between
 * restarts outlasts this object.
 */
#include "MarivoltWallpaper/ExtensionBridge/ExtensionCrashRecovery.hpp"

#include "Marivolt/AgentControl/ExtensionHealthRecords.hpp"
#include "MarivoltKit/SystemWallpaper/ExtensionWallpaperSelection.hpp"
#include "MarivoltKit/SystemWallpaper/WallpaperAgentProcess.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/Screen.hpp"

#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace marivolt::wallpaper {

namespace fs = std::filesystem;
using platform::core::CancellationError;
using platform::core::Task;
using platform::foundation::PropertyList;
using platform::foundation::UserDefaults;
using namespace std::chrono_literals;

namespace {

// The arguments are taken by value, as this runs as a task of its own and may outlast the check
// that started it. A restart function from the environment replaces the real one completely.
Task<void> restartAgent(std::function<Task<void>(std::optional<std::string>)> restart,
                        std::optional<std::string> extensionExecutable) {
    if (restart) {
        co_await restart(std::move(extensionExecutable));
    } else {
        co_await WallpaperAgentProcess::restart(std::move(extensionExecutable)); // logs its outcome
    }
}

} // namespace

std::shared_ptr<ExtensionCrashRecovery> ExtensionCrashRecovery::make(fs::path appURL, fs::path extensionURL) {
    return make(std::move(appURL), std::move(extensionURL), Environment());
}

std::shared_ptr<ExtensionCrashRecovery> ExtensionCrashRecovery::make(fs::path appURL, fs::path extensionURL,
                                                                     Environment environment) {
    // Observing is a separate step after construction, because weak_from_this only works once a
    // shared_ptr owns the object; in the constructor the sinks would get an empty pointer.
    std::shared_ptr<ExtensionCrashRecovery> recovery(
        new ExtensionCrashRecovery(std::move(appURL), std::move(extensionURL), std::move(environment)));
    recovery->observe();
    return recovery;
}

ExtensionCrashRecovery::ExtensionCrashRecovery(fs::path appURL, fs::path extensionURL,
                                               Environment environment)
    : appURL_(std::move(appURL)), environment_(std::move(environment)) {
    // The default stays when the bundle cannot be opened or has no identifier. In the first case
    // the executable path stays unset as well, and the restart is asked for without one.
    provider_ = defaultProvider;
    if (auto bundle = pelwarn::Bundle::open(extensionURL)) {
        if (auto identifier = bundle->bundleIdentifier(); identifier && !identifier->empty())
            provider_ = *identifier;
        // A plain file name: the information cannot point out of the bundle.
        if (auto executable = bundle->infoString("CFBundleExecutable");
            executable && !executable->empty() && *executable != "." && *executable != ".." &&
            executable->find('/') == std::string::npos)
            extensionExecutable_ = (extensionURL / "Contents" / "MacOS" / *executable).string();
    }
    storeURL_ =
        environment_.storeURL ? *environment_.storeURL : ExtensionWallpaperSelection::defaultIndexPath();
}

ExtensionCrashRecovery::~ExtensionCrashRecovery() {
    // Ends a check that is still sleeping. The task itself holds only a weak pointer, so it would
    // not keep the object alive either way.
    if (task_)
        task_->cancel();
}

void ExtensionCrashRecovery::observe() {
    auto events =
        environment_.systemEvents ? environment_.systemEvents : platform::system::SystemEvents::shared();
    std::weak_ptr<ExtensionCrashRecovery> weak = weak_from_this();
    using platform::system::SystemEvent;
    // These are the moments at which a hidden desktop may have come into view, so a check that was
    // waiting for it need not sit out its full delay.
    for (auto which :
         {SystemEvent::screenUnlocked, SystemEvent::screensDidWake, SystemEvent::sessionDidBecomeActive}) {
        observers_.push_back(events->events(which)
                                 .receiveOn(platform::core::MainExecutor::shared())
                                 .sink([weak](const SystemEvent&) {
                                     if (auto self = weak.lock())
                                         self->screensChanged();
                                 }));
    }
}

platform::core::Clock& ExtensionCrashRecovery::clock() const {
    return environment_.clock ? *environment_.clock : platform::core::continuousClock();
}

UserDefaults ExtensionCrashRecovery::appGroup() const {
    return environment_.appGroup ? *environment_.appGroup
                                 : UserDefaults(std::string(UserDefaults::appGroupIdentifier));
}

// Wall time rather than the clock's now(), because the value is stored in the defaults and
// compared later, perhaps by another process. The deadlines within an episode use now() and are
// not moved by setting the wall clock.
double ExtensionCrashRecovery::wallSeconds() const {
    return std::chrono::duration<double>(clock().wallNow().time_since_epoch()).count();
}

// There is at most one waiting check: a new call cancels the previous one and its delay counts
// instead.
void ExtensionCrashRecovery::schedule(Duration delay) {
    isPending_ = true;
    if (task_)
        task_->cancel();
    // Counts the calls, so that a check suspended in an agent restart can tell afterwards whether
    // another check has been scheduled.
    ++scheduled_;
    std::weak_ptr<ExtensionCrashRecovery> weak = weak_from_this();
    // Captured apart from the object, as the sleep may outlast it; the clock has to live at least
    // as long as the sleep.
    auto* timer = &clock();
    auto body = [weak, timer, delay]() -> Task<void> {
        try {
            co_await platform::core::sleepFor(delay, *timer);
        } catch (const CancellationError&) {
            co_return;
        }
        // A cancellation can also arrive after the sleep has ended but before this task goes on,
        // in which case the sleep does not throw.
        if (co_await platform::core::taskIsCancelled())
            co_return;
        // Locked only after the sleep, so a waiting check does not prolong the object's life; from
        // here on it is held until the check is done.
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await self->check();
    };
    task_ = platform::core::spawnOnMain(std::move(body));
}

void ExtensionCrashRecovery::scheduleAt(Clock::TimePoint deadline) {
    const auto now = clock().now();
    // A deadline already past gives no delay instead of a negative one. The cast drops fractions
    // of a millisecond, so a check may come slightly early; it then finds the deadline still ahead
    // and schedules itself again.
    const auto delay =
        deadline > now ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) : 0ms;
    schedule(delay);
}

// Ends the episode from outside. In contrast to settle(), the task is really cancelled and
// onSettled is not called.
void ExtensionCrashRecovery::cancel() {
    if (task_)
        task_->cancel();
    task_.reset();
    verifyDeadline_.reset();
    isPending_ = false;
}

// Runs inside the task it drops, so cancelling here would cancel the caller itself.
void ExtensionCrashRecovery::settle() {
    isPending_ = false;
    verifyDeadline_.reset();
    desktopWasHidden_ = false;
    task_.reset(); // the running one: dropped, not cancelled
    // Called last, when the episode's state is already cleared, so the callback may start a new
    // episode without having it wiped.
    if (onSettled)
        onSettled();
}

void ExtensionCrashRecovery::screensChanged() {
    if (!isPending_)
        return;
    // A restart awaiting its result gets the full allowance again, counted from now; without a
    // deadline set, no restart is being verified and none is introduced.
    if (verifyDeadline_)
        verifyDeadline_ = clock().now() + reconnectAllowance;
    schedule(screenChangeRecheck);
}

// The tests go from cheap and final to costly: connected again, index unreadable, not selected,
// desktop hidden, restart under verification, restart too recent, hourly budget spent. Only when
// all of them let it through is the agent restarted.
Task<void> ExtensionCrashRecovery::check() {
    if (hasClients && hasClients()) {
        // The message is for recoveries after a restart; an extension that came back by itself
        // settles silently.
        if (verifyDeadline_)
            pelwarn::AppLogger::info("The wallpaper extension is connected again");
        settle();
        co_return;
    }
    PropertyList::Dictionary store;
    try {
        store = ExtensionWallpaperSelection::readIndex(storeURL_);
    } catch (const std::exception&) {
        // Without a readable index it is unknown whether Marivolt is selected, so the episode ends
        // without a restart.
        settle();
        co_return;
    }
    if (!isSelectedOnAnyScreen(store)) {
        settle();
        co_return;
    }
    if (!isDesktopVisible()) {
        // Remembered so that the first check with a visible desktop can extend the verification.
        // No restart is spent while the desktop is hidden.
        desktopWasHidden_ = true;
        pelwarn::AppLogger::info(
            "The wallpaper extension is gone while Marivolt is selected; recovering once the desktop shows");
        schedule(hiddenDesktopRecheck);
        co_return;
    }
    const auto now = clock().now();
    // The extension gets the whole allowance with the desktop visible, and max keeps the deadline
    // from moving closer. With a deadline at 100 s, an allowance of 20 s and the desktop back at
    // 95 s, it moves to 115 s.
    if (desktopWasHidden_ && verifyDeadline_)
        verifyDeadline_ = std::max(*verifyDeadline_, now + reconnectAllowance);
    desktopWasHidden_ = false;
    // A deadline means this episode has already restarted the agent. It either waits the rest of
    // the time or gives up, so no second restart follows within the same episode.
    if (verifyDeadline_) {
        if (now >= *verifyDeadline_)
            giveUp("a WallpaperAgent restart didn't bring it back");
        else
            scheduleAt(*verifyDeadline_);
        co_return;
    }

    auto suite = appGroup();
    const double restartedAt = suite.real(ExtensionHealthKeys::agentRestartedAt);
    const double sinceRestart = wallSeconds() - restartedAt;
    const double spacing = std::chrono::duration<double>(minimumRestartSpacing).count();
    // A stored time of zero or less counts as no restart so far.
    if (restartedAt > 0 && sinceRestart < spacing) {
        // Also a restart "in the future" (the wall clock was set back) waits at most the spacing.
        const double wait = std::min(spacing, spacing - sinceRestart);
        scheduleAt(now + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait)));
        co_return;
    }
    ExtensionHealthRecords records(suite, clock());
    // Recording also tests the budget, and false means it is used up. It comes after the spacing
    // test, so a check that only has to wait uses none of it.
    if (!records.recordExtensionRestart()) {
        giveUp(std::to_string(extensionRestartBudget) + " restarts this hour");
        co_return;
    }
    pelwarn::AppLogger::warning("The wallpaper extension ended while Marivolt is the selected wallpaper; "
                                "restarting WallpaperAgent to "
                                "relaunch it");
    try {
        // Stored before the restart, so the spacing holds even if this process ends while the
        // agent is restarting. A failed write is only logged and does not stop the recovery.
        suite.set(PropertyList(wallSeconds()), ExtensionHealthKeys::agentRestartedAt);
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning(std::string("Could not record the WallpaperAgent restart: ") +
                                    error.what());
    }
    // Compared again after the restart; a different count means that schedule() has run in
    // between, and setting a deadline here would disturb the newer check.
    const auto episode = scheduled_;
    // The restart runs as a task of its own: a session opening meanwhile cancels this check's
    // task, which must not cut the restart short halfway.
    auto restart = platform::core::spawnOnMain(restartAgent(environment_.restartAgent, extensionExecutable_));
    co_await restart.value();
    // A check scheduled while the restart ran (a session that opened and closed again) owns the
    // episode now.
    if (scheduled_ != episode)
        co_return;
    if (hasClients && hasClients()) {
        pelwarn::AppLogger::info("The wallpaper extension is connected again");
        settle();
        co_return;
    }
    // The allowance starts only once the restart has finished, so a slow restart does not use it
    // up.
    verifyDeadline_ = clock().now() + reconnectAllowance;
    scheduleAt(*verifyDeadline_);
}

// One screen with the provider among its desktop providers is enough. Without an environment list
// and without a running UI application there are no screens, and the answer is no.
bool ExtensionCrashRecovery::isSelectedOnAnyScreen(const PropertyList::Dictionary& store) const {
    std::vector<std::string> screens;
    if (environment_.screenUUIDs) {
        screens = environment_.screenUUIDs();
    } else if (platform::ui::Application::exists()) {
        for (const auto& screen : platform::ui::Screen::screens())
            screens.push_back(screen->uuid().uuidString());
    }
    for (const auto& uuid : screens) {
        if (uuid.empty())
            continue;
        if (ExtensionWallpaperSelection::desktopProviders(uuid, store).contains(provider_))
            return true;
    }
    return false;
}

// Visible means that the session is on the console, not locked, and the screens are not asleep. No
// session at all counts as hidden, which makes check() wait rather than restart.
bool ExtensionCrashRecovery::isDesktopVisible() const {
    const auto session = environment_.sessionDictionary ? environment_.sessionDictionary()
                                                        : platform::system::currentSessionDictionary();
    if (!session)
        return false;
    const auto flag = [&](const char* key) -> std::optional<bool> {
        const auto found = session->find(key);
        return found == session->end() ? std::nullopt : found->second.boolean();
    };
    // The defaults differ in effect: a missing console flag counts as hidden, while a missing lock
    // flag counts as unlocked, so a session without the lock key can still be visible.
    const bool onConsole = flag("kCGSSessionOnConsoleKey").value_or(false);
    if (!onConsole)
        return false;
    if (flag("CGSSessionScreenIsLocked").value_or(false))
        return false;
    if (environment_.isMainDisplayAsleep)
        return !environment_.isMainDisplayAsleep();
    auto events =
        environment_.systemEvents ? environment_.systemEvents : platform::system::SystemEvents::shared();
    // An unknown sleep state is taken as awake, so that a missing report does not hold up the
    // recovery for good.
    return !events->areScreensAsleep().value_or(false);
}

void ExtensionCrashRecovery::giveUp(const std::string& reason) {
    pelwarn::AppLogger::warning("The wallpaper extension crashed and " + reason +
                                "; falling back to the classic path until the next login");
    // Recorded before the application is opened, so the mark is already there when it starts.
    ExtensionHealthRecords(appGroup(), clock()).markExtensionCrashedThisLogin();
    const auto identifier =
        pelwarn::Bundle::open(appURL_) ? pelwarn::Bundle::open(appURL_)->bundleIdentifier() : std::nullopt;
    // Without an identifier it cannot be told whether the application is running, so it is not
    // opened; the crash mark stands all the same.
    if (identifier && !identifier->empty()) {
        bool running = false;
        if (environment_.isApplicationRunning) {
            running = environment_.isApplicationRunning(*identifier);
        } else {
            for (const auto& application : platform::system::Workspace::shared().runningApplications()) {
                if (application->bundleIdentifier() == identifier) {
                    running = true;
                    break;
                }
            }
        }
        // The recovery argument only reaches an application started here; one that is already
        // running is left alone.
        if (!running) {
            try {
                const std::vector<std::string> arguments{recoveryArgument};
                if (environment_.openApplication)
                    environment_.openApplication(appURL_, arguments);
                else
                    startApplication(appURL_, arguments);
            } catch (const std::exception& error) {
                // A failed start is logged and not passed on, so the episode is still settled
                // below.
                pelwarn::AppLogger::warning("Could not open " + appURL_.string() +
                                            " for the wallpaper path "
                                            "recovery: " +
                                            error.what());
            }
        }
    }
    settle();
}

// Starts the bundle's main executable directly as a child process. It throws when the bundle or
// the executable is unusable, which giveUp() catches and logs.
void ExtensionCrashRecovery::startApplication(const fs::path& application,
                                              const std::vector<std::string>& arguments) {
    auto bundle = pelwarn::Bundle::open(application);
    const auto executable = bundle ? bundle->infoString("CFBundleExecutable") : std::nullopt;
    if (!executable || executable->empty() || *executable == "." || *executable == ".." ||
        executable->find('/') != std::string::npos)
        throw std::runtime_error("the bundle names no main executable");
    platform::foundation::Process::Configuration configuration;
    configuration.executable = application / "Contents" / "MacOS" / *executable;
    // Tested up front, so that a missing or non-executable file gives a message with its path.
    if (::access(configuration.executable.c_str(), X_OK) != 0)
        throw std::runtime_error(configuration.executable.string() + " is not an executable file");
    configuration.arguments = arguments;
    // In a session of its own, the application is not reached by signals sent to the renderer's
    // process group, and it can outlive the renderer.
    configuration.newSession = true;
    configuration.standardInput = platform::foundation::ProcessStream::null();
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    // Its logger writes to the journal, else to standard error: the renderer's own, so its lines
    // land where the renderer's do rather than nowhere.
    configuration.standardError = platform::foundation::ProcessStream::inherit();
    auto process = platform::foundation::Process::start(configuration);
    // Reaped when it ends, so it leaves no zombie behind while the renderer runs on.
    std::thread([process = std::move(process)]() mutable { process.wait(); }).detach();
}

} // namespace marivolt::wallpaper
