/*
 * Shows alerts and file panels through one replaceable presenter for the process. Callers go
 * through dialogPresenter(), which makes the Qt presenter on first use and again after
 * setDialogPresenter(nullptr). The Qt presenter starts each dialog and returns, and the answer
 * comes later through the completion. Alerts are kept alive in shown_ until answered, while the
 * open panel deletes itself when closed. The presenter slot and shown_ have no lock, so they
 * belong to one thread.
 */
#include "Platform/ui/Dialogs.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/ContentType.hpp"

#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QFileDialog>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace platform::ui {

// Declared outside the unnamed namespace so that it has external linkage;
// QtDialogPresenter::runSavePanel forwards to it.
void runQtSavePanel(const SavePanelRequest& request, Window* window,
                    std::function<void(std::optional<std::filesystem::path>)> completion);

namespace {

class QtDialogPresenter final : public DialogPresenter {
public:
    void runAlert(const AlertRequest& request, Window* window,
                  std::function<void(long)> completion) override {
        auto alert = std::make_shared<Alert>();
        alert->messageText = request.messageText;
        alert->informativeText = request.informativeText;
        alert->alertStyle = request.style;
        for (auto& b : request.buttons) {
            alert->addButton(b);
        }
        // The local pointer ends with this call, before the user answers, so shown_ holds the
        // alert meanwhile.
        shown_.push_back(alert);
        // The raw pointer is a key for release() to compare, and is not dereferenced there.
        Alert* raw = alert.get();
        alert->beginSheetModal(window, [this, raw, completion = std::move(completion)](long response) {
            // Released on a later turn: its message box is still sending the click now.
            auto keep = release(raw);
            if (completion) {
                completion(response);
            }
            if (keep) {
                // The queued call holds a copy of keep, so the alert outlives this handler and is
                // let go when the event loop runs the call.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [keep] {}, Qt::QueuedConnection);
            }
        });
    }

    void runOpenPanel(const OpenPanelRequest& request, Window* window,
                      std::function<void(std::vector<std::filesystem::path>)> completion) override {
        auto* dialog = new QFileDialog(window ? window->surface() : nullptr);
        // Nothing here keeps the dialog, so closing it must also free it.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Qt's own dialog is used, and the label texts and options set below act on it.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        if (!request.title.empty()) {
            dialog->setWindowTitle(QString::fromStdString(request.title));
        }
        if (!request.message.empty()) {
            dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
        }
        if (!request.prompt.empty()) {
            dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
        }
        if (request.canChooseDirectories && !request.canChooseFiles) {
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            // ReadOnly takes away the means to make new folders in the dialog.
            dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        } else {
            dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                                : QFileDialog::ExistingFile);
        }
        // The types' extensions join the extensions asked for.
        auto extensions = request.allowedExtensions;
        for (auto& e : foundation::ContentType::fileExtensions(request.allowedContentTypes)) {
            extensions.push_back(e);
        }
        if (!extensions.empty()) {
            QStringList patterns;
            for (auto& e : extensions) {
                patterns << "*." + QString::fromStdString(e);
            }
            // The patterns form one filter, separated by spaces: jpg and png give "*.jpg *.png".
            // With no extensions no filter is set and files of any type show.
            dialog->setNameFilter(patterns.join(' '));
        }
        if (!request.directory.empty()) {
            dialog->setDirectory(QString::fromStdString(request.directory.string()));
        }
        // Both handlers need the one completion, so they share it. Whichever runs first swaps it
        // for null before calling it, so it runs at most once, even if the call leads to another
        // signal. An empty completion is skipped by the same test.
        auto done =
            std::make_shared<std::function<void(std::vector<std::filesystem::path>)>>(std::move(completion));
        QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& files) {
            std::vector<std::filesystem::path> paths;
            for (auto& f : files) {
                paths.emplace_back(f.toStdString());
            }
            if (auto run = std::exchange(*done, nullptr)) {
                run(std::move(paths));
            }
        });
        QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] {
            if (auto run = std::exchange(*done, nullptr)) {
                // Cancelling is reported as an empty list of paths.
                run({});
            }
        });
        dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // open() returns at once, unlike exec(), which would wait in an event loop of its own.
        dialog->open();
    }

    void runSavePanel(const SavePanelRequest& request, Window* window,
                      std::function<void(std::optional<std::filesystem::path>)> completion) override {
        runQtSavePanel(request, window, std::move(completion));
    }

private:
    // Hands the ownership in shown_ over to the caller, or gives null when the alert is not
    // listed.
    std::shared_ptr<Alert> release(Alert* alert) {
        auto it = std::find_if(shown_.begin(), shown_.end(), [&](auto& a) { return a.get() == alert; });
        if (it == shown_.end()) {
            return nullptr;
        }
        auto keep = std::move(*it);
        shown_.erase(it);
        return keep;
    }
    std::vector<std::shared_ptr<Alert>> shown_;
};

std::shared_ptr<DialogPresenter>& current() {
    static std::shared_ptr<DialogPresenter> presenter;
    return presenter;
}

} // namespace

void DialogPresenter::runSavePanel(const SavePanelRequest&, Window*,
                                   std::function<void(std::optional<std::filesystem::path>)> completion) {
    // Posted rather than called here, so the caller gets its answer after this call has returned,
    // as with a panel that is shown.
    core::MainExecutor::shared().post([completion] { completion(std::nullopt); });
}

std::shared_ptr<DialogPresenter> makeQtDialogPresenter() {
    return std::make_shared<QtDialogPresenter>();
}

// The reference holds while this presenter stays set: setDialogPresenter drops the slot's share of
// it, so fetch it afresh for each use instead of storing it.
DialogPresenter& dialogPresenter() {
    auto& p = current();
    if (!p) {
        p = makeQtDialogPresenter();
    }
    return *p;
}

void setDialogPresenter(std::shared_ptr<DialogPresenter> presenter) {
    current() = std::move(presenter);
}

} // namespace platform::ui
