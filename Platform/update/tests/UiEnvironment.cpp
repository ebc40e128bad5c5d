// Every test of this executable runs with one Application on Qt's offscreen platform, so the
// updater's own dialogs (Platform/ui alerts) can be shown and answered.

#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

namespace {

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("PlatformUpdateTests", "platform-update-tests"));

} // namespace
