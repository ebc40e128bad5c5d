#pragma once

#include "Platform/core/FdEvents.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::core {

/// What drives the main thread: waits for work on the main executor and for watched file
/// descriptors, and runs both on the main thread. The epoll backend serves processes without a
/// window (the daemon, tools, tests); a GUI process installs a backend over its toolkit's event
/// loop instead, before the loop runs.
class RunLoopBackend {
public:
    virtual ~RunLoopBackend() = default;

    /// Runs until stop(): drains the main executor (MainExecutor::shared().runPending()) whenever
    /// woken, and calls watch handlers. Main thread only.
    virtual void run() = 0;
    /// Makes run() return soon. Safe from any thread.
    virtual void stop() = 0;
    /// The main executor has new work. Safe from any thread.
    virtual void wakeUp() = 0;

    /// Calls `handler` on the main thread whenever `fd` is ready for `interest`. Main thread.
    virtual std::uint64_t addWatch(int fd, FdEvents interest, std::function<void(FdEvents)> handler) = 0;
    virtual void removeWatch(std::uint64_t id) = 0;
};

/// The epoll backend.
std::unique_ptr<RunLoopBackend> makeEpollRunLoopBackend();

/// The main thread's run loop.
class RunLoop {
public:
    static RunLoop& main();

    /// Replaces the backend (the epoll one is made on first use). Only while the loop is not
    /// running, and before any watch exists.
    void setBackend(std::unique_ptr<RunLoopBackend> backend);
    RunLoopBackend& backend();

    /// Runs the main executor and the watches until stop(); returns the code given to stop().
    /// Main thread only.
    int run();
    /// Ends run() with `exitCode`; called before run(), it makes the next run() return at once
    /// (after running the main executor's work once). Safe from any thread.
    void stop(int exitCode = 0);
    bool isRunning() const { return running_.load(); }

    /// A watch on the main run loop; ends when destroyed.
    class Watch {
    public:
        Watch() = default;
        Watch(RunLoop* loop, std::uint64_t id) : loop_(loop), id_(id) {}
        Watch(Watch&& other) noexcept : loop_(other.loop_), id_(other.id_) { other.loop_ = nullptr; }
        Watch& operator=(Watch&& other) noexcept;
        ~Watch() { reset(); }
        void reset();

    private:
        RunLoop* loop_ = nullptr;
        std::uint64_t id_ = 0;
    };

    /// Calls `handler` on the main thread while the loop runs, whenever `fd` is ready.
    [[nodiscard]] Watch watch(int fd, FdEvents interest, std::function<void(FdEvents)> handler);

private:
    RunLoop() = default;

    std::unique_ptr<RunLoopBackend> backend_;
    std::atomic<bool> running_{false};
    std::atomic<int> exitCode_{0};
};

} // namespace platform::core
