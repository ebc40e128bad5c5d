/*
 * Gives the playlist tests their sample playlists and images and a fixture that runs a real
 * manager. PlaylistTest builds on ManagerTest and shares its store, suite and temporary folder: a
 * test seeds the store, calls makePlaylists, edits through the manager and reads the result back
 * from the store. Making the manager is left to the test, because what is stored by then is what
 * the manager starts from. The environment's callbacks capture the fixture, so they see its
 * members as they are at the moment of each call.
 */
#pragma once

// A playlist manager over a playback store in a temporary suite, with a fixed shuffle (the
// random source always picks the first position), a recorded analytics
// stream, a log sink, and a player manager over the same store when a test starts one.

#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/tests/PlayerManagerFixtures.hpp"

#include "Platform/foundation/URL.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

namespace marivolt::testing {

// Repeated identifiers are kept, which the tests of duplicate removal need. The fixed date
// replaces the one set by `make` and lies before the fixture's clock, so the two can be told
// apart.
inline Playlist playlistOf(std::string name, std::vector<std::string> ids) {
    std::vector<PlaylistItem> items;
    for (const auto& id : ids)
        items.push_back(wallpaper(id));
    auto playlist = Playlist::make(std::move(name), std::move(items));
    playlist.createdAt = platform::foundation::Date::fromUnixTime(1'700'000'000);
    return playlist;
}

inline std::vector<std::string> idsOf(const std::vector<PlaylistItem>& items) {
    std::vector<std::string> ids;
    for (const auto& item : items)
        ids.push_back(item.marivoltId);
    return ids;
}

inline platform::graphics::Image checkerImage(int side = 4) {
    platform::graphics::Image image(side, side, platform::graphics::PixelFormat::RGBA8);
    // Four bytes a pixel without row padding: side 4 gives 64 bytes in rows of 16. Red alternates
    // between 0 and 255, green rises by 7 a pixel and alpha is full.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(side * side * 4));
    for (int i = 0; i < side * side; ++i) {
        bytes[i * 4 + 0] = (i % 2) ? 255 : 0;
        bytes[i * 4 + 1] = static_cast<std::uint8_t>(i * 7);
        bytes[i * 4 + 2] = 128;
        bytes[i * 4 + 3] = 255;
    }
    return platform::graphics::Image(side, side, platform::graphics::PixelFormat::RGBA8,
                                     static_cast<std::size_t>(side * 4), std::move(bytes));
}

class PlaylistTest : public ManagerTest {
protected:
    using Events = std::vector<std::pair<MarivoltEvent, std::optional<MarivoltEventProperties>>>;

    // Releases the manager first and then runs what is still queued on the main executor, while
    // the members that the environment's callbacks refer to are alive.
    ~PlaylistTest() override {
        playlists.reset();
        drainMain();
    }

    std::shared_ptr<PlaylistManager> makePlaylists() {
        PlaylistManager::Environment env;
        env.playerManager = [this] { return manager; };
        env.random = [](std::size_t) { return std::size_t{0}; };
        env.now = [this] {
            // The hook runs before the time is returned, which places a test's change in the
            // middle of whichever edit asks for the date.
            if (duringNow)
                duringNow();
            return platform::foundation::Date::fromUnixTime(1'800'000'000);
        };
        env.track = [this](MarivoltEvent event, const std::optional<MarivoltEventProperties>& properties) {
            events.emplace_back(event, properties);
        };
        playlists = PlaylistManager::make(suite, artwork(), true, std::move(env));
        return playlists;
    }

    std::filesystem::path artwork() const { return folder.path() / "Artwork"; }

    void seedPlaylists(const std::vector<Playlist>& list) { store.setPlaylists(list); }
    std::vector<Playlist> storedPlaylists() const { return store.playlists(); }

    std::vector<std::filesystem::path> artworkFiles() const {
        std::vector<std::filesystem::path> files;
        // A folder that was never created counts as holding no files. The sort is needed because
        // directory iteration has no fixed order.
        if (std::filesystem::exists(artwork()))
            for (const auto& entry : std::filesystem::directory_iterator(artwork()))
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    static void touch(const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "png";
    }

    static std::string fileURL(const std::filesystem::path& file) {
        return platform::foundation::URL::fileURL(file).absoluteString();
    }

    Events events;
    std::function<void()> duringNow;
    std::shared_ptr<PlaylistManager> playlists;
};

} // namespace marivolt::testing
