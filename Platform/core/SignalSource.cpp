/*
 * Carries a POSIX signal out of signal-handler context into ordinary code. noteSignal() writes the
 * signal number to a pipe; on the I/O thread, SignalRegistry::dispatch() drains that pipe, looks
 * up the listening sources and posts to the executor of each. The first source for a signal
 * installs noteSignal(), and removing the last one restores the action that was there before. The
 * registry holds sources weakly under its own mutex, while each State has a separate one for its
 * handler and cancellation.
 */
#include "Platform/core/SignalSource.hpp"

#include "Platform/core/EpollReactor.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::core {

struct SignalSource::State {
    int signal = 0;
    std::shared_ptr<Executor> target;
    std::function<void()> handler;
    std::recursive_mutex mutex; // held while the handler runs and while cancelling
    std::atomic<bool> cancelled{false};
};

namespace {

// The write end of the pipe the signal handler notes arrivals in; read on the I/O thread.
std::atomic<int> gSignalPipeWrite{-1};

// Interrupts a thread at an arbitrary point, so it takes no lock and allocates nothing: write() is
// async-signal-safe, and errno is put back for the interrupted code. Signal numbers below NSIG fit
// in one byte.
extern "C" void noteSignal(int signal) {
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signal);
    int fd = gSignalPipeWrite.load();
    if (fd >= 0) {
        [[maybe_unused]] auto written = write(fd, &byte, 1);
    }
    errno = saved;
}

/// Which sources listen to which signal, and the actions they replaced.
class SignalRegistry {
public:
    static SignalRegistry& shared() {
        // Never destroyed, because the reactor callback made in ensurePipe() keeps a raw this.
        static auto* registry = new SignalRegistry();
        return *registry;
    }

    void add(const std::shared_ptr<SignalSource::State>& state) {
        std::lock_guard lock(mutex_);
        // The pipe must exist before noteSignal() is installed; a signal arriving earlier would
        // find the descriptor at -1 and go unrecorded.
        ensurePipe();
        auto& listeners = listeners_[state->signal];
        if (listeners.empty()) {
            struct sigaction action {};
            action.sa_handler = noteSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            struct sigaction previous {};
            if (sigaction(state->signal, &action, &previous) != 0) {
                // Takes back the empty entry that operator[] made above, so that an entry in
                // listeners_ means an installed action.
                listeners_.erase(state->signal);
                throw std::system_error(errno, std::generic_category(), "sigaction");
            }
            previous_[state->signal] = previous;
        }
        listeners.push_back(state);
    }

    void remove(const std::shared_ptr<SignalSource::State>& state) {
        std::lock_guard lock(mutex_);
        auto found = listeners_.find(state->signal);
        if (found == listeners_.end()) {
            return;
        }
        auto& listeners = found->second;
        // Expired sources are swept out as well, so they cannot keep the action installed after
        // the last live one leaves.
        std::erase_if(listeners, [&](const std::weak_ptr<SignalSource::State>& weak) {
            auto other = weak.lock();
            return !other || other == state;
        });
        if (listeners.empty()) {
            sigaction(state->signal, &previous_[state->signal], nullptr);
            previous_.erase(state->signal);
            listeners_.erase(found);
        }
    }

private:
    void ensurePipe() {
        if (readFd_ >= 0) {
            return;
        }
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            throw std::system_error(errno, std::generic_category(), "pipe2");
        }
        readFd_ = fds[0];
        gSignalPipeWrite = fds[1];
        IoThread::shared().reactor().add(readFd_, FdEvents::readable, [this](FdEvents) { dispatch(); });
    }

    void dispatch() {
        unsigned char buffer[256];
        std::vector<int> arrived;
        ssize_t length;
        while ((length = read(readFd_, buffer, sizeof buffer)) > 0) {
            for (ssize_t i = 0; i < length; ++i) {
                // Repeats within one drain collapse: bytes 1, 1, 15, 1 give arrived {1, 15}, so a
                // source for signal 1 is posted to once.
                if (std::find(arrived.begin(), arrived.end(), buffer[i]) == arrived.end()) {
                    arrived.push_back(buffer[i]);
                }
            }
        }
        std::vector<std::shared_ptr<SignalSource::State>> targets;
        {
            std::lock_guard lock(mutex_);
            for (int signal : arrived) {
                auto found = listeners_.find(signal);
                if (found == listeners_.end()) {
                    continue;
                }
                for (auto& weak : found->second) {
                    if (auto state = weak.lock()) {
                        targets.push_back(std::move(state));
                    }
                }
            }
        }
        // mutex_ is released by now, so a handler that post() happened to run inline could add or
        // cancel sources without deadlocking on it.
        for (auto& state : targets) {
            std::weak_ptr<SignalSource::State> weak = state;
            state->target->post([weak] {
                auto s = weak.lock();
                if (!s) {
                    return;
                }
                std::lock_guard lock(s->mutex);
                if (!s->cancelled.load()) {
                    s->handler();
                }
            });
        }
    }

    std::mutex mutex_; // guards listeners_, previous_, readFd_
    std::map<int, std::vector<std::weak_ptr<SignalSource::State>>> listeners_;
    std::map<int, struct sigaction> previous_;
    int readFd_ = -1;
};

} // namespace

SignalSource::SignalSource(int signal, Executor& target, std::function<void()> handler) {
    if (signal <= 0 || signal >= NSIG || signal == SIGKILL || signal == SIGSTOP) {
        throw std::invalid_argument("SignalSource: signal " + std::to_string(signal) + " cannot be caught");
    }
    state_ = std::make_shared<State>();
    state_->signal = signal;
    state_->target = target.shared();
    state_->handler = std::move(handler);
    // Registered last, because a signal can be dispatched to the state as soon as the registry
    // knows it, and the target and handler must be set by then.
    SignalRegistry::shared().add(state_);
}

void SignalSource::cancel() {
    if (!state_) {
        return;
    }
    {
        // Waits for a handler running on another thread. The flag goes up before the registry is
        // touched, so calls already posted do nothing, and only the first cancel() gets past the
        // exchange to remove(). The block ends before that call, so the state's mutex is not held
        // by it while waiting for the registry's.
        std::lock_guard lock(state_->mutex);
        if (state_->cancelled.exchange(true)) {
            return;
        }
    }
    SignalRegistry::shared().remove(state_);
}

bool SignalSource::isCancelled() const {
    return !state_ || state_->cancelled.load();
}

} // namespace platform::core
