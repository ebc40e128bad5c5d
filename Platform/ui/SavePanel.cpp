// The save panel on Qt's file dialog: a suggested name, the allowed types' extensions, and the
// chosen path given the first allowed extension when it has none of them.

#include "Platform/foundation/ContentType.hpp"
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Window.hpp"

#include <QFileDialog>
#include <QStringList>

#include <algorithm>

namespace platform::ui {

// Builds the dialog, wires both outcomes to `completion` and returns before the user has answered.
// Empty request fields leave Qt's own title, label, folder and name in place. Nothing here keeps
// the dialog: WA_DeleteOnClose frees it once it closes.
void runQtSavePanel(const SavePanelRequest& request, Window* window,
                    std::function<void(std::optional<std::filesystem::path>)> completion) {
    auto* dialog = new QFileDialog(window ? window->surface() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.title.empty()) {
        dialog->setWindowTitle(QString::fromStdString(request.title));
    }
    if (!request.message.empty()) {
        dialog->setLabelText(QFileDialog::LookIn, QString::fromStdString(request.message));
    }
    auto extensions = foundation::ContentType::fileExtensions(request.allowedContentTypes);
    if (!extensions.empty()) {
        QStringList patterns;
        for (auto& e : extensions) {
            patterns << "*." + QString::fromStdString(e);
        }
        // The patterns form one space-separated filter, so png and jpg give "*.png *.jpg" and
        // files of either type show together. With png first, a name typed as "photo" comes back
        // as "photo.png".
        dialog->setNameFilter(patterns.join(' '));
        dialog->setDefaultSuffix(QString::fromStdString(extensions.front()));
    }
    if (!request.directory.empty()) {
        dialog->setDirectory(QString::fromStdString(request.directory.string()));
    }
    if (!request.nameFieldStringValue.empty()) {
        dialog->selectFile(QString::fromStdString(request.nameFieldStringValue));
    }
    // Both handlers share this one function and take it out before running it, so the completion
    // runs at most once; an empty one is skipped.
    auto done =
        std::make_shared<std::function<void(std::optional<std::filesystem::path>)>>(std::move(completion));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& file) {
        if (auto run = std::exchange(*done, nullptr)) {
            run(std::filesystem::path(file.toStdString()));
        }
    });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [done] {
        if (auto run = std::exchange(*done, nullptr)) {
            run(std::nullopt);
        }
    });
    dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // Comes after the connections because open() does not wait: the answer arrives later through
    // the signals.
    dialog->open();
}

} // namespace platform::ui
