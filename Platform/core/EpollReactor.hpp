#pragma once

#include "Platform/core/FdEvents.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::core {

/// An epoll set with a wake-up event: file descriptors are registered with a handler, and poll()
/// waits and calls the handlers of the ready ones on the polling thread. Registration is safe from
/// any thread. Used by the epoll run loop on the main thread and by the I/O thread.
class EpollReactor {
public:
    using Handler = std::function<void(FdEvents)>;

    EpollReactor(); // throws std::system_error
    ~EpollReactor();
    EpollReactor(const EpollReactor&) = delete;
    EpollReactor& operator=(const EpollReactor&) = delete;

    /// Watches `fd` for `interest` (hang-up and error are always reported). With `oneShot`, the
    /// watch fires once and then waits for rearm(). Returns the watch's id; throws
    /// std::system_error when the descriptor cannot be watched.
    std::uint64_t add(int fd, FdEvents interest, Handler handler, bool oneShot = false);
    void rearm(std::uint64_t id);
    /// Stops the watch. Its handler is not called after remove() returns, except by a poll() on
    /// another thread that had already begun calling it.
    void remove(std::uint64_t id);

    /// Waits up to `timeoutMs` (-1: until something happens) and calls the ready handlers.
    void poll(int timeoutMs);
    /// Makes a poll() in progress (or the next one) return. Safe from any thread.
    void wakeUp();

private:
    struct Watch {
        int fd;
        std::uint32_t mask;
        Handler handler;
        std::atomic<bool> removed{false};
    };

    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_; // guards watches_ and nextId_
    std::map<std::uint64_t, std::shared_ptr<Watch>> watches_;
    std::uint64_t nextId_ = 1;
};

/// One background thread polling a reactor: where file-descriptor sources and file watchers wait.
/// Handlers run on it and must be quick (they post to the source's executor).
class IoThread {
public:
    static IoThread& shared();
    EpollReactor& reactor() { return reactor_; }

private:
    IoThread();
    EpollReactor reactor_;
};

} // namespace platform::core
