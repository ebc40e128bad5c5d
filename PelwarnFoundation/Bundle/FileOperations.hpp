#pragma once

#include "Platform/foundation/URL.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelwarn {

// File-system operations on file locations. Failures throw std::filesystem::filesystem_error
// unchanged; none of them logs.

// True when the URL's scheme is exactly "http", "https" or "ftp" (case-sensitive).
bool isWebURL(std::string_view url);
bool isWebURL(const platform::foundation::URL& url);

// Whether an item exists at the path (links are followed).
bool fileExists(const std::filesystem::path& path);
// A URL that is not a file URL names no item: false.
bool fileExists(const platform::foundation::URL& url);

// Puts the item at `other` in place at `destination`: nothing when they are the same path; a move
// (the item leaves `other`) when something already stands at the destination, which it replaces
// atomically; else a copy (folders recursively), leaving `other` in place.
void replaceItem(const std::filesystem::path& destination, const std::filesystem::path& other);

// Removes every item directly inside the folder, in listing order; the folder stays. The first
// failure is thrown at once. A path that is not a folder throws the listing error.
void removeContents(const std::filesystem::path& folder);

// Removes the item when one exists; otherwise nothing.
void removeIfExists(const std::filesystem::path& path);

// Creates the folder (with intermediate folders) when nothing exists there; a file or folder
// already there is left alone.
void createDirectoryIfNeeded(const std::filesystem::path& path);

// The last component without its extension: .../Clips/sunset.mov gives "sunset".
std::string baseName(const std::filesystem::path& path);
std::string baseName(const platform::foundation::URL& url);

// True when an existing item's content type, taken from its file name extension, is an image,
// movie or video type; false otherwise and when the item cannot be read.
bool isImageOrVideo(const std::filesystem::path& path);

// The temporary folder, then the subfolder when given, then a new upper-case UUID. Nothing is
// created.
std::filesystem::path temporaryFileURL(const std::optional<std::string>& subfolder = std::nullopt);

// The temporary folder with the component appended when given. Nothing is created.
std::filesystem::path temporaryDirectoryURL(const std::optional<std::string>& component = std::nullopt);

} // namespace pelwarn
