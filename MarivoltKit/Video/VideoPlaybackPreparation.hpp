#pragma once

#include "Platform/core/Cancellation.hpp"

#include <filesystem>
#include <memory>

namespace marivolt {

// Writes a playable copy of a wallpaper's movie for the players.
struct VideoPlaybackPreparation {
    // Copies `source` to `destination` (which must not exist yet). Throws
    // platform::core::CancellationError when `cancellation` is set before the copy starts or once
    // it has finished, and std::filesystem::filesystem_error when the copy fails.
    static void prepare(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const std::shared_ptr<platform::core::CancellationState>& cancellation = nullptr);
};

} // namespace marivolt
