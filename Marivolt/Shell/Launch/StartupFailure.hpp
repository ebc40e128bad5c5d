#pragma once

// A store or folder the application cannot make as it starts (an unwritable data folder, a disk
// that refuses the library's store): the user is told which folder and why, in an alert and on
// standard error, and the application ends with a non-zero status instead of stopping on the
// error it cannot handle.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class Alert;
}

namespace marivolt {

struct StartupFailure {
    // The status the application ends with.
    static constexpr int exitStatus = 1;

    std::filesystem::path folder;
    std::string reason;

    // The failure an error of the start stands for: the data store's, the application support
    // folder's, a defaults suite's folder, or a file system error; nothing for any other error
    // (which stays a crash).
    static std::optional<StartupFailure> from(const std::exception& error);

    // "Marivolt can't use its data folder" and "The folder “<folder>” couldn't be created or
    // opened: <reason>".
    std::string messageText() const;
    std::string informativeText() const;
    // Both on one line, as standard error and the log get it.
    std::string logLine() const;
    std::shared_ptr<platform::ui::Alert> makeAlert() const;
};

// Writes the failure to standard error and the log, then shows its alert when `showAlert` (a
// display can show it) and calls `finish(exitStatus)` once the user dismissed it; without an
// alert `finish` is called at once. The alert is kept alive until then.
void reportStartupFailure(const StartupFailure& failure, bool showAlert, std::function<void(int)> finish);

// Writes the whole text to standard error, unbuffered (for messages a user must see even when
// the process ends right after).
void writeStandardError(const std::string& text);

} // namespace marivolt
