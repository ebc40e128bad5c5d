// One offscreen application for the whole executable, and every folder of the process (the
// standard defaults among them) in a temporary folder of its own.

#include "Platform/foundation/tests/ProcessFoldersEnvironment.hpp"
#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

namespace {

[[maybe_unused]] auto* const folders =
    ::testing::AddGlobalTestEnvironment(new platform::foundation::test::ProcessFoldersEnvironment());
[[maybe_unused]] auto* const application = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("MarivoltShellMenusTests", "marivolt-shell-menus-tests"));

} // namespace
