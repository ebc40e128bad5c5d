/*
 * File-system helpers for replacing, clearing and creating items, and for testing names and URLs.
 * Replacing works through temporary names beside the destination, so the final step is a rename
 * within one folder. Operations that change the disk let file-system errors through as exceptions,
 * while the yes-or-no tests turn them into false. Where an item is to be replaced, removed or
 * created, a symbolic link is judged as an item itself, not by its target.
 */
#include "PelwarnFoundation/Bundle/FileOperations.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>
#include <vector>

namespace pelwarn {

namespace fs = std::filesystem;

bool isWebURL(std::string_view url) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view scheme = url.substr(0, colon);
    return scheme == "http" || scheme == "https" || scheme == "ftp";
}

bool isWebURL(const platform::foundation::URL& url) {
    std::string scheme = url.scheme();
    return scheme == "http" || scheme == "https" || scheme == "ftp";
}

bool fileExists(const platform::foundation::URL& url) {
    auto path = url.filePath();
    return path && fileExists(*path);
}

std::string baseName(const platform::foundation::URL& url) {
    return fs::path(url.lastPathComponent()).stem().string();
}

// Using the error code form makes a path that cannot be examined, for instance for lack of
// permission, count as not existing instead of throwing.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

namespace {

// Links are copied as links, so a copied folder does not pull in what its links point to.
void copyItem(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// A name beside `path` that nothing uses yet.
fs::path siblingName(const fs::path& path, std::string_view tag) {
    // For /v/clip.mov and the tag "old" this gives /v/.clip.mov.old- followed by a new UUID.
    // Staying in the same folder keeps later renames on one file system.
    std::string name = ".";
    name.append(path.filename().string()).append(".").append(tag).append("-");
    return path.parent_path() / name.append(platform::foundation::UUID().uuidString());
}

} // namespace

void replaceItem(const fs::path& destination, const fs::path& other) {
    if (destination == other) {
        return;
    }
    std::error_code error;
    // The status of the link itself is asked for, so a dangling link at the destination counts as
    // something to replace.
    if (!fs::exists(fs::symlink_status(destination, error))) {
        copyItem(other, destination);
        return;
    }
    // Bring the new item onto the destination's file system first, so the swap below is a rename.
    fs::path incoming = other;
    bool copied = false;
    fs::path staged = siblingName(destination, "incoming");
    fs::rename(other, staged, error);
    if (error) {
        // A rename fails this way when the two items are on different file systems, and copying is
        // the answer to that alone. Any other error is thrown with the destination untouched.
        if (error != std::errc::cross_device_link) {
            throw fs::filesystem_error("cannot replace item", other, destination, error);
        }
        copyItem(other, staged);
        copied = true;
    }
    incoming = staged;
    // A link to a folder is not a folder here: it takes the other branch, where the rename
    // replaces the link and leaves its target alone.
    if (fs::is_directory(fs::symlink_status(destination))) {
        // A folder cannot be renamed over a non-empty folder: move the old one aside first.
        fs::path old = siblingName(destination, "old");
        fs::rename(destination, old);
        // If the new folder cannot be moved in, the old one goes back to its name before the error
        // is passed on. The old folder is deleted only after the swap has succeeded.
        try {
            fs::rename(incoming, destination);
        } catch (...) {
            fs::rename(old, destination);
            throw;
        }
        fs::remove_all(old);
    } else {
        fs::rename(incoming, destination);
    }
    // After a copy the source is still in its place, so removing it completes the move. It comes
    // last, so a failure up to here leaves the source intact.
    if (copied) {
        fs::remove_all(other);
    }
}

// The paths are collected first because removing entries while a directory iterator is running
// leaves it unspecified whether the iterator notices the changes.
void removeContents(const fs::path& folder) {
    std::vector<fs::path> items;
    for (const auto& entry : fs::directory_iterator(folder)) {
        items.push_back(entry.path());
    }
    for (const auto& item : items) {
        fs::remove_all(item);
    }
}

void removeIfExists(const fs::path& path) {
    // Looks at the link itself, so a dangling link is removed as well, and removing a link does
    // not touch its target.
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    if (!fs::exists(status)) {
        return;
    }
    fs::remove_all(path);
}

void createDirectoryIfNeeded(const fs::path& path) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error))) {
        return;
    }
    fs::create_directories(path);
}

std::string baseName(const fs::path& path) {
    fs::path last = path;
    // A path with a trailing slash has an empty last component: Clips/sunset/ is first shortened
    // to Clips/sunset, which gives "sunset".
    while (!last.empty() && last.filename().empty()) {
        last = last.parent_path();
    }
    return last.stem().string();
}

bool isImageOrVideo(const fs::path& path) {
    static constexpr std::array<std::string_view, 31> kTypes = {
        // images
        "jpg", "jpeg", "png", "gif", "heic", "heif", "webp", "tif", "tiff", "bmp", "avif", "ico", "icns",
        "jp2", "svg", "exr", "hdr", "dng",
        // movies and video
        "mov", "mp4", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "3gp", "hevc", "ts", "mts", "qt"};
    std::error_code error;
    if (!fs::exists(path, error)) {
        return false;
    }
    std::string extension = path.extension().string();
    // Rejects a missing extension and a lone dot, as in "photo.", before the dot is cut off.
    if (extension.size() < 2) {
        return false;
    }
    extension.erase(0, 1);
    // Lower-casing lets "IMG.JPG" match "jpg". The parameter is an unsigned char because tolower()
    // is undefined for negative values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(kTypes.begin(), kTypes.end(), extension) != kTypes.end();
}

fs::path temporaryFileURL(const std::optional<std::string>& subfolder) {
    fs::path path = platform::foundation::Paths::temporary();
    if (subfolder) {
        path /= *subfolder;
    }
    return path / platform::foundation::UUID().uuidString();
}

fs::path temporaryDirectoryURL(const std::optional<std::string>& component) {
    fs::path path = platform::foundation::Paths::temporary();
    if (component) {
        path /= *component;
    }
    return path;
}

} // namespace pelwarn
