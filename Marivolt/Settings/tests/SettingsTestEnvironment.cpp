// One offscreen application for the whole executable, and every folder of the process (the
// standard defaults among them) in a temporary folder of its own.

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ProcessFolders final : public ::testing::Environment {
public:
    void SetUp() override {
        folder_ = std::make_unique<platform::foundation::TemporaryDirectory>();
        paths_ = std::make_unique<platform::foundation::Paths::ScopedOverride>(folder_->path() / "root");
    }
    void TearDown() override {
        paths_.reset();
        folder_.reset();
    }

private:
    std::unique_ptr<platform::foundation::TemporaryDirectory> folder_;
    std::unique_ptr<platform::foundation::Paths::ScopedOverride> paths_;
};

[[maybe_unused]] auto* const folders = ::testing::AddGlobalTestEnvironment(new ProcessFolders());
[[maybe_unused]] auto* const application = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("MarivoltSettingsTests", "marivolt-settings-tests"));

} // namespace
