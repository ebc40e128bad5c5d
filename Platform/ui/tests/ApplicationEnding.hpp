#pragma once

// A test environment that ends the application once the tests have run, for the test executables
// whose tests make it on first use: Qt then gives back what it keeps for the process (its font
// database, and fontconfig's caches with it) before the process's static objects go. A test file
// registers one at start-up, a helper that makes the application calls endApplicationAfterTests()
// (Google Test also tears down the environments added while the tests run); ending an ended
// application does nothing.

#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

namespace platform::ui::test {

class ApplicationEnding final : public ::testing::Environment {
public:
    void TearDown() override { Application::end(); }
};

/// Registers one ApplicationEnding for this process (once, however often it is called).
inline void endApplicationAfterTests() {
    [[maybe_unused]] static auto* const ending = ::testing::AddGlobalTestEnvironment(new ApplicationEnding());
}

} // namespace platform::ui::test
