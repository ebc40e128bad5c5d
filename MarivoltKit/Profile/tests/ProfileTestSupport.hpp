#pragma once

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/Task.hpp"

#include <chrono>
#include <exception>
#include <gtest/gtest.h>
#include <optional>

namespace profiletest {

// What a task ended with: its value or its error.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;

    // The error as E, or nothing when the task ended otherwise.
    template <class E> std::optional<E> errorAs() const {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& typed) {
            return typed;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Runs the task's body on the main executor to its end (at most ten seconds).
template <class T, class Body> Outcome<T> runOnMain(Body body) {
    auto handle = platform::core::spawnOnMain(std::move(body));
    auto& main = platform::core::MainExecutor::shared();
    EXPECT_TRUE(main.runUntil([&] { return handle.isDone(); }, std::chrono::seconds(10)));
    main.runUntilIdle();
    Outcome<T> outcome;
    try {
        outcome.value = handle.result();
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

} // namespace profiletest
