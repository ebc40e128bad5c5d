#include "Platform/core/MainExecutor.hpp"

#include "Platform/core/EscapedExceptions.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace platform::core {

namespace {

void requireMainThread(const char* what) {
    if (!MainExecutor::isMainThread()) {
        std::fprintf(stderr, "MainExecutor::%s called off the main thread\n", what);
        std::abort();
    }
}

} // namespace

MainExecutor& MainExecutor::shared() {
    // Leaked on purpose: work may still be posted while static objects are destroyed.
    static auto* executor = new std::shared_ptr<MainExecutor>(new MainExecutor());
    return **executor;
}

bool MainExecutor::isMainThread() {
    // Asked on every drain and every timer: ask the kernel once per thread.
    thread_local const bool isMain = gettid() == getpid();
    return isMain;
}

void MainExecutor::post(Work work) {
    std::shared_ptr<std::function<void()>> wakeUp;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        wakeUp = wakeUp_;
    }
    arrived_.notify_one();
    if (wakeUp && *wakeUp) {
        (*wakeUp)();
    }
}

bool MainExecutor::runOne() {
    Work work;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        work = std::move(queue_.front());
        queue_.pop_front();
    }
    if (work) {
        try {
            work();
        } catch (...) {
            // With a handler installed the exception is reported and the queue goes on; without
            // one it reaches whoever drains the queue.
            if (!handleEscapedException(std::current_exception())) {
                throw;
            }
        }
    }
    return true;
}

std::size_t MainExecutor::runPending() {
    requireMainThread("runPending");
    std::size_t count;
    {
        std::lock_guard lock(mutex_);
        count = queue_.size();
    }
    std::size_t ran = 0;
    while (ran < count && runOne()) {
        ++ran;
    }
    return ran;
}

std::size_t MainExecutor::runUntilIdle(std::size_t limit) {
    requireMainThread("runUntilIdle");
    std::size_t ran = 0;
    while (ran < limit && runOne()) {
        ++ran;
    }
    return ran;
}

bool MainExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    requireMainThread("runUntil");
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) {
            return true;
        }
        std::unique_lock lock(mutex_);
        if (queue_.empty()) {
            // Re-check now and then: `done` may turn true on another thread without posting here.
            auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
            arrived_.wait_until(lock, wakeAt);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            runUntilIdle();
            return done();
        }
    }
}

bool MainExecutor::hasPending() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty();
}

bool MainExecutor::isDriven() const {
    std::lock_guard lock(mutex_);
    return wakeUp_ && *wakeUp_;
}

void MainExecutor::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    wakeUp_ = handler ? std::make_shared<std::function<void()>>(std::move(handler)) : nullptr;
}

} // namespace platform::core
