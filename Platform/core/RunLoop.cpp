/*
 * Drives the main thread by alternating between the main executor's queue and a reactor's
 * descriptors. RunLoop::run() hooks the executor's wake-up to the backend, so that a post from
 * another thread ends the backend's wait. stop() stores the exit code first, then has the backend
 * raise its flag and wake up.
 */
#include "Platform/core/RunLoop.hpp"

#include "Platform/core/EpollReactor.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::core {

namespace {

class EpollRunLoopBackend final : public RunLoopBackend {
public:
    void run() override {
        // A stop() that came before run() (a signal during start-up, say) ends this run at once.
        auto& main = MainExecutor::shared();
        for (;;) {
            main.runPending();
            if (stopping_.load()) {
                break;
            }
            // runPending() leaves behind what its own items post. With 3 items queued, one of
            // which posts a fourth, hasPending() is true and the timeout is 0, so descriptors get
            // a turn without delaying the fourth item; with an empty queue, -1 waits for an event
            // or wakeUp().
            reactor_.poll(main.hasPending() ? 0 : -1);
        }
        // Cleared on the way out rather than on entry, where it would wipe out an early stop().
        stopping_ = false;
    }

    void stop() override {
        stopping_ = true;
        reactor_.wakeUp();
    }

    void wakeUp() override { reactor_.wakeUp(); }

    std::uint64_t addWatch(int fd, FdEvents interest, std::function<void(FdEvents)> handler) override {
        return reactor_.add(fd, interest, std::move(handler));
    }

    void removeWatch(std::uint64_t id) override { reactor_.remove(id); }

private:
    EpollReactor reactor_;
    std::atomic<bool> stopping_{false};
};

} // namespace

std::unique_ptr<RunLoopBackend> makeEpollRunLoopBackend() {
    return std::make_unique<EpollRunLoopBackend>();
}

RunLoop& RunLoop::main() {
    static auto* loop = new RunLoop();
    return *loop;
}

void RunLoop::setBackend(std::unique_ptr<RunLoopBackend> backend) {
    if (running_.load()) {
        std::fprintf(stderr, "RunLoop::setBackend called while the loop runs\n");
        std::abort();
    }
    backend_ = std::move(backend);
}

RunLoopBackend& RunLoop::backend() {
    if (!backend_) {
        backend_ = makeEpollRunLoopBackend();
    }
    return *backend_;
}

int RunLoop::run() {
    if (!MainExecutor::isMainThread()) {
        std::fprintf(stderr, "RunLoop::run called off the main thread\n");
        std::abort();
    }
    auto& loopBackend = backend();
    auto& main = MainExecutor::shared();
    main.setWakeUpHandler([&loopBackend] { loopBackend.wakeUp(); });
    running_ = true;
    loopBackend.run();
    running_ = false;
    main.setWakeUpHandler(nullptr);
    // After stop(3) this returns 3 and leaves 0 behind, so a later run does not inherit the old
    // code.
    return exitCode_.exchange(0);
}

void RunLoop::stop(int exitCode) {
    exitCode_ = exitCode;
    backend().stop();
}

RunLoop::Watch RunLoop::watch(int fd, FdEvents interest, std::function<void(FdEvents)> handler) {
    return Watch(this, backend().addWatch(fd, interest, std::move(handler)));
}

RunLoop::Watch& RunLoop::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        reset();
        loop_ = other.loop_;
        id_ = other.id_;
        // Only the new owner may remove the watch; a null loop_ marks a Watch that holds nothing.
        other.loop_ = nullptr;
    }
    return *this;
}

void RunLoop::Watch::reset() {
    if (loop_) {
        loop_->backend().removeWatch(id_);
        loop_ = nullptr;
    }
}

} // namespace platform::core
