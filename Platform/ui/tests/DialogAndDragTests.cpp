// Qt's dialogs behind the dialog presenter (answered here by pressing their buttons), and drags
// of files and images from Qt's drag events reaching the innermost drop target that takes them.
#include "Platform/ui/Dialogs.hpp"
#include "Platform/ui/Dragging.hpp"
#include "Platform/ui/Window.hpp"

#include "UiTestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include <fstream>

#include <gtest/gtest.h>

namespace platform::ui {
namespace {

using graphics::Rect;

template <class W> W* shownWidget() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        for (auto* w : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) {
                return found;
            }
        }
    }
    return nullptr;
}

TEST(QtDialogs, AlertAnswersWithTheButtonPressed) {
    auto presenter = makeQtDialogPresenter();
    auto window = Window::make(Rect{0, 0, 400, 300});
    window->orderFront();
    long response = 0;
    presenter->runAlert(
        AlertRequest{"Delete?", "It goes for good.", Alert::Style::critical, {"Delete", "Keep"}},
        window.get(), [&](long r) { response = r; });
    auto* box = shownWidget<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), "Delete?");
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    for (auto* b : box->buttons()) {
        if (b->text() == "Keep") {
            b->click();
        }
    }
    QApplication::processEvents();
    EXPECT_EQ(response, ModalResponse::secondButton);
    window->close();
}

TEST(QtDialogs, OpenPanelGivesTheChosenFileAndNothingWhenCancelled) {
    const auto folder = test::runFolder() / "open-panel";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "clip.mp4") << "x";
    auto presenter = makeQtDialogPresenter();
    std::optional<std::vector<std::filesystem::path>> chosen;
    OpenPanelRequest request;
    request.directory = folder;
    request.allowedExtensions = {"mp4"};
    presenter->runOpenPanel(request, nullptr, [&](std::vector<std::filesystem::path> p) { chosen = p; });
    auto* dialog = shownWidget<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    // Typed into the dialog's name field, as a user would.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("clip.mp4");
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, std::vector<std::filesystem::path>{folder / "clip.mp4"});

    chosen.reset();
    presenter->runOpenPanel(request, nullptr, [&](std::vector<std::filesystem::path> p) { chosen = p; });
    dialog = shownWidget<QFileDialog>();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    QApplication::processEvents();
    ASSERT_TRUE(chosen);
    EXPECT_TRUE(chosen->empty());
}

struct RecordingTarget : DropTargetView {
    bool draggingEntered(const DraggingInfo&) override {
        log.push_back("entered");
        return true;
    }
    void draggingUpdated(const DraggingInfo&) override { log.push_back("updated"); }
    void draggingExited() override { log.push_back("exited"); }
    bool performDragOperation(const DraggingInfo& info) override {
        log.push_back("drop");
        dropped = info;
        return true;
    }
    std::vector<std::string> log;
    DraggingInfo dropped;
};

/// Sends one of Qt's drag events to the window's surface; true when it was accepted.
template <class E> bool drag(Window& window, QPoint at, const QMimeData* data) {
    E event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.surface(), &event);
    return event.isAccepted();
}

TEST(DropTargets, FilesAndImagesReachTheTargetThatTakesThem) {
    auto window = Window::make(Rect{0, 0, 300, 200});
    auto files = std::make_shared<RecordingTarget>();
    files->draggedTypes = {DragType::fileURL};
    files->setFrame(Rect{0, 0, 150, 200});
    auto images = std::make_shared<RecordingTarget>();
    images->draggedTypes = {DragType::image};
    images->setFrame(Rect{150, 0, 150, 200});
    window->contentView()->addSubview(files);
    window->contentView()->addSubview(images);
    window->orderFront();

    QMimeData fileData;
    fileData.setUrls({QUrl::fromLocalFile("/tmp/a.mp4"), QUrl("https://example.org/b.mp4")});
    EXPECT_TRUE(drag<QDragEnterEvent>(*window, {20, 20}, &fileData));
    EXPECT_TRUE(drag<QDragMoveEvent>(*window, {30, 20}, &fileData));
    EXPECT_FALSE(drag<QDragMoveEvent>(*window, {200, 20}, &fileData)) << "the image target takes no files";
    EXPECT_TRUE(drag<QDragMoveEvent>(*window, {40, 20}, &fileData));
    EXPECT_TRUE(drag<QDropEvent>(*window, {40, 30}, &fileData));
    EXPECT_EQ(files->log, (std::vector<std::string>{"entered", "updated", "exited", "entered", "updated",
                                                    "drop", "exited"}));
    EXPECT_EQ(files->dropped.fileURLs, std::vector<std::filesystem::path>{"/tmp/a.mp4"})
        << "local files only";
    EXPECT_EQ(files->dropped.locationInWindow, (graphics::Point{40, 30}));
    EXPECT_TRUE(images->log.empty());

    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QMimeData imageData;
    imageData.setImageData(picture);
    EXPECT_TRUE(drag<QDragEnterEvent>(*window, {200, 50}, &imageData));
    QDragLeaveEvent leave;
    QApplication::sendEvent(window->surface(), &leave);
    EXPECT_TRUE(drag<QDragEnterEvent>(*window, {200, 50}, &imageData));
    EXPECT_TRUE(drag<QDropEvent>(*window, {200, 50}, &imageData));
    EXPECT_EQ(images->log,
              (std::vector<std::string>{"entered", "exited", "entered", "updated", "drop", "exited"}));
    ASSERT_EQ(images->dropped.images.size(), 1u);
    EXPECT_EQ(images->dropped.images[0].width(), 4);

    // Plain text is nothing a window takes.
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(drag<QDragEnterEvent>(*window, {20, 20}, &text));
    window->close();
}

} // namespace
} // namespace platform::ui
