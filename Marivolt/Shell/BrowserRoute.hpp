#pragma once

// Every screen of the main window with the data it needs (`BrowserRoute`), the payload of the
// paged wallpaper detail (`MarivoltDetailSequence`), the router's sheet and the settings tabs.

#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltKit/Browse/BrowseSectionQuery.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace marivolt {

// The wallpapers a detail pager pages through and the one it opens first.
class MarivoltDetailSequence {
public:
    // Keeps the order; a record whose record name occurred earlier is dropped. The selected id is
    // kept as given, also when no record has it.
    MarivoltDetailSequence(std::vector<MarivoltRecord> marivolts, std::string selectedMarivoltID);

    const std::vector<MarivoltRecord>& marivolts() const { return marivolts_; }
    const std::string& selectedMarivoltID() const { return selectedMarivoltID_; }
    // The record of the selected id, else the first; none for an empty list.
    std::optional<MarivoltRecord> selectedMarivolt() const;

    // The same number of records, pairwise the same record objects, and the same selected id.
    bool operator==(const MarivoltDetailSequence& other) const;

private:
    std::vector<MarivoltRecord> marivolts_;
    std::string selectedMarivoltID_;
};

// The tabs of the settings screen.
enum class SettingsTab { displays, playback, content };
const std::vector<SettingsTab>& allSettingsTabs();
std::string_view rawValue(SettingsTab tab);
// Exactly "displays", "playback" or "content".
std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw);
// "Displays", "Playback", "Content", localised.
std::string title(SettingsTab tab);

// What the router may present as a sheet: the onboarding only (id "onboarding").
enum class Sheet { onboarding };
std::string_view id(Sheet sheet);

class BrowserRoute {
public:
    struct Library {
        bool operator==(const Library&) const = default;
    };
    struct Feedback {
        bool operator==(const Feedback&) const = default;
    };
    struct Settings {
        bool operator==(const Settings&) const = default;
    };
    struct Discover {
        bool operator==(const Discover&) const = default;
    };
    struct Browse {
        bool operator==(const Browse&) const = default;
    };
    struct Newest {
        bool operator==(const Newest&) const = default;
    };
    struct BrowseCategory {
        std::string identifier; // a category's raw identifier, or any text
        bool operator==(const BrowseCategory&) const = default;
    };
    struct Editor {
        bool operator==(const Editor&) const = default;
    };
    struct Search {
        std::string text;
        bool operator==(const Search&) const = default;
    };
    // Compared by the identity of the record object it wraps.
    struct MarivoltDetail {
        MarivoltRecord record;
        bool operator==(const MarivoltDetail& other) const {
            return record.record() == other.record.record();
        }
    };
    struct UserProfile {
        std::string userId;
        bool operator==(const UserProfile&) const = default;
    };
    struct Playlists {
        bool operator==(const Playlists&) const = default;
    };
    struct PlaylistDetail {
        platform::foundation::UUID playlist;
        bool operator==(const PlaylistDetail&) const = default;
    };

    // The payloads, in the routes' order: the index is the route's ordinal.
    using Payload =
        std::variant<Library, Feedback, Settings, Discover, Browse, BrowseSectionQuery, Newest,
                     BrowseCategory, Editor, Search, MarivoltDetail, MarivoltDetailSequence,
                     DiscoverCollection, DiscoverAllCollectionsRoute, UserProfile, Playlists, PlaylistDetail>;
    static constexpr std::size_t routeCount = std::variant_size_v<Payload>;

    BrowserRoute(Payload payload) : payload_(std::move(payload)) {}

    static BrowserRoute library() { return Payload(Library{}); }
    static BrowserRoute feedback() { return Payload(Feedback{}); }
    static BrowserRoute settings() { return Payload(Settings{}); }
    static BrowserRoute discover() { return Payload(Discover{}); }
    static BrowserRoute browse() { return Payload(Browse{}); }
    static BrowserRoute browseSectionQuery(BrowseSectionQuery query) { return Payload(std::move(query)); }
    static BrowserRoute newest() { return Payload(Newest{}); }
    static BrowserRoute browseCategory(std::string identifier) {
        return Payload(BrowseCategory{std::move(identifier)});
    }
    static BrowserRoute editor() { return Payload(Editor{}); }
    static BrowserRoute search(std::string text) { return Payload(Search{std::move(text)}); }
    static BrowserRoute marivoltDetail(MarivoltRecord record) {
        return Payload(MarivoltDetail{std::move(record)});
    }
    static BrowserRoute marivoltDetailSequence(MarivoltDetailSequence sequence) {
        return Payload(std::move(sequence));
    }
    static BrowserRoute discoverCollection(DiscoverCollection collection) {
        return Payload(std::move(collection));
    }
    static BrowserRoute discoverCollections(DiscoverAllCollectionsRoute route) {
        return Payload(std::move(route));
    }
    static BrowserRoute userProfile(std::string userId) { return Payload(UserProfile{std::move(userId)}); }
    static BrowserRoute playlists() { return Payload(Playlists{}); }
    static BrowserRoute playlistDetail(platform::foundation::UUID playlist) {
        return Payload(PlaylistDetail{playlist});
    }

    // A route of a detail path of the Discover feed: "/browse?..." (a section query), "/marivolts/newest",
    // "/search/<words-joined-by->" or "/category/<identifier or keyword>"; none for anything else.
    static std::optional<BrowserRoute> fromDetailPath(std::string_view path);
    // The keywords of a category path's rest that names no category: percent-decoded (kept as it
    // is when that fails), "-" as blanks, trimmed; "kawaii" in any case gives "cute" and "kawaii".
    static std::vector<std::string> categoryKeywords(std::string_view rest);

    std::size_t ordinal() const { return payload_.index(); }
    const Payload& payload() const { return payload_; }
    template <class T> bool is() const { return std::holds_alternative<T>(payload_); }
    template <class T> const T* get() const { return std::get_if<T>(&payload_); }

    // Fixed titles are localised with the English text as key; texts of the payload are shown as
    // they are.
    std::string title() const;
    std::string systemImage() const;
    // The screen name of a page view; none for the two detail routes.
    std::optional<std::string> analyticsName() const;
    // The identity for lists and logs.
    std::string id() const;

    // The same route with equal payloads.
    bool operator==(const BrowserRoute& other) const { return payload_ == other.payload_; }
    std::size_t hash() const;

private:
    Payload payload_;
};

} // namespace marivolt

template <> struct std::hash<marivolt::BrowserRoute> {
    std::size_t operator()(const marivolt::BrowserRoute& route) const noexcept { return route.hash(); }
};
template <> struct std::hash<marivolt::MarivoltDetailSequence> {
    std::size_t operator()(const marivolt::MarivoltDetailSequence& sequence) const noexcept;
};
