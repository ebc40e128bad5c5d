/*
 * Waits on many file descriptors with one epoll set and passes each readiness report to the
 * handler registered for it. add() files a watch under a fresh id and gives the kernel that id;
 * poll() looks it up again under the mutex, then runs the handlers unlocked. An eventfd in the
 * same set lets wakeUp() end a wait. IoThread runs this loop on a detached thread.
 */
#include "Platform/core/EpollReactor.hpp"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::core {

namespace {

// Tags the eventfd's own entry in the set. Watch ids start at 1, so none can collide with it.
constexpr std::uint64_t kWakeId = 0;

// Reads errno, so it has to run before a cleanup call such as close() can overwrite it.
std::system_error systemError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

std::uint32_t toEpoll(FdEvents interest, bool oneShot) {
    std::uint32_t mask = EPOLLRDHUP;
    if (has(interest, FdEvents::readable)) {
        mask |= EPOLLIN;
    }
    if (has(interest, FdEvents::writable)) {
        mask |= EPOLLOUT;
    }
    if (oneShot) {
        mask |= EPOLLONESHOT;
    }
    return mask;
}

FdEvents fromEpoll(std::uint32_t events) {
    FdEvents result = FdEvents::none;
    if (events & (EPOLLIN | EPOLLPRI)) {
        result |= FdEvents::readable;
    }
    if (events & EPOLLOUT) {
        result |= FdEvents::writable;
    }
    if (events & (EPOLLHUP | EPOLLRDHUP)) {
        result |= FdEvents::hangUp;
    }
    if (events & EPOLLERR) {
        result |= FdEvents::error;
    }
    return result;
}

} // namespace

EpollReactor::EpollReactor() {
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    if (epollFd_ < 0) {
        throw systemError("epoll_create1");
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        auto error = systemError("eventfd");
        close(epollFd_);
        throw error;
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeId;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event) != 0) {
        auto error = systemError("epoll_ctl");
        close(wakeFd_);
        close(epollFd_);
        throw error;
    }
}

EpollReactor::~EpollReactor() {
    close(wakeFd_);
    close(epollFd_);
}

std::uint64_t EpollReactor::add(int fd, FdEvents interest, Handler handler, bool oneShot) {
    auto watch = std::make_shared<Watch>();
    watch->fd = fd;
    watch->mask = toEpoll(interest, oneShot);
    watch->handler = std::move(handler);
    // Held across both the kernel call and the insertion: another thread's poll() may receive an
    // event for this id at once, and its lookup then waits until the watch is in the map.
    std::lock_guard lock(mutex_);
    auto id = nextId_++;
    epoll_event event{};
    event.events = watch->mask;
    event.data.u64 = id;
    if (epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        throw systemError("epoll_ctl(ADD)");
    }
    watches_.emplace(id, std::move(watch));
    return id;
}

void EpollReactor::rearm(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = watches_.find(id);
    if (found == watches_.end()) {
        return;
    }
    epoll_event event{};
    event.events = found->second->mask;
    event.data.u64 = id;
    // After a one-shot event the descriptor stays in the set but disabled; setting the same mask
    // and id again enables it.
    epoll_ctl(epollFd_, EPOLL_CTL_MOD, found->second->fd, &event);
}

void EpollReactor::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto found = watches_.find(id);
    if (found == watches_.end()) {
        return;
    }
    // Reaches a poll() that has already copied this watch into its ready list, which erasing the
    // map entry alone would not.
    found->second->removed = true;
    // Fails harmlessly when the caller closed the descriptor already.
    epoll_ctl(epollFd_, EPOLL_CTL_DEL, found->second->fd, nullptr);
    watches_.erase(found);
}

void EpollReactor::poll(int timeoutMs) {
    epoll_event events[64];
    int count;
    do {
        count = epoll_wait(epollFd_, events, 64, timeoutMs);
    } while (count < 0 && errno == EINTR);
    // Shared ownership keeps a watch alive if a handler removes it, and calling handlers without
    // the lock lets them use add(), rearm() and remove().
    std::vector<std::pair<std::shared_ptr<Watch>, FdEvents>> ready;
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == kWakeId) {
                std::uint64_t value;
                // The first read resets the counter and the next fails because the descriptor is
                // non-blocking. Left unread, the eventfd would make every later wait return at
                // once.
                while (read(wakeFd_, &value, sizeof value) > 0) {
                }
                continue;
            }
            auto found = watches_.find(events[i].data.u64);
            if (found != watches_.end()) {
                ready.emplace_back(found->second, fromEpoll(events[i].events));
            }
        }
    }
    for (auto& [watch, flags] : ready) {
        if (!watch->removed.load()) {
            watch->handler(flags);
        }
    }
}

// The counter keeps its value until read, so a wake-up sent between two polls ends the next one;
// several before a poll merge into one.
void EpollReactor::wakeUp() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
}

IoThread& IoThread::shared() {
    // Leaked on purpose, like the other process-wide executors.
    static auto* io = new IoThread();
    return *io;
}

IoThread::IoThread() {
    std::thread([this] {
        for (;;) {
            reactor_.poll(-1);
        }
    }).detach();
}

} // namespace platform::core
