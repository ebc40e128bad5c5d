#pragma once

// The default catalog's small thumbnail files, in the records' order, for the benchmarks; the
// committed one when the catalog is not built.
//
// Only the thumbnail records themselves are read: a wallpaper record names its thumbnail too (a
// reference, with no asset of its own), and the asset that follows such a name is the wallpaper's
// video, not a picture.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace marivolt::bench {

inline std::vector<std::filesystem::path> seedThumbnailFiles() {
    const auto seed = std::filesystem::path(MARIVOLT_BINARY_DIR) / "Resources/MarivoltCatalogSeed";
    std::ifstream in(seed / "records.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string recordType = "\"recordType\" : \"Thumbnail\"";
    const auto quoted = [&](std::size_t key) -> std::string {
        const auto open = text.find('"', text.find(':', key) + 1);
        const auto close = text.find('"', open + 1);
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                         : text.substr(open + 1, close - open - 1);
    };
    std::vector<std::filesystem::path> files;
    for (std::size_t at = text.find(recordType); at != std::string::npos; at = text.find(recordType, at + 1)) {
        const auto name = text.find("\"recordName\"", at);
        const auto sha = text.find("\"sha256\"", at);
        const auto next = text.find(recordType, at + 1);
        if (name == std::string::npos || sha == std::string::npos || sha > next)
            continue;
        const std::string recordName = quoted(name);
        if (recordName.ends_with("-large-thumbnail"))
            continue;
        files.push_back(seed / "assets" / quoted(sha));
    }
    if (files.empty())
        files.push_back(std::filesystem::path(MARIVOLT_SOURCE_DIR) /
                        "MarivoltUI/tests/data/seed-ocean-bands-thumbnail.jpg");
    return files;
}

} // namespace marivolt::bench
