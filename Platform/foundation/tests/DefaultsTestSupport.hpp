#pragma once

// Small tools shared by the defaults and notification tests: running a helper executable as a
// child process, an executor that holds posted work until the test runs it, and waiting for a
// condition that another thread or process makes true.

#include "Platform/core/Executor.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace platform::foundation::testing {

inline std::string helperPath(const std::string& name) {
    return std::string(MARIVOLT_TEST_HELPER_DIR) + "/" + name;
}

// Starts the helper with the arguments and, before this process's environment, `environment`
// ("NAME=value" entries); returns its pid (or -1).
inline pid_t spawnHelper(const std::string& name, const std::vector<std::string>& arguments,
                         std::vector<std::string> environment = {}) {
    std::vector<std::string> all{helperPath(name)};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment) {
        envp.push_back(entry.data());
    }
    for (char** entry = environ; *entry != nullptr; ++entry) {
        envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    return pid;
}

// The exit status of the child, or -1 when it did not exit normally.
inline int waitForExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int runHelper(const std::string& name, const std::vector<std::string>& arguments,
                     std::vector<std::string> environment = {}) {
    const pid_t pid = spawnHelper(name, arguments, std::move(environment));
    return pid < 0 ? -1 : waitForExit(pid);
}

// Polls `condition` until it holds or `timeout` passes; for events that arrive from another
// thread or process, where no clock of ours is involved.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Keeps posted work until runAll() is called.
class HeldExecutor final : public core::Executor {
public:
    static std::shared_ptr<HeldExecutor> make() { return std::make_shared<HeldExecutor>(); }

    void post(core::Work work) override {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    bool isCurrent() const override { return false; }
    std::string label() const override { return "held"; }

    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return work_.size();
    }
    void runAll() {
        for (;;) {
            core::Work work;
            {
                std::lock_guard lock(mutex_);
                if (work_.empty()) {
                    return;
                }
                work = std::move(work_.front());
                work_.pop_front();
            }
            work();
        }
    }

private:
    mutable std::mutex mutex_;
    std::deque<core::Work> work_;
};

// Collects what a handler receives, from any thread.
template <typename T> class Received {
public:
    void add(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
    }
    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

} // namespace platform::foundation::testing
