// Every test of this executable runs with one Application on Qt's offscreen platform (one
// 1440 x 900 screen), its runtime folder in a temporary folder of its own; the data tests do not
// use it.

#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

namespace {

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("MarivoltProfileTests", "marivolt-profile-tests"));

} // namespace
