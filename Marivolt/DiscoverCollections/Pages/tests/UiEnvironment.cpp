// Every test of this executable runs with one Application on Qt's offscreen platform (one
// 1440 x 900 screen), its runtime folder in a temporary folder of its own.

#include "Platform/ui/tests/OffscreenUiEnvironment.hpp"

namespace {

[[maybe_unused]] auto* registered = ::testing::AddGlobalTestEnvironment(
    new platform::ui::test::OffscreenUiEnvironment("MarivoltDiscoverCollectionPagesTests", "marivolt-collection-pages-tests"));

} // namespace
