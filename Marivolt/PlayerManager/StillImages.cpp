/*
 * Keeps picked images as files in one shared folder, addressed by bare name. importImage copies a
 * file in and returns its name, url turns such a name back into a path, and remove deletes only
 * what url resolves.
 */
#include "Marivolt/PlayerManager/StillImages.hpp"

#include "Platform/foundation/Paths.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace marivolt {

namespace fs = std::filesystem;
using platform::foundation::Paths;
using platform::foundation::UserDefaults;

std::optional<fs::path> StillImages::folderURL() {
    try {
        return Paths::groupContainer(UserDefaults::appGroupIdentifier) / "Library" / "Application Support" /
               "StillImages";
    } catch (const std::exception&) {
        // A failed container lookup becomes an empty result, which importImage reports as an
        // exception and url as no path.
        return std::nullopt;
    }
}

std::string StillImages::importImage(const fs::path& source, const SlotKey& slot) {
    const auto folder = folderURL();
    if (!folder)
        throw fs::filesystem_error("No application group container", source,
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    fs::create_directories(*folder);
    std::string extension = source.extension().string();
    // extension() includes the dot: "Photo.JPG" yields ".JPG", then "JPG", then "jpg".
    if (!extension.empty())
        extension.erase(0, 1);
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension.empty())
        extension = "img";
    const std::string name = slot.display.uuidString() + "-" + toString(slot.role) + "-" +
                             platform::foundation::UUID().uuidString() + "." + extension;
    // The name carries a fresh UUID, so the copy never meets an existing file; refuse one anyway.
    fs::copy_file(source, *folder / name, fs::copy_options::none);
    return name;
}

std::optional<fs::path> StillImages::url(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::nullopt;
    const auto folder = folderURL();
    if (!folder)
        return std::nullopt;
    return *folder / name;
}

void StillImages::remove(const std::string& name) {
    if (const auto file = url(name)) {
        // With an error code, removing a file reports failure without throwing.
        std::error_code ignored;
        fs::remove(*file, ignored);
    }
}

} // namespace marivolt
