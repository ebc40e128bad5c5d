/*
 * Finds out whether the running bundle sits where it must not stay, and if so questions the user,
 * has the bundle moved and ends the process. offerIfNeeded() builds a shared Flow and spawns run()
 * on the main executor; run() awaits ask(), then performMove() from MoveToApplicationsSteps.cpp,
 * and passes the resulting path to the relaunch. Each alert goes through present(), which turns a
 * callback into something a coroutine can await. The relaunch comes before finish(), because its
 * shell waits for this very process to exit and finish() schedules that exit.
 */
#include "Marivolt/Shell/MoveToApplications.hpp"

#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/MoveToApplicationsFlow.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/RunLoop.hpp"
#include "Platform/foundation/FileManager.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/system/RunningApplication.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace marivolt {

namespace fs = std::filesystem;
using pelwarn::AppLogger;
using platform::core::MainExecutor;
using platform::core::Task;

namespace {

// Process-wide rather than part of a Flow, so wasOffered() can answer without access to the flow
// that is running.
std::atomic<bool> offered{false};

// The script of the relaunch: wait while process $1 lives, then open $2 with the tool $3.
constexpr std::string_view relaunchScript =
    R"(while /bin/kill -0 "$1" 2>/dev/null; do /bin/sleep 0.2; done; "$3" "$2")";

// The English text itself is the lookup key, so rewording a string here also needs its entry in
// the translations changed.
std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

// Prefers the translated text of a LocalizedError; any other exception contributes its what() as
// it is.
std::string describe(const std::exception& error) {
    if (const auto* localizedError = dynamic_cast<const pelwarn::LocalizedError*>(&error))
        return localizedError->localizedDescription();
    return error.what();
}

// A Platform/ui alert on screen until it is answered; it is released after its completion, on a
// later turn of the main executor (not inside its own button's handler).
void presentPlatformAlert(std::shared_ptr<platform::ui::Alert> alert, std::function<void(long)> completion) {
    // The raw pointer is taken first because the capture below empties `alert`; from then on the
    // completion handler owns the alert.
    auto* shown = alert.get();
    shown->show([alert = std::move(alert), completion = std::move(completion)](long response) mutable {
        completion(response);
        // Moving the captured pointer into a posted task is what delays the release, and it is why
        // the lambda has to be mutable.
        MainExecutor::shared().post([kept = std::move(alert)] {});
    });
}

} // namespace

// ---- the error ----

MoveToApplicationsError::MoveToApplicationsError(Kind kind, std::optional<std::error_code> underlying)
    : pelwarn::LocalizedError(englishText(kind)), kind_(kind), underlying_(underlying) {}

// Used twice: the constructor hands this text to the base class, and localizedDescription() looks
// it up as a key.
const char* MoveToApplicationsError::englishText(Kind kind) {
    switch (kind) {
    case Kind::quarantine:
        return "macOS wouldn\u2019t let Marivolt clear its download flag.";
    case Kind::signature:
        return "The copied app didn\u2019t pass macOS\u2019s signature check.";
    case Kind::stillOpen:
        return "The copy of Marivolt in Applications is still open. Quit it and try again.";
    }
    // Reached only by a value outside the enumerators; every named kind returns above.
    return "";
}

std::string MoveToApplicationsError::localizedDescription() const {
    return localized(englishText(kind_));
}

// ---- the offer ----

bool MoveToApplications::offerIfNeeded() {
    return offerIfNeeded(Environment{});
}

bool MoveToApplications::offerIfNeeded(Environment environment) {
    // Bundle and location are settled before `environment` is moved into the Flow below, and
    // detection works on the overriding bundle when one is given.
    const fs::path bundle = environment.bundle ? *environment.bundle : pelwarn::Bundle::main().bundlePath();
    const ApplicationLocation location =
        environment.location ? *environment.location : ApplicationLocation::detect(bundle);
    if (!location.needsMove())
        return false;
    offered = true;
    AppLogger::warning("Marivolt runs from " + location.logName() + " at " + bundle.string() +
                       "; offering to move it");
    // run() keeps using the Flow across its suspensions, long after this function has returned, so
    // it is held by a shared pointer and not on the stack.
    auto flow = std::make_shared<Flow>(std::move(environment), bundle, location);
    platform::core::spawnOnMain([flow]() -> Task<void> { co_await flow->run(); });
    return true;
}

bool MoveToApplications::wasOffered() {
    return offered;
}

void MoveToApplications::resetForTesting() {
    offered = false;
}

// ---- the flow ----

MoveToApplications::Flow::Flow(Environment environment_, fs::path bundle_, ApplicationLocation location_)
    : environment(std::move(environment_)), bundle(std::move(bundle_)), location(std::move(location_)),
      clock(environment.clock ? *environment.clock : platform::core::defaultClock()) {
    // The parameter has been moved from, so these checks read the member. The clock initializer
    // reads it too, which works because the class declares `environment` before `clock`.
    if (!environment.presentAlert)
        environment.presentAlert = presentPlatformAlert;
    if (!environment.runningApplications)
        environment.runningApplications = [] {
            return platform::system::Workspace::shared().runningApplications();
        };
    if (!environment.activate) {
        environment.activate = [] {
            if (platform::ui::Application::exists())
                platform::ui::Application::shared().activate(true);
        };
    }
    if (!environment.terminate) {
        // Without a UI application there is nothing to terminate, so the main run loop is stopped
        // instead, also with 0.
        environment.terminate = [] {
            if (platform::ui::Application::exists())
                platform::ui::Application::shared().terminate(0);
            else
                platform::core::RunLoop::main().stop(0);
        };
    }
    if (!environment.moveItem)
        environment.moveItem = platform::foundation::FileManager::moveItem;
    if (!environment.relaunch)
        environment.relaunch = MoveToApplications::relaunch;
}

