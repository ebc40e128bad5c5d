/*
 * Turns an exception of the start into a folder and a reason, words both for the user, and reports
 * them before the process ends. `from` picks the known error types, the text methods build the
 * localized wording, and `reportStartupFailure` sends it to standard error and the log first, then
 * to an alert if one can be shown. Each path through the report ends in `finish` with the exit
 * status.
 */
#include "Marivolt/Shell/Launch/StartupFailure.hpp"

#include "Marivolt/Library/DataStore.hpp"
#include "PelwarnFoundation/Bundle/AppSupport.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UserDefaultsFolderError.hpp"
#include "Platform/ui/Alert.hpp"

#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

std::string localized(const char* english) {
    return pelwarn::Bundle::main().localizedString(english);
}

} // namespace

void writeStandardError(const std::string& text) {
    std::size_t written = 0;
    // `write` may take just part of the text, so the loop goes on from the first byte not yet
    // written.
    while (written < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        // An error ends the attempt quietly, as there is no other place to report it from here.
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

std::optional<StartupFailure> StartupFailure::from(const std::exception& error) {
    if (const auto* store = dynamic_cast<const DataStoreError*>(&error)) {
        StartupFailure failure;
        failure.folder = store->folder();
        // The reason the store gives is preferred; its general message stands in when there is
        // none, so the alert does not end after the colon.
        failure.reason = store->reason().empty() ? store->message() : store->reason();
        // Without a folder of its own the error is shown against the application support folder,
        // so the text still names a place.
        if (failure.folder.empty())
            failure.folder = platform::foundation::Paths::applicationSupport();
        return failure;
    }
    if (const auto* support = dynamic_cast<const pelwarn::AppSupportError*>(&error)) {
        return StartupFailure{platform::foundation::Paths::applicationSupport(), support->reason()};
    }
    if (const auto* suite = dynamic_cast<const platform::foundation::UserDefaultsFolderError*>(&error)) {
        return StartupFailure{suite->folder(), suite->reason()};
    }
    if (const auto* files = dynamic_cast<const fs::filesystem_error*>(&error)) {
        return StartupFailure{files->path1(), files->code().message()};
    }
    return std::nullopt;
}

std::string StartupFailure::messageText() const {
    return localized("Marivolt can\u2019t use its data folder");
}

std::string StartupFailure::informativeText() const {
    // The markers are numbered so that a translation can put the reason before the folder.
    std::string text = localized("The folder \u201c%1$@\u201d couldn\u2019t be created or opened: %2$@");
    for (const auto& [marker, value] : {std::pair<std::string, std::string>{"%1$@", folder.string()},
                                        std::pair<std::string, std::string>{"%2$@", reason}}) {
        // A marker the translation leaves out is skipped, and its value is then missing from the
        // text.
        if (const auto at = text.find(marker); at != std::string::npos)
            text.replace(at, marker.size(), value);
    }
    return text;
}

std::string StartupFailure::logLine() const {
    return messageText() + ". " + informativeText();
}

std::shared_ptr<platform::ui::Alert> StartupFailure::makeAlert() const {
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::critical;
    alert->messageText = messageText();
    alert->informativeText = informativeText();
    alert->addButton(localized("Quit"));
    return alert;
}

void reportStartupFailure(const StartupFailure& failure, bool showAlert, std::function<void(int)> finish) {
    // Written before the alert is made, so the message is out even if the alert never appears.
    writeStandardError("Marivolt: " + failure.logLine() + "\n");
    pelwarn::AppLogger::error(failure.logLine(), "StartupFailure", "reportStartupFailure()", __LINE__);
    if (!showAlert) {
        // Without an alert `finish` runs inside this call, so the caller must be ready for it
        // before reporting.
        finish(StartupFailure::exitStatus);
        return;
    }
    auto alert = failure.makeAlert();
    // The alert keeps itself until its answer, and a turn of the main executor after it (it is
    // still answering then); the application ends on the answer.
    alert->show([alert, finish = std::move(finish)](long) {
        platform::core::MainExecutor::shared().post([keep = alert] {});
        finish(StartupFailure::exitStatus);
    });
}

} // namespace marivolt
