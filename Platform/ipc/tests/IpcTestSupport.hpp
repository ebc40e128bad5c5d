#pragma once

#include "Platform/core/Task.hpp"
#include "Platform/core/ThreadPool.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace platform::ipc::testing {

/// Runs a task on the pool and waits (real time, bounded) for its result or error.
template <class T> T await(core::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto handle = core::spawn(core::ThreadPool::shared(), std::move(task));
    if (!handle.wait(limit)) {
        handle.cancel();
        throw std::runtime_error("the task did not finish in time");
    }
    return handle.result();
}

} // namespace platform::ipc::testing