Task<void> MoveToApplications::Flow::run() {
    // Stays "quit" when the first question is refused and when performMove() reports
    // declinedReplace.
    std::string outcome = "quit";
    // The exception is carried out of the handler because C++ forbids co_await inside a catch
    // block, and the failure alert has to be awaited.
    std::exception_ptr failure;
    try {
        const bool move = co_await ask("Move Marivolt to Applications",
                                       "Marivolt needs to be in your Applications folder to play wallpapers.",
                                       "Move to Applications");
        if (move) {
            const MoveResult result = co_await performMove();
            switch (result.kind) {
            case MoveResult::Kind::moved:
                AppLogger::info("Moved Marivolt to " + result.url.string() + "; relaunching");
                environment.relaunch(result.url);
                outcome = "moved";
                break;
            case MoveResult::Kind::openedInstalled:
                AppLogger::info("Applications already has this or a newer Marivolt; opening " +
                                result.url.string());
                environment.relaunch(result.url);
                outcome = "opened_installed";
                break;
            case MoveResult::Kind::declinedReplace:
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        std::string description = "unknown error";
        try {
            // Rethrown only to get at its type; something that is not a std::exception keeps the
            // text "unknown error".
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            description = describe(error);
        } catch (...) {
        }
        AppLogger::error("Moving Marivolt to Applications failed: " + description);
        auto alert = std::make_shared<platform::ui::Alert>();
        alert->alertStyle = platform::ui::Alert::Style::warning;
        alert->messageText = localized("Marivolt Couldn\u2019t Be Moved");
        alert->informativeText =
            localized("Drag Marivolt into your Applications folder in Finder, then open it from there.") +
            "\n\n" + description;
        alert->addButton(localized("Quit"));
        try {
            co_await present(alert);
        } catch (...) {
            // A presenter that never answers still ends in the finish below.
        }
        outcome = "failed";
    }
    finish(outcome);
}

// Suspends until the presenter calls back with a response. The callback must come exactly once,
// since it resumes the continuation. `body` is a named local, so it lives in the coroutine frame
// for the whole wait.
Task<long> MoveToApplications::Flow::present(std::shared_ptr<platform::ui::Alert> alert) {
    auto body = [this, alert](platform::core::Continuation<long> continuation) {
        environment.presentAlert(alert, [continuation](long response) { continuation.resume(response); });
    };
    co_return co_await platform::core::withContinuation<long>(body);
}

// The three texts are English keys, translated here. Only the first button yields true; every
// other response counts as "Quit", which is also the way to decline the replacement.
Task<bool> MoveToApplications::Flow::ask(const std::string& title, const std::string& message,
                                         const std::string& button) {
    environment.activate();
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->messageText = localized(title);
    alert->informativeText = localized(message);
    alert->addButton(localized(button));
    alert->addButton(localized("Quit"));
    const long response = co_await present(alert);
    co_return response == platform::ui::ModalResponse::firstButton;
}

void MoveToApplications::Flow::finish(const std::string& outcome) {
    trackEvent(MarivoltEvent::appTranslocated,
               MarivoltEventProperties{{MarivoltEventProperty::location, location.logName()},
                                       {MarivoltEventProperty::outcome, outcome}});
    // Copied out so that the delayed task holds no pointer to the Flow, which may be gone when the
    // 500 milliseconds are over. The delay runs on the flow's clock, so a substituted clock
    // controls it.
    auto terminate = environment.terminate;
    platform::core::postAfter(
        MainExecutor::shared(), std::chrono::milliseconds(500), [terminate] { terminate(); }, clock);
}

// ---- the relaunch ----

fs::path MoveToApplications::openTool() {
    // Only an absolute path is accepted: "/opt/open" is used, while "open" or an empty value falls
    // through to the default.
    if (const char* setting = std::getenv("MARIVOLT_OPEN"); setting && *setting == '/')
        return setting;
    return platform::foundation::Paths::systemPath("/usr/bin/open");
}

std::vector<std::string> MoveToApplications::relaunchArguments(pid_t pid, const fs::path& application,
                                                               const fs::path& tool) {
    // After "-c" and the script, sh assigns the next argument to $0, so "sh" fills that place and
    // the rest start at $1. For pid 4242 the script polls 4242, then runs the tool ($3) with the
    // application's path ($2). Changing the order here means changing the script.
    return {"-c",         std::string(relaunchScript), "sh", std::to_string(pid), application.string(),
            tool.string()};
}

void MoveToApplications::relaunch(const fs::path& application) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = "/bin/sh";
    configuration.arguments = relaunchArguments(::getpid(), application, openTool());
    // A session of its own, so the end of this process (and of its terminal or group) leaves the
    // shell running.
    configuration.newSession = true;
    configuration.standardOutput = platform::foundation::ProcessStream::null();
    configuration.standardError = platform::foundation::ProcessStream::null();
    // A failed start is logged and not thrown, so run() still goes on to finish().
    try {
        auto shell = platform::foundation::Process::start(configuration);
        // The handle goes out of scope here while the shell must live on, as it does its work only
        // after this process has ended.
        shell.detach();
    } catch (const std::exception& error) {
        AppLogger::error("Couldn't relaunch Marivolt from " + application.string() + ": " + describe(error));
    }
}

} // namespace marivolt
