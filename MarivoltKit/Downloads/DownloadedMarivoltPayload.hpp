#pragma once

#include "Platform/cloud/Record.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace marivolt {

// A downloaded wallpaper: its record and the local files the cloud wrote for its assets. The
// files belong to the caller, who deletes them when done; the stored assets are not affected.
struct DownloadedMarivoltPayload {
    platform::cloud::RecordPtr record; // "Marivolt" or "MarivoltScene"
    std::filesystem::path thumbnailURL;
    std::filesystem::path assetURL;
    std::optional<std::filesystem::path> largeThumbnailURL;
    std::optional<std::filesystem::path> previewURL;
    std::optional<std::filesystem::path> largePreviewURL;

    // Every file the payload names, the required two first.
    std::vector<std::filesystem::path> files() const;
};

} // namespace marivolt
