/*
 * Collects image files from several folder trees into one map from file stem to path.
 * buildNewDiscoverImageIndex hands its folders to scan one after another, and every call adds to
 * the same map, so folder order and visiting order together decide which file a stem gets. File
 * system errors are taken as error codes and lead to a skip, so one bad folder does not stop the
 * rest. newDiscoverSampleImageIndex keeps one finished map for the whole process.
 */
#include "MarivoltUI/Showcase/NewDiscoverSampleImageIndex.hpp"

#include "Platform/foundation/Paths.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;

namespace {

// Expects the leading dot, as path::extension() returns it. The parameter is a copy, so lowering
// it in place leaves the caller's string alone: ".JPG" becomes ".jpg" and matches, while an empty
// extension matches nothing.
bool isImageExtension(std::string extension) {
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    static constexpr std::array<std::string_view, 5> accepted{".heic", ".jpg", ".jpeg", ".png", ".webp"};
    return std::find(accepted.begin(), accepted.end(), extension) != accepted.end();
}

// One folder's entries in name order (a stable "first file" whatever the file system's own order),
// files first, then each subfolder in turn. Symbolic links to folders are not followed (no loops).
void scan(const fs::path& folder, NewDiscoverImageIndex& index, int depth) {
    // The starting folder has depth 0, so 65 levels are read and anything deeper is left out.
    if (depth > 64)
        return;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error)
        return;
    std::vector<fs::directory_entry> entries;
    // When a step to the next entry fails, the listing ends there, but the entries gathered so far
    // are still sorted and indexed.
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error)
            break;
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.')
            continue;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    std::vector<fs::path> subfolders;
    for (const auto& entry : entries) {
        std::error_code status;
        // is_directory follows links, hence the second test. A link to a folder then falls through
        // to the regular file test and is dropped there, while a link to an image file is indexed
        // like the file itself.
        if (entry.is_directory(status) && !entry.is_symlink(status)) {
            subfolders.push_back(entry.path());
            continue;
        }
        if (!entry.is_regular_file(status)) // a folder named like an image, a socket, a dangling link
            continue;
        const fs::path& file = entry.path();
        if (!isImageExtension(file.extension().string()))
            continue;
        const std::string stem = file.stem().string();
        if (stem.empty() || stem.ends_with("-large"))
            continue;
        // With "dusk.jpg" and "dusk.png" in one folder, the first in name order, "dusk.jpg",
        // stays. An entry from an earlier folder is kept in the same way.
        index.try_emplace(stem, file); // the first file of a stem stays
    }
    for (const auto& subfolder : subfolders)
        scan(subfolder, index, depth + 1);
}

} // namespace

std::vector<fs::path> newDiscoverSampleImageFolders(const fs::path& applicationSupport) {
    return {applicationSupport / "Marivolt" / "Catalog",
            applicationSupport / "Marivolt" / "Library" / "Thumbnails",
            applicationSupport / "Marivolt-debug" / "Catalog",
            applicationSupport / "Marivolt-debug" / "Library" / "Thumbnails"};
}

NewDiscoverImageIndex buildNewDiscoverImageIndex(const std::vector<fs::path>& folders) {
    NewDiscoverImageIndex index;
    for (const auto& folder : folders) {
        std::error_code error;
        if (!fs::is_directory(folder, error))
            continue;
        scan(folder, index, 0);
    }
    return index;
}

const NewDiscoverImageIndex& newDiscoverSampleImageIndex() {
    // Files stored after the first call are not found until the process starts again.
    static const NewDiscoverImageIndex index = buildNewDiscoverImageIndex(
        newDiscoverSampleImageFolders(platform::foundation::Paths::applicationSupport()));
    return index;
}

} // namespace marivolt
