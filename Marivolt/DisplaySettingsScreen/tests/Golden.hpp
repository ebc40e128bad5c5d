#pragma once

// This module's pictures compared with its small committed PNGs (tests/golden), through the shared
// comparison (MARIVOLT_UPDATE_GOLDEN writes them anew after an intended change).

#include "Platform/graphics/testing/GoldenPictures.hpp"

#include <filesystem>
#include <string>

namespace marivolt::displaysettings::testing {

inline void expectMatchesGolden(const platform::graphics::Image& image, const std::string& name, int tolerance = 8) {
    platform::graphics::testing::expectMatchesGoldenIn(
        std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/DisplaySettingsScreen/tests/golden", image, name,
        tolerance, 1.0 / 200);
}

} // namespace marivolt::displaysettings::testing
