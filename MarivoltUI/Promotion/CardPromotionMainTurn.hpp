#pragma once

// `co_await nextMainTurn();` in a main-executor task: the rest of the task goes to the back of the
// main executor's queue, so the work queued before it (a snapshot just published being drawn)
// runs first. Unlike `resumeOnMain()`, which carries on at once when already there.

#include "Platform/core/MainExecutor.hpp"

#include <coroutine>

namespace marivolt {

struct NextMainTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        platform::core::MainExecutor::shared().post([handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

inline NextMainTurn nextMainTurn() {
    return {};
}

} // namespace marivolt
