#pragma once

// The offer to move the application into an Applications folder when it runs from somewhere it
// should not (a read-only volume, a translocated copy), the move itself and the relaunch of the
// installed copy. A launch from such a place always ends the process; only a runnable location
// lets the launch go on.

#include "MarivoltKit/Application/ApplicationLocation.hpp"
#include "PelwarnFoundation/Shared/LocalizedError.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::system {
class RunningApplication;
}
namespace platform::ui {
class Alert;
}

namespace marivolt {

// An error of the move, in the domain "Marivolt.MoveToApplications" with the code 1. The
// description is the main bundle's "Localizable" translation of the English text (what()).
class MoveToApplicationsError : public pelwarn::LocalizedError {
public:
    enum class Kind {
        quarantine, // a download flag could not be removed; the underlying error says why
        signature,  // the copy failed the code check
        stillOpen,  // the installed copy still ran after 5 seconds
    };
    static constexpr std::string_view domain = "Marivolt.MoveToApplications";
    static constexpr int code = 1;

    explicit MoveToApplicationsError(Kind kind, std::optional<std::error_code> underlying = std::nullopt);

    Kind kind() const { return kind_; }
    const std::optional<std::error_code>& underlyingError() const { return underlying_; }
    std::string localizedDescription() const override;

    static const char* englishText(Kind kind);

private:
    Kind kind_;
    std::optional<std::error_code> underlying_;
};

class MoveToApplications {
public:
    using Applications = std::vector<std::shared_ptr<platform::system::RunningApplication>>;
    // Shows the alert and calls the completion with its response (ModalResponse) on the main
    // executor, once.
    using AlertPresenter =
        std::function<void(std::shared_ptr<platform::ui::Alert> alert, std::function<void(long response)>)>;

    // What the move talks to. Every field left empty is the system's own: the main bundle, its
    // detected location, Platform/ui alerts, the default clock, the workspace's running
    // applications, the application's activation and termination, the item move of the file
    // manager, the user's Trash, and the relaunch through "/bin/sh" and the host's "open" tool.
    struct Environment {
        std::optional<std::filesystem::path> bundle;
        std::optional<ApplicationLocation> location;
        AlertPresenter presentAlert;
        platform::core::Clock* clock = nullptr;
        std::function<Applications()> runningApplications;
        std::function<void()> activate;
        std::function<void()> terminate;
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> moveItem;
        std::optional<std::filesystem::path> trashFolder;
        std::function<void(const std::filesystem::path& application)> relaunch;
    };

    // Main thread, once per launch. False when the application runs from a runnable location and
    // the launch may go on. Otherwise sets the offered flag, starts the move flow as a main
    // executor task and answers true at once: the launch stops, and the flow ends the process
    // 0.5 seconds after it has finished, whatever the user answers and whatever happens.
    static bool offerIfNeeded();
    static bool offerIfNeeded(Environment environment);

    // Set before the first question is shown, never reset: closing the last window then does not
    // end the application.
    static bool wasOffered();

    // The relaunch: "/bin/sh" waits until this process has exited, then starts the application at
    // `application` with the host's open tool ($MARIVOLT_OPEN, else "/usr/bin/open" under the
    // system root). The path and the tool are arguments of the script, never part of its text.
    // A shell that cannot be started is logged.
    static void relaunch(const std::filesystem::path& application);
    // The script and the arguments after it, for a process `pid`.
    static std::vector<std::string> relaunchArguments(pid_t pid, const std::filesystem::path& application,
                                                      const std::filesystem::path& openTool);
    static std::filesystem::path openTool();

    // "Marivolt.app", the name of the installed bundle.
    static constexpr std::string_view bundleName = "Marivolt.app";

    static void resetForTesting();

private:
    class Flow;
};

} // namespace marivolt
