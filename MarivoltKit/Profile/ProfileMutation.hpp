#pragma once

#include "Platform/cloud/Record.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// One change to the signed-in user's profile record: what the profile write applies to the newest
// record it knows, again on the server's record after a conflict. A small value, copied freely.
struct ProfileMutation {
    enum class Case {
        addFavorite,
        removeFavorite,
        setFavorite,
        reorderFavorites,
        addLibraryItem,
        removeLibraryItem,
        setDisplayName,
        setAvatar,
        setPublic,
        setBio,
        setWebsite,
        setInterests,
        clearAvatar,
    };

    Case kind = Case::clearAvatar;
    // The wallpaper id of the favourite and library cases.
    std::string id;
    // setFavorite's `present`, setPublic's flag.
    bool flag = false;
    // reorderFavorites' order, setInterests' raw values.
    std::vector<std::string> list;
    // setDisplayName's text (always set), setBio's and setWebsite's (none removes the value).
    std::optional<std::string> text;
    // setAvatar's two files.
    std::filesystem::path smallURL;
    std::filesystem::path largeURL;

    static ProfileMutation addFavorite(std::string id);
    static ProfileMutation removeFavorite(std::string id);
    static ProfileMutation setFavorite(std::string id, bool present);
    static ProfileMutation reorderFavorites(std::vector<std::string> order);
    static ProfileMutation addLibraryItem(std::string id);
    static ProfileMutation removeLibraryItem(std::string id);
    static ProfileMutation setDisplayName(std::string name);
    static ProfileMutation setAvatar(std::filesystem::path smallURL, std::filesystem::path largeURL);
    static ProfileMutation setPublic(bool isPublic);
    static ProfileMutation setBio(std::optional<std::string> bio);
    static ProfileMutation setWebsite(std::optional<std::string> website);
    static ProfileMutation setInterests(std::vector<std::string> rawValues);
    static ProfileMutation clearAvatar();

    // Changes the record in place; false when it left the record as it was (an id already there
    // or absent, a scene wallpaper added, an order equal to the stored one). The plain field
    // setters always report a change.
    bool apply(platform::cloud::Record& record) const;

    // Whether the id names a scene wallpaper, which never joins favourites or library.
    static bool isSceneID(const std::string& id) { return id.rfind("scene-", 0) == 0; }
};

const char* toString(ProfileMutation::Case kind);

} // namespace marivolt
