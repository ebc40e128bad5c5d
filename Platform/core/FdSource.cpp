/*
 * Each readiness event crosses two threads: the I/O thread's reactor reports it, and a closure
 * posted to the target executor runs the handler under the state's mutex. The watch is one-shot,
 * so it stays quiet until deliver() re-arms it after the handler has returned. cancel() takes the
 * same mutex, which makes it wait for a handler running on another thread.
 */
#include "Platform/core/FdSource.hpp"

#include "Platform/core/EpollReactor.hpp"

#include <atomic>
#include <mutex>

namespace platform::core {

struct FdSource::State : std::enable_shared_from_this<FdSource::State> {
    std::shared_ptr<Executor> target;
    Handler handler;
    std::uint64_t watchId = 0;
    // Held while the handler runs and while cancelling; recursive, so a handler may cancel its own
    // source.
    std::recursive_mutex mutex;
    std::atomic<bool> cancelled{false};

    void deliver(FdEvents events) {
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                return;
            }
            handler(events);
            // cancel() has already removed the watch in this case, so it must not be re-armed.
            if (cancelled) {
                return; // the handler cancelled its own source
            }
        }
        IoThread::shared().reactor().rearm(watchId);
    }
};

FdSource::FdSource(int fd, FdEvents interest, Executor& target, Handler handler)
    : state_(std::make_shared<State>()) {
    state_->target = target.shared();
    state_->handler = std::move(handler);
    std::weak_ptr<State> weak = state_;
    state_->watchId = IoThread::shared().reactor().add(
        fd, interest,
        [weak](FdEvents events) {
            // Both closures hold weak pointers, so neither a registered watch nor a queued event
            // keeps a destroyed source's state alive.
            if (auto state = weak.lock()) {
                state->target->post([weak, events] {
                    if (auto s = weak.lock()) {
                        s->deliver(events);
                    }
                });
            }
        },
        /*oneShot=*/true);
}

void FdSource::cancel() {
    if (!state_) {
        return;
    }
    IoThread::shared().reactor().remove(state_->watchId);
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

bool FdSource::isCancelled() const {
    return !state_ || state_->cancelled.load();
}

} // namespace platform::core
