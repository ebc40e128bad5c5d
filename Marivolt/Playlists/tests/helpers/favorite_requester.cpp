// The agent's side of a favourite change, for the tests of the favourites playlist: records in
// the suite file given that the user asked to mark or unmark a wallpaper, through the same
// favourites store the agent writes with. Arguments: the suite file, the wallpaper identifier,
// then "1" to mark it or "0" to unmark it.
#include "Marivolt/Model/FavoriteWallpapers.hpp"
#include "Platform/foundation/UserDefaults.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[3]) != "0" && std::string(argv[3]) != "1")) {
        std::fprintf(stderr, "usage: %s <suite file> <wallpaper id> <1|0>\n", argv[0]);
        return 2;
    }
    platform::foundation::UserDefaults suite("test.requester", argv[1]);
    auto favorites = marivolt::FavoriteWallpapers::make(suite);
    if (!favorites->hasMirror()) {
        std::fprintf(stderr, "no favourites mirror in %s\n", argv[1]);
        return 3;
    }
    marivolt::PlaylistItem item;
    item.marivoltId = argv[2];
    item.title = argv[2];
    item.url = std::string("file:///library/") + argv[2] + ".mov";
    item.thumbnailUrl = std::string("file:///library/") + argv[2] + ".jpg";
    item.appVersion = "3.1";
    const auto before = favorites->requests.get().size();
    favorites->requestFavorite(item, argv[3][0] == '1');
    return favorites->requests.get().size() == before + 1 ? 0 : 4;
}
