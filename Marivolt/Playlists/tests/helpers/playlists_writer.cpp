// Another process's edit of the playlists, for the tests of the playlist manager's observation:
// appends one playlist to the stored list of the suite file given. Arguments: the suite file,
// the playlist's identifier, its name, then its wallpaper identifiers.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace platform::foundation;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <suite file> <id> <name> [wallpaper id...]\n", argv[0]);
        return 2;
    }
    auto id = UUID::fromString(argv[2]);
    if (!id)
        return 2;
    UserDefaults suite("test.writer", argv[1]);
    marivolt::PlaybackStore store(suite);
    std::vector<marivolt::PlaylistItem> items;
    for (int i = 4; i < argc; ++i) {
        marivolt::PlaylistItem item;
        item.marivoltId = argv[i];
        item.title = argv[i];
        item.url = std::string("file:///library/") + argv[i] + ".mov";
        item.thumbnailUrl = std::string("file:///library/") + argv[i] + ".jpg";
        item.appVersion = "3.1";
        items.push_back(item);
    }
    auto playlist = marivolt::Playlist::make(argv[3], items);
    playlist.id = *id;
    auto list = store.playlists();
    list.push_back(playlist);
    store.setPlaylists(list);
    return 0;
}
