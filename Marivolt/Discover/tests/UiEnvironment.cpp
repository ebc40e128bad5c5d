// Every test of this executable runs with one Application on Qt's offscreen platform, its runtime
// folder in a temporary folder of its own.

#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

namespace {

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("MarivoltDiscoverTests", "marivolt-discover-tests"));

} // namespace
