// Work that waits for the paints pending now: Qt posts a widget's update request at low
// priority, so an event posted below that priority is delivered after the paint it follows.

#include "Platform/declarative/Core.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>

#include <utility>

namespace platform::declarative::detail {

namespace {

const QEvent::Type kAfterPaintEvent = QEvent::Type(QEvent::registerEventType());

class AfterPaintEvent final : public QEvent {
public:
    explicit AfterPaintEvent(std::function<void()> work) : QEvent(kAfterPaintEvent), work_(std::move(work)) {}
    void run() {
        if (auto work = std::exchange(work_, nullptr)) {
            work();
        }
    }

private:
    std::function<void()> work_;
};

class AfterPaintReceiver final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == kAfterPaintEvent) {
            static_cast<AfterPaintEvent*>(e)->run();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

void afterNextPaint(std::function<void()> work) {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        core::MainExecutor::shared().post(std::move(work));
        return;
    }
    // Made on the main thread once; it outlives any one application (a test may make several).
    static auto* receiver = new AfterPaintReceiver;
    QCoreApplication::postEvent(receiver, new AfterPaintEvent(std::move(work)), Qt::LowEventPriority - 1);
}

} // namespace platform::declarative::detail
