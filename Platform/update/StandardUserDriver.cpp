/*
 * Turns the updater's steps into dialogs and their button presses into callbacks. Each show method
 * builds an alert with makeAlert and passes it to present, which takes down the current alert,
 * keeps the new one in current_ and translates the answer through the given completion. Replaced
 * and answered alerts both go through retire, which hands the last reference held here to the main
 * executor. Progress updates reach the download alert through a weak pointer and stop once another
 * dialog has taken its place.
 */
#include "Platform/update/StandardUserDriver.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/update/UpdateStrings.hpp"

namespace platform::update {

namespace {

// Gives the zero-based position of the pressed button, in the order in which makeAlert added them:
// a response of firstButton gives 0, firstButton + 1 gives 1.
long index(long response) {
    return response - ui::ModalResponse::firstButton;
}

std::shared_ptr<ui::Alert> makeAlert(std::string message, std::string informative,
                                     std::initializer_list<std::string> buttons,
                                     ui::Alert::Style style = ui::Alert::Style::informational) {
    auto alert = std::make_shared<ui::Alert>();
    alert->messageText = std::move(message);
    alert->informativeText = std::move(informative);
    alert->alertStyle = style;
    // The order of the titles matters, because the callers decide by position and not by title.
    for (const auto& title : buttons)
        alert->addButton(title);
    return alert;
}

} // namespace

StandardUserDriver::StandardUserDriver(std::string applicationName) : app_(std::move(applicationName)) {}

StandardUserDriver::~StandardUserDriver() = default;

// The old alert is retired before the new one becomes current. Its own completion is not run, so
// replacing a dialog never counts as an answer to it.
void StandardUserDriver::present(std::shared_ptr<ui::Alert> alert, std::function<void(long)> completion) {
    dismiss();
    // Which dialog is up, for whoever follows the log (the end-to-end run answers them).
    static const foundation::SystemLog log("com.pelwarn.update", "dialogs");
    log.log(foundation::LogType::info, "Showing the update dialog \"" + alert->messageText + "\"");
    current_ = alert;
    // A weak pointer lets the completion recognise its alert without owning it; a strong one would
    // keep the alert alive for as long as the completion exists.
    std::weak_ptr<ui::Alert> shown = alert;
    alert->show([this, shown, completion = std::move(completion)](long response) {
        // The alert is retired before the completion runs, which leaves current_ empty. The
        // completion can then present the next dialog without that one being taken down here. If
        // another alert is already current, it is left alone.
        if (auto self = shown.lock(); self && current_ == self)
            retire(std::move(current_));
        if (completion)
            completion(response);
    });
}

void StandardUserDriver::retire(std::shared_ptr<ui::Alert> alert) {
    // An alert is released on a later turn of the main loop, never inside its own completion;
    // released unanswered, it closes without calling it.
    core::MainExecutor::shared().post([alert = std::move(alert)] {});
}

void StandardUserDriver::dismiss() {
    if (current_)
        retire(std::move(current_));
}

void StandardUserDriver::showChecking(std::function<void()> cancel) {
    // There is one button, so whatever the response, it means cancel. Taking the dialog down
    // through dismissChecking does not call it.
    present(makeAlert(strings::checkingTitle(), "", {strings::cancelButton()}),
            [cancel = std::move(cancel)](long) {
                if (cancel)
                    cancel();
            });
}

void StandardUserDriver::dismissChecking() {
    dismiss();
}

void StandardUserDriver::showUpToDate(const std::string& currentVersion) {
    present(makeAlert(strings::upToDateTitle(), strings::upToDateText(app_, currentVersion),
                      {strings::okButton()}),
            {});
}

void StandardUserDriver::showUpdateFound(const UpdateItem& item, const std::string& currentVersion,
                                         std::function<void(Choice)> reply) {
    present(
        makeAlert(
            strings::updateAvailableTitle(app_),
            strings::updateAvailableText(app_, item.displayVersionString, currentVersion, item.releaseNotes),
            {strings::installUpdateButton(), strings::skipThisVersionButton(), strings::laterButton()}),
        [reply = std::move(reply)](long response) {
            auto which = index(response);
            // Only the first two positions are told apart. Any other response counts as later, so
            // an unexpected value neither installs nor skips.
            reply(which == 0 ? Choice::install : which == 1 ? Choice::skip : Choice::later);
        });
}

void StandardUserDriver::showDownloading(const UpdateItem& item, std::function<void()> cancel) {
    auto alert = makeAlert(strings::downloadingTitle(app_, item.displayVersionString),
                           strings::downloadingText(0, item.archiveLength), {strings::cancelButton()});
    // Remembered apart from current_, so that showDownloadProgress can tell whether the alert on
    // screen is still the download's.
    downloading_ = alert;
    present(alert, [cancel = std::move(cancel)](long) {
        if (cancel)
            cancel();
    });
}

void StandardUserDriver::showDownloadProgress(std::uint64_t done, std::uint64_t total) {
    // The downloading alert's line, redrawn when the whole megabytes change.
    auto text = strings::downloadingText(done, total);
    auto alert = downloading_.lock();
    // A progress report that arrives after the dialog was closed or replaced is dropped here, and
    // so does not write over another dialog's text.
    if (alert && alert == current_ && alert->informativeText != text)
        alert->setInformativeText(text);
}

void StandardUserDriver::dismissDownloading() {
    dismiss();
}

void StandardUserDriver::showReadyToInstall(const UpdateItem& item, std::function<void(bool)> reply) {
    present(makeAlert(strings::readyToInstallTitle(),
                      strings::readyToInstallText(app_, item.displayVersionString),
                      {strings::installAndRelaunchButton(), strings::laterButton()}),
            [reply = std::move(reply)](long response) { reply(index(response) == 0); });
}

void StandardUserDriver::showError(const UpdateError& error) {
    present(makeAlert(strings::errorTitle(), error.localizedDescription(), {strings::okButton()},
                      ui::Alert::Style::warning),
            {});
}

void StandardUserDriver::showPackageManaged(const UpdateItem& item, std::function<void(bool)> reply) {
    // Both lists are named locals because an initializer_list does not own its strings; their
    // arrays must live until makeAlert has copied the titles into the alert.
    std::initializer_list<std::string> withPage = {strings::openReleasePageButton(), strings::okButton()};
    std::initializer_list<std::string> withoutPage = {strings::okButton()};
    bool hasPage = item.releasePageURL.has_value();
    // Without a page, OK is the first button and has position 0 too. Checking hasPage as well
    // keeps that press from being reported as a wish to open the page.
    present(makeAlert(strings::packageManagerTitle(app_),
                      strings::packageManagerText(app_, item.displayVersionString),
                      hasPage ? withPage : withoutPage),
            [reply = std::move(reply), hasPage](long response) { reply(hasPage && index(response) == 0); });
}

} // namespace platform::update
