#pragma once

// The user's favourite wallpapers, exchanged between the main application and the agent through
// two keys of the application-group suite:
//  - "favoriteWallpapers": the mirror, a copy of the signed-in user's favourites that the main
//    application writes;
//  - "favoriteWallpaperRequests": the changes the user asked for in the agent, appended by the
//    agent and removed by the main application once it applied them to the profile.
// Both hold UTF-8 JSON bytes as data. Each process keeps one instance, writes through it and
// reloads when the other process writes. Everything runs on the main thread.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/Model/PreferenceKey.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class FavoriteWallpapers : public std::enable_shared_from_this<FavoriteWallpapers> {
public:
    using UUID = platform::foundation::UUID;
    using Date = platform::foundation::Date;

    // A copy of the favourites of one profile account: the identifiers in the profile's order and
    // the library items of those the library holds, in the same order.
    struct Mirror {
        std::string account;
        std::vector<std::string> ids;
        std::vector<PlaylistItem> items;

        bool operator==(const Mirror&) const = default;

        // Every key required ("account", "ids", "items"). Throws coding::DecodingError.
        static Mirror fromJSON(const coding::Json& json);
        coding::Json toJSON() const;
    };

    // One change of a wallpaper's favourite state that the main application has yet to apply.
    struct Request {
        UUID id;
        std::string account;
        PlaylistItem item; // only its marivoltId takes part in matching
        bool favorite = false;
        Date date;

        bool operator==(const Request&) const = default;

        // Every key required ("id", "account", "item", "favorite", "date"). Throws
        // coding::DecodingError.
        static Request fromJSON(const coding::Json& json);
        coding::Json toJSON() const;
    };

    // A request this old (seconds) or older no longer counts, and the main application drops it.
    static constexpr double requestLifetime = 604'800;

    static constexpr const char* mirrorKeyName = "favoriteWallpapers";
    static constexpr const char* requestsKeyName = "favoriteWallpaperRequests";

    // Loads both keys and observes them; changes are delivered on the main executor. The clock
    // gives the current time for the age of requests and the date of new ones.
    static std::shared_ptr<FavoriteWallpapers>
    make(platform::foundation::UserDefaults suite,
         platform::core::Clock& clock = platform::core::defaultClock());

    // The mirror as last read or written; absent when none is stored or it cannot be read.
    platform::reactive::Published<std::optional<Mirror>> mirror;
    // Every stored request, of every account and age, in stored order.
    platform::reactive::Published<std::vector<Request>> requests;

    bool hasMirror() const { return mirror.get().has_value(); }
    // The requests of the mirror's account younger than the lifetime (a future date counts).
    std::vector<Request> pendingRequests() const;
    // The latest pending request for the wallpaper decides; else whether the mirror holds it.
    bool isFavorite(const std::string& marivoltId) const;
    // The mirror's items with the pending requests applied; the latest favourite comes first.
    std::vector<PlaylistItem> favoriteItems() const;

    // Records that the user wants the item's favourite state set to `favorite` (agent). Without a
    // mirror nothing is recorded.
    void requestFavorite(const PlaylistItem& item, bool favorite);
    // Publishes the mirror, or with nullopt removes it (main application).
    void setMirror(const std::optional<Mirror>& newMirror);
    // Removes the given requests, matched by identifier (main application).
    void removeRequests(const std::vector<Request>& done);
    // Reads both keys again and republishes what changed.
    void reload();

    FavoriteWallpapers(platform::foundation::UserDefaults suite, platform::core::Clock& clock);

private:
    std::optional<Mirror> readMirror() const;
    std::vector<Request> readRequests() const;
    void writeMirror(const std::optional<Mirror>& value);
    void writeRequests(const std::vector<Request>& value);
    Date now() const;

    PreferenceKey<std::optional<platform::foundation::Data>> mirrorKey_;
    PreferenceKey<std::optional<platform::foundation::Data>> requestsKey_;
    platform::core::Clock& clock_;
    platform::reactive::Cancellables cancellables_;
};

} // namespace marivolt
