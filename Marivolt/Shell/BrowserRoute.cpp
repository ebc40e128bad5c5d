/*
 * Derives a route's title, symbol, analytics name, identity text and hash from its payload
 * variant, and builds routes from path strings. Most of these dispatch with std::visit on the
 * payload type; the analytics name is instead looked up by the variant's index, so the order of
 * the alternatives matters. Category identifiers are kept as plain text and resolved again at each
 * use, with a general fallback for unknown ones. Equality and hash go by the identity of the
 * wrapped record objects, while identity texts and the removal of duplicates go by record names.
 */
#include "Marivolt/Shell/BrowserRoute.hpp"

#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/PercentEncoding.hpp"

#include <algorithm>
#include <cctype>
#include <set>

namespace marivolt {

namespace {

std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

std::string recordName(const MarivoltRecord& record) {
    return record.recordID().recordName;
}

// Compares the raw values exactly, so letter case and dashes count. A miss is an expected result:
// callers then treat the text as a keyword or fall back to the general browse texts.
std::optional<MarivoltCategory> categoryNamed(std::string_view identifier) {
    for (const auto& category : MarivoltCategory::allCases())
        if (category.rawValue() == identifier)
            return category;
    return std::nullopt;
}

// Takes an unsigned char because std::isspace is undefined for negative values, which a plain char
// holding a non-ASCII byte may have.
bool isBlank(unsigned char c) {
    return std::isspace(c) != 0;
}

// The second loop stops at begin, so a text of blanks only gives an empty string instead of
// running past the start. "  red car " gives "red car".
std::string trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isBlank(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string replaced(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// Works byte by byte, going through unsigned char for the same reason as isBlank. It serves
// comparison only; the keyword handed out keeps its own case.
std::string lowercased(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Feeds values into one running hash.
struct Hasher {
    std::size_t state = 0;
    // The shifts mix the previous state into each step, so the same values added in another order
    // normally give another hash.
    void add(std::size_t value) { state ^= value + 0x9e3779b97f4a7c15ull + (state << 6) + (state >> 2); }
    void add(const std::string& text) { add(std::hash<std::string>()(text)); }
    // Hashes the address of the wrapped record object, to agree with the equality operators, which
    // compare those objects by identity. Hashing contents instead could give equal routes
    // different hashes if the shared object changed.
    void add(const MarivoltRecord& record) { add(std::hash<const void*>()(record.record().get())); }
};

} // namespace

// ---- MarivoltDetailSequence ----

MarivoltDetailSequence::MarivoltDetailSequence(std::vector<MarivoltRecord> marivolts,
                                               std::string selectedMarivoltID)
    : selectedMarivoltID_(std::move(selectedMarivoltID)) {
    // insert() reports false for a name already present, so names A, B, A keep the first A and B.
    // The name is copied into the set before the record is moved from.
    std::set<std::string> seen;
    for (auto& record : marivolts)
        if (seen.insert(recordName(record)).second)
            marivolts_.push_back(std::move(record));
}

std::optional<MarivoltRecord> MarivoltDetailSequence::selectedMarivolt() const {
    for (const auto& record : marivolts_)
        if (recordName(record) == selectedMarivoltID_)
            return record;
    // Reached when no record bears the selected id. The check must come first, since front() on an
    // empty vector is undefined.
    if (marivolts_.empty())
        return std::nullopt;
    return marivolts_.front();
}

bool MarivoltDetailSequence::operator==(const MarivoltDetailSequence& other) const {
    // Comparing the sizes first also makes index i valid for both lists in the loop below.
    if (marivolts_.size() != other.marivolts_.size() || selectedMarivoltID_ != other.selectedMarivoltID_)
        return false;
    // Compares position by position, so the same records in another order are unequal, and so are
    // two separate objects with the same record name.
    for (std::size_t i = 0; i < marivolts_.size(); ++i)
        if (marivolts_[i].record() != other.marivolts_[i].record())
            return false;
    return true;
}

// ---- SettingsTab and Sheet ----

const std::vector<SettingsTab>& allSettingsTabs() {
    // settingsTabFromRawValue searches this list, so a new tab must be added here as well as to
    // the switches, or its raw text won't be recognised.
    static const std::vector<SettingsTab> tabs{SettingsTab::displays, SettingsTab::playback,
                                               SettingsTab::content};
    return tabs;
}

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::displays:
        return "displays";
    case SettingsTab::playback:
        return "playback";
    case SettingsTab::content:
        return "content";
    }
    // Reached only by a value outside the enumerators, which gives an empty text.
    return {};
}

std::optional<SettingsTab> settingsTabFromRawValue(std::string_view raw) {
    // Inverts rawValue by trying each listed tab, which keeps the spellings in one place. The
    // match is case-sensitive.
    for (SettingsTab tab : allSettingsTabs())
        if (rawValue(tab) == raw)
            return tab;
    return std::nullopt;
}

std::string title(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::displays:
        return localized("Displays");
    case SettingsTab::playback:
        return localized("Playback");
    case SettingsTab::content:
        return localized("Content");
    }
    return {};
}

// The parameter is unnamed because the enum has a single value; a second sheet would need a
// distinction here.
std::string_view id(Sheet) {
    return "onboarding";
}

// ---- BrowserRoute ----

std::vector<std::string> BrowserRoute::categoryKeywords(std::string_view rest) {
    // Decoding comes before the dash replacement and the trimming, so escaped characters go
    // through both: "anime%2Dgirl" becomes "anime-girl" and then "anime girl", and an escaped
    // blank at either end is trimmed.
    std::string text = platform::foundation::percentDecode(rest).value_or(std::string(rest));
    text = trimmed(replaced(std::move(text), '-', ' '));
    if (text.empty())
        return {};
    // Matches the whole text only: "Kawaii" gives the two keywords, but "kawaii-cats" gives the
    // single keyword "kawaii cats".
    if (lowercased(text) == "kawaii")
        return {"cute", "kawaii"};
    // The words stay together as one keyword, with their case unchanged: "Red-Car" gives {"Red
    // Car"}.
    return {text};
}

std::optional<BrowserRoute> BrowserRoute::fromDetailPath(std::string_view path) {
    // The section query parser is asked first; the fixed path and the prefixes below see only
    // paths it declines.
    if (auto query = BrowseSectionQuery::fromRoute(path))
        return browseSectionQuery(std::move(*query));
    if (path == "/marivolts/newest")
        return newest();
    constexpr std::string_view searchPrefix = "/search/", categoryPrefix = "/category/";
    // The size check demands at least one character after the prefix, so "/search/" alone ends in
    // no route. "/search/red-car" searches for "red car".
    if (path.starts_with(searchPrefix) && path.size() > searchPrefix.size())
        return search(replaced(std::string(path.substr(searchPrefix.size())), '-', ' '));
    if (path.starts_with(categoryPrefix)) {
        const std::string_view rest = path.substr(categoryPrefix.size());
        // Looks up the rest as it stands, before any decoding, because a category's raw value must
        // match exactly and may itself contain a dash. Only a miss is turned into keywords.
        if (categoryNamed(rest))
            return browseCategory(std::string(rest));
        auto keywords = categoryKeywords(rest);
        // A rest of dashes or blanks only, such as "--", trims to nothing and so gives no route
        // rather than a query without keywords.
        if (keywords.empty())
            return std::nullopt;
        return browseSectionQuery(BrowseSectionQuery({}, keywords));
    }
    return std::nullopt;
}

std::string BrowserRoute::title() const {
    // std::visit needs an overload for every alternative, so a payload type added to the variant
    // won't compile until it has a title here. The same holds for the visitors of systemImage and
    // id.
    struct Visitor {
        std::string operator()(const Library&) const { return localized("Library"); }
        std::string operator()(const Feedback&) const { return localized("Feedback"); }
        std::string operator()(const Settings&) const { return localized("Settings"); }
        std::string operator()(const Discover&) const { return localized("Discover"); }
        std::string operator()(const Browse&) const { return localized("Browse"); }
        std::string operator()(const BrowseSectionQuery& query) const { return query.title(); }
        std::string operator()(const Newest&) const { return localized("Newest"); }
        std::string operator()(const BrowseCategory& category) const {
            // The identifier may be any text, since browseCategory doesn't check it, so the lookup
            // can fail and the general title stands in.
            if (auto found = categoryNamed(category.identifier))
                return found->displayName();
            return localized("Browse");
        }
        std::string operator()(const Editor&) const { return localized("Editor"); }
        std::string operator()(const Search& search) const { return search.text; }
        std::string operator()(const MarivoltDetail& detail) const {
            if (auto title = detail.record.title())
                return *title;
            return localized("Marivolt");
        }
        std::string operator()(const MarivoltDetailSequence& sequence) const {
            // Follows the fallback of selectedMarivolt: with an unknown selected id the first
            // record's title is shown. The generic word appears for an empty sequence or a chosen
            // record without a title.
            if (auto selected = sequence.selectedMarivolt())
                if (auto title = selected->title())
                    return *title;
            return localized("Marivolt");
        }
        std::string operator()(const DiscoverCollection& collection) const { return collection.title; }
        std::string operator()(const DiscoverAllCollectionsRoute& route) const {
            return route.title.empty() ? localized("Collections") : route.title;
        }
        std::string operator()(const UserProfile&) const { return localized("User Profile"); }
        std::string operator()(const Playlists&) const { return localized("Playlists"); }
        std::string operator()(const PlaylistDetail&) const { return localized("Playlist"); }
    };
    return std::visit(Visitor{}, payload_);
}

// Gives names of SF Symbols. Only a category route looks into its payload, and an unknown
// identifier gets the same grid symbol as the browse routes.
std::string BrowserRoute::systemImage() const {
    struct Visitor {
        std::string operator()(const Library&) const { return "play.rectangle.on.rectangle"; }
        std::string operator()(const Feedback&) const { return "megaphone"; }
        std::string operator()(const Settings&) const { return "gearshape"; }
        std::string operator()(const Discover&) const { return "star"; }
        std::string operator()(const Browse&) const { return "square.grid.2x2"; }
        std::string operator()(const BrowseSectionQuery&) const { return "square.grid.2x2"; }
        std::string operator()(const Newest&) const { return "clock"; }
        std::string operator()(const BrowseCategory& category) const {
            if (auto found = categoryNamed(category.identifier))
                return found->symbolName();
            return "square.grid.2x2";
        }
        std::string operator()(const Editor&) const { return "plus.rectangle"; }
        std::string operator()(const Search&) const { return "magnifyingglass"; }
        std::string operator()(const MarivoltDetail&) const { return "photo"; }
        std::string operator()(const MarivoltDetailSequence&) const { return "photo"; }
        std::string operator()(const DiscoverCollection&) const { return "rectangle.stack"; }
        std::string operator()(const DiscoverAllCollectionsRoute&) const { return "rectangle.stack"; }
        std::string operator()(const UserProfile&) const { return "person.circle"; }
        std::string operator()(const Playlists&) const { return "rectangle.stack"; }
        std::string operator()(const PlaylistDetail&) const { return "rectangle.stack.badge.play"; }
    };
    return std::visit(Visitor{}, payload_);
}

std::optional<std::string> BrowserRoute::analyticsName() const {
    // Indexed by ordinal, so the entries must stand in the order of the Payload alternatives:
    // Newest is alternative 6 and names[6] is "newest". The compiler rejects too many entries, but
    // fills missing ones with null and can't notice swapped ones. The two nulls, at 10 and 11,
    // belong to the detail routes.
    static const char* const names[routeCount] = {"library",
                                                  "feedback",
                                                  "settings",
                                                  "discover",
                                                  "browse",
                                                  "browse_section_query",
                                                  "newest",
                                                  "browse_category",
                                                  "editor",
                                                  "search",
                                                  nullptr,
                                                  nullptr,
                                                  "discover_collection",
                                                  "discover_collections",
                                                  "user_profile",
                                                  "playlists",
                                                  "playlist_detail"};
    const char* name = names[ordinal()];
    // Must come before the conversion below, since building a std::string from a null pointer is
    // undefined.
    if (!name)
        return std::nullopt;
    return std::string(name);
}

std::string BrowserRoute::id() const {
    struct Visitor {
        std::string operator()(const Library&) const { return "library"; }
        std::string operator()(const Feedback&) const { return "feedback"; }
        std::string operator()(const Settings&) const { return "settings"; }
        std::string operator()(const Discover&) const { return "discover"; }
        std::string operator()(const Browse&) const { return "browse"; }
        std::string operator()(const BrowseSectionQuery& query) const {
            return "browseQuery:" + query.route();
        }
        std::string operator()(const Newest&) const { return "newest"; }
        std::string operator()(const BrowseCategory& category) const {
            return "browseCategory:" + category.identifier;
        }
        std::string operator()(const Editor&) const { return "editor"; }
        std::string operator()(const Search& search) const { return "search:" + search.text; }
        // Uses the record name, so two separate objects of one record share an id although the
        // routes compare unequal.
        std::string operator()(const MarivoltDetail& detail) const {
            return "marivolt:" + recordName(detail.record);
        }
        // Holds the selected id and the number of records, not the records themselves: three
        // records with "abc" selected give "marivoltSequence:abc:3". Use operator== to tell apart
        // sequences that differ only in their other records.
        std::string operator()(const MarivoltDetailSequence& sequence) const {
            return "marivoltSequence:" + sequence.selectedMarivoltID() + ":" +
                   std::to_string(sequence.marivolts().size());
        }
        std::string operator()(const DiscoverCollection& collection) const {
            return "discoverCollection:" + collection.id;
        }
        std::string operator()(const DiscoverAllCollectionsRoute& route) const {
            std::string ids;
            // The comma goes in front of an id once ids has text, so leading ids a and b give
            // "discoverCollections:cloudKit:a,b" without a trailing comma.
            for (const auto& id : route.source.leading)
                ids += (ids.empty() ? "" : ",") + id;
            return "discoverCollections:cloudKit:" + ids;
        }
        std::string operator()(const UserProfile& profile) const { return "profile:" + profile.userId; }
        std::string operator()(const Playlists&) const { return "playlists"; }
        std::string operator()(const PlaylistDetail& detail) const {
            return "playlistDetail:" + detail.playlist.uuidString();
        }
    };
    return std::visit(Visitor{}, payload_);
}

std::size_t BrowserRoute::hash() const {
    Hasher h;
    // Adding the ordinal first separates routes of different types, including those without data,
    // for which nothing else is added.
    h.add(ordinal());
    std::visit(
        [&h](const auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            // if constexpr drops the branches of other types, which is needed because a member
            // such as identifier exists only in some payloads. There is no final else: a new
            // payload type with data would compile without a branch and hash by its ordinal alone,
            // so all its values would collide. A branch may use only what the payload's equality
            // compares, so that equal routes keep equal hashes.
            if constexpr (std::is_same_v<T, BrowseSectionQuery>)
                h.add(std::hash<BrowseSectionQuery>()(payload));
            else if constexpr (std::is_same_v<T, BrowseCategory>)
                h.add(payload.identifier);
            else if constexpr (std::is_same_v<T, Search>)
                h.add(payload.text);
            else if constexpr (std::is_same_v<T, MarivoltDetail>)
                h.add(payload.record);
            else if constexpr (std::is_same_v<T, MarivoltDetailSequence>)
                h.add(std::hash<MarivoltDetailSequence>()(payload));
            else if constexpr (std::is_same_v<T, DiscoverCollection>)
                h.add(std::hash<DiscoverCollection>()(payload));
            else if constexpr (std::is_same_v<T, DiscoverAllCollectionsRoute>)
                h.add(std::hash<DiscoverAllCollectionsRoute>()(payload));
            else if constexpr (std::is_same_v<T, UserProfile>)
                h.add(payload.userId);
            else if constexpr (std::is_same_v<T, PlaylistDetail>)
                h.add(std::hash<platform::foundation::UUID>()(payload.playlist));
        },
        payload_);
    return h.state;
}

} // namespace marivolt

// Mixes in just what the sequence's operator== compares: the number of records, each record object
// by address in list order, and the selected id. Change the two together, or equal sequences could
// land in different buckets of an unordered container. BrowserRoute::hash relies on this for its
// sequence payload.
std::size_t std::hash<marivolt::MarivoltDetailSequence>::operator()(
    const marivolt::MarivoltDetailSequence& sequence) const noexcept {
    marivolt::Hasher h;
    h.add(sequence.marivolts().size());
    for (const auto& record : sequence.marivolts())
        h.add(record);
    h.add(sequence.selectedMarivoltID());
    return h.state;
}
