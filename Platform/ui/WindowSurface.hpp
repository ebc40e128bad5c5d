#pragma once

// The Qt widget behind a Window. Only the source files of Window use it.

#include "Platform/core/Clock.hpp"
#include "Platform/ui/Dragging.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QWidget>

class QPainter;
class QRegion;

namespace platform::ui {

/// The Qt widget a window draws into and takes its input from.
class Window::Surface final : public QWidget {
public:
    explicit Surface(Window& owner);

    /// Watches the native window: an exposed window whose pictures went straight to the server has
    /// an older picture in its backing store, which Qt would otherwise copy back as it stands.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

    void paintContent(QPainter& p, core::Clock::TimePoint now, const QRegion* region,
                      const Renderer::Options::DeviceShift* shift = nullptr);
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent*) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    static DraggingInfo draggingInfo(const QDropEvent& e);

    void key(QKeyEvent* e, Event::Type type);

    /// Covers the changes waiting for a redraw when this paint draws the whole window (an expose
    /// after a resize): it draws them as they stand, so the redraw has nothing left to repaint.
    void takeWaitingDamage(const QRegion& region);

    Window& owner_;
    // Whether changes were waiting for a redraw when this paint began (its damage then does not
    // hold them all, so the group rasters are not brought up to date from it).
    bool changesWaiting_ = false;
    // The click count of the press in progress: its release carries it too, so a tap counted on
    // the release sees the click (Qt's releases carry none).
    int pressClickCount_ = 0;
};

} // namespace platform::ui
