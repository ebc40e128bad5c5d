#pragma once

// A test environment that puts every folder of the process (the standard defaults among them)
// in a temporary folder of its own for the whole executable. A test executable registers it once:
//
//     [[maybe_unused]] auto* folders =
//         ::testing::AddGlobalTestEnvironment(new platform::foundation::test::ProcessFoldersEnvironment());

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace platform::foundation::test {

class ProcessFoldersEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<TemporaryDirectory>();
        paths_ = std::make_unique<Paths::ScopedOverride>(folder_->path() / "root");
    }
    void TearDown() override {
        paths_.reset();
        folder_.reset();
    }

private:
    std::unique_ptr<TemporaryDirectory> folder_;
    std::unique_ptr<Paths::ScopedOverride> paths_;
};

} // namespace platform::foundation::test
