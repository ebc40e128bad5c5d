// Playlist artwork: one PNG file per save in the artwork folder, named
// "<playlist id>-<random id>.png", deleted once no stored playlist refers to it.
#include "Marivolt/Playlists/PlaylistManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/graphics/ImageEncoder.hpp"

#include <algorithm>
#include <system_error>

namespace marivolt {

using platform::foundation::UUID;
namespace fs = std::filesystem;

namespace {

void logInfo(const std::string& message, const char* function) {
    pelwarn::AppLogger::info(message, __FILE__, function, __LINE__);
}

// Text that does not parse as a URL gives nullopt, which the callers treat as having no local
// file.
std::optional<fs::path> filePath(const std::string& url) {
    auto parsed = platform::foundation::URL::parse(url);
    if (!parsed)
        return std::nullopt;
    return parsed->filePath();
}

// weakly_canonical resolves links in the part of the path that exists and normalises the rest, so
// a file that is already gone still gets a key. If resolving fails, the path is normalised as text
// only.
fs::path sameFileKey(const fs::path& path) {
    std::error_code error;
    auto resolved = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : resolved;
}

// "<uuid>" or "<uuid>-<uuid>".
bool isArtworkName(const std::string& stem) {
    // A UUID's text has 36 characters, so the two-part form has 36 + 1 + 36 = 73, with the hyphen
    // at index 36 and the second UUID from index 37.
    if (UUID::fromString(stem) && stem.size() == 36)
        return true;
    return stem.size() == 73 && stem[36] == '-' && UUID::fromString(stem.substr(0, 36)) &&
           UUID::fromString(stem.substr(37));
}

} // namespace

// Encoding comes before the disk is touched, so a refused image leaves nothing behind. The random
// part gives each save a new name, so the earlier picture stays intact until the playlist has been
// pointed at the new one.
std::optional<std::string> PlaylistManager::saveArtworkToDisk(const platform::graphics::Image& image,
                                                              const UUID& id) {
    std::vector<std::uint8_t> png;
    try {
        png = platform::graphics::encodePNG(image);
    } catch (const std::exception&) {
        return std::nullopt; // an image without a bitmap, or one the encoder refuses
    }
    const fs::path file = artworkDirectory_ / (id.uuidString() + "-" + UUID().uuidString() + ".png");
    try {
        fs::create_directories(artworkDirectory_);
        platform::foundation::writeFileAtomically(file, platform::foundation::Data(std::move(png)));
    } catch (const std::exception& error) {
        logInfo(std::string("PlaylistManager: could not save artwork: ") + error.what(),
                "saveArtworkToDisk(_:id:)");
        return std::nullopt;
    }
    return platform::foundation::URL::fileURL(file).absoluteString();
}

// The playlist is looked up before the file is written, so an unknown ID leaves no stray picture.
// The new URL must be persisted before the old file is dealt with: removeUnreferencedArtwork reads
// the stored playlists and would otherwise find the old URL still in use.
bool PlaylistManager::setArtwork(const platform::graphics::Image& image, const UUID& id) {
    if (id == favoritesPlaylistID())
        return false;
    auto list = load();
    auto it = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
    if (it == list.end())
        return false;
    auto url = saveArtworkToDisk(image, id);
    if (!url)
        return false;
    auto previous = it->artworkURL;
    it->artworkURL = *url;
    persist(std::move(list));
    removeUnreferencedArtwork(previous);
    logInfo("PlaylistManager: saved artwork for playlist " + id.uuidString(), "setArtwork(_:for:)");
    return true;
}

// Same order as in setArtwork: the reference is dropped from the store first, then the file may
// go. For an unknown ID nothing is persisted and there is no file to remove.
void PlaylistManager::clearArtwork(const UUID& id) {
    if (id == favoritesPlaylistID())
        return;
    std::optional<std::string> previous;
    {
        auto list = load();
        auto it = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
        if (it != list.end())
            previous = it->artworkURL;
    }
    auto list = load();
    auto it = std::find_if(list.begin(), list.end(), [&](const Playlist& p) { return p.id == id; });
    if (it != list.end()) {
        it->artworkURL.reset();
        persist(std::move(list));
    }
    removeUnreferencedArtwork(previous);
    logInfo("PlaylistManager: cleared artwork for playlist " + id.uuidString(), "clearArtwork(for:)");
}

// Deletes a file only if it lies directly in the artwork folder, ends in ".png", is used by no
// stored playlist and has a name of the form saveArtworkToDisk gives. Sharing is normal, because
// duplicate copies the URL along with the playlist.
void PlaylistManager::removeUnreferencedArtwork(const std::optional<std::string>& url) {
    if (!url)
        return;
    auto file = filePath(*url);
    if (!file)
        return;
    std::error_code error;
    // Both folders are resolved, so a path through a link still matches. canonical fails for a
    // folder that does not exist, and the method then leaves without deleting.
    const fs::path folder = fs::canonical(file->parent_path(), error);
    if (error)
        return;
    const fs::path artworkFolder = fs::canonical(artworkDirectory_, error);
    if (error || folder != artworkFolder)
        return;
    if (file->extension() != ".png")
        return;
    // A playlist that reaches the same file by another spelling of its path (through a link to
    // the folder, say) still uses it: paths are compared with their links resolved.
    const fs::path standard = sameFileKey(*file);
    for (const auto& playlist : load()) {
        if (!playlist.artworkURL)
            continue;
        auto other = filePath(*playlist.artworkURL);
        if (other && sameFileKey(*other) == standard)
            return;
    }
    if (!isArtworkName(file->stem().string()))
        return;
    // remove returns false without an error when the file is already gone, which passes silently;
    // real errors are logged.
    if (!fs::remove(*file, error) || error) {
        if (error)
            logInfo("PlaylistManager: could not remove unused artwork: " + error.message(),
                    "removeUnreferencedArtwork(_:)");
    }
}

} // namespace marivolt
