#pragma once

// The sample image index: the image files that the application has stored for wallpapers (its
// catalog media cache and the library's thumbnails, of the release and the debug build), keyed by
// file stem, so the showcase's sample cards can show real pictures where a stem matches.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace marivolt {

using NewDiscoverImageIndex = std::map<std::string, std::filesystem::path>;

// The four folders scanned, in order, under an Application Support folder: Marivolt/Catalog,
// Marivolt/Library/Thumbnails, Marivolt-debug/Catalog, Marivolt-debug/Library/Thumbnails.
std::vector<std::filesystem::path>
newDiscoverSampleImageFolders(const std::filesystem::path& applicationSupport);

// Scans `folders` in order, each recursively, and maps every stem to the first regular image file
// ("heic", "jpg", "jpeg", "png", "webp" in any letter case) found for it; names starting with a
// dot (files and folders) and stems ending in "-large" are passed over. Within a folder the
// entries are visited in name order, files before going down into subfolders. Missing or
// unreadable folders and entries are skipped silently.
NewDiscoverImageIndex buildNewDiscoverImageIndex(const std::vector<std::filesystem::path>& folders);

// The process-wide index over Paths::applicationSupport(), built once on first use (concurrent
// first readers wait for it) and never changed afterwards.
const NewDiscoverImageIndex& newDiscoverSampleImageIndex();

} // namespace marivolt
