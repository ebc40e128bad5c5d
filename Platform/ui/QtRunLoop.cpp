/*
 * Runs the main executor and the file-descriptor watches on a Qt event loop. wakeUp() and stop()
 * each set an atomic flag and post an event to a receiver object, whose handler then drains the
 * executor or leaves the loop on the receiver's own thread. The loop pointer and the watch map
 * have no lock, so they belong to that thread.
 */
#include "Platform/ui/QtRunLoop.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace platform::ui {

namespace {

/// The event that asks the main thread to drain the main executor.
const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class QtRunLoopBackend;

/// Lives on the main thread and receives the drain and stop events posted from any thread.
class Receiver final : public QObject {
public:
    explicit Receiver(QtRunLoopBackend& owner) : owner_(owner) {}
    bool event(QEvent* event) override;

private:
    QtRunLoopBackend& owner_;
};

class QtRunLoopBackend final : public core::RunLoopBackend {
public:
    QtRunLoopBackend() : receiver_(*this) {
        if (!QCoreApplication::instance()) {
            std::fprintf(stderr, "The Qt run loop needs an application object\n");
            std::abort();
        }
    }

    void run() override {
        auto& main = core::MainExecutor::shared();
        main.runPending();
        // A stop() that came before run() ends this run after the work already queued.
        if (!stopping_.exchange(false)) {
            loop_ = std::make_unique<QEventLoop>();
            // Work may remain after runPending(), and the loop drains only on an event, so one is
            // posted before exec() blocks.
            if (main.hasPending()) {
                wakeUp();
            }
            loop_->exec();
            loop_.reset();
            // Clears the request that ended this run, or the next run() would return without
            // starting its loop.
            stopping_ = false;
        }
    }

    void stop() override {
        stopping_ = true;
        // The posted event reaches the loop once it runs; stop() before run() is seen by the flag.
        QCoreApplication::postEvent(&receiver_, new QEvent(kStopEvent));
    }

    void wakeUp() override {
        // Wake-ups are merged: three calls before the next drain post one event.
        if (!drainPosted_.exchange(true)) {
            QCoreApplication::postEvent(&receiver_, new QEvent(kDrainEvent));
        }
    }

    std::uint64_t addWatch(int fd, core::FdEvents interest,
                           std::function<void(core::FdEvents)> handler) override {
        // Ids start at 1 and are not reused after a removal.
        auto id = ++nextWatch_;
        auto& watch = watches_[id];
        // The notifiers share one handler, each reporting its own condition, so a descriptor both
        // readable and writable calls it twice.
        auto shared = std::make_shared<std::function<void(core::FdEvents)>>(std::move(handler));
        // A hang-up is watched through the read notifier and reaches the handler as readable.
        if (core::has(interest, core::FdEvents::readable) || core::has(interest, core::FdEvents::hangUp)) {
            watch.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
            QObject::connect(watch.read.get(), &QSocketNotifier::activated, watch.read.get(),
                             [shared] { (*shared)(core::FdEvents::readable); });
        }
        if (core::has(interest, core::FdEvents::writable)) {
            watch.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
            QObject::connect(watch.write.get(), &QSocketNotifier::activated, watch.write.get(),
                             [shared] { (*shared)(core::FdEvents::writable); });
        }
        // Made whatever the interest, so errors are reported even to a caller that asked only for
        // readable.
        watch.exception = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
        QObject::connect(watch.exception.get(), &QSocketNotifier::activated, watch.exception.get(),
                         [shared] { (*shared)(core::FdEvents::error); });
        return id;
    }

    void removeWatch(std::uint64_t id) override {
        auto it = watches_.find(id);
        if (it != watches_.end()) {
            // A handler may remove its own watch: the notifiers go once control is back in the loop.
            for (auto* notifier :
                 {it->second.read.release(), it->second.write.release(), it->second.exception.release()}) {
                if (notifier) {
                    // Deletion is deferred, so disabling is what stops further activations at
                    // once.
                    notifier->setEnabled(false);
                    notifier->deleteLater();
                }
            }
            watches_.erase(it);
        }
    }

    void drain() {
        // Cleared before the work runs, so that work queued meanwhile posts a new event; cleared
        // afterwards, that wake-up would be lost.
        drainPosted_ = false;
        auto& main = core::MainExecutor::shared();
        main.runPending();
        if (main.hasPending()) {
            wakeUp();
        }
    }

    void stopNow() {
        // A stop event can outlast its request: after a stop() before run(), the flag is already
        // used up when the event arrives in a later loop, and it must not end that one.
        if (loop_ && stopping_) {
            loop_->exit(0);
        }
    }

    static inline const QEvent::Type kStopEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

private:
    struct WatchEntry {
        // The read and write notifiers stay null unless the interest asked for them.
        std::unique_ptr<QSocketNotifier> read, write, exception;
    };

    Receiver receiver_;
    // Set only while run() is inside its loop.
    std::unique_ptr<QEventLoop> loop_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> drainPosted_{false};
    std::map<std::uint64_t, WatchEntry> watches_;
    std::uint64_t nextWatch_ = 0;
};

bool Receiver::event(QEvent* event) {
    if (event->type() == kDrainEvent) {
        owner_.drain();
        return true;
    }
    if (event->type() == QtRunLoopBackend::kStopEvent) {
        owner_.stopNow();
        return true;
    }
    return QObject::event(event);
}

} // namespace

// The receiver belongs to the thread that calls this, and its events are delivered there, so call
// it on the thread that will run the loop.
std::unique_ptr<core::RunLoopBackend> makeQtRunLoopBackend() {
    return std::make_unique<QtRunLoopBackend>();
}

} // namespace platform::ui
