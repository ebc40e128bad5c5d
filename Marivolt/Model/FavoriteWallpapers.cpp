/*
 * Keeps a mirror of an account's favourites and a list of change requests as JSON under two
 * preference keys, with a published copy of each in memory. Every change first reloads both keys,
 * works on the fresh values, writes the result and then publishes it. Questions about favourites
 * are answered from the published copies, by laying the pending requests over the mirror. Stored
 * data that cannot be decoded is treated as absent, and a failed write is logged and not thrown.
 */
#include "Marivolt/Model/FavoriteWallpapers.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Json.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace marivolt {

using namespace coding;
using platform::foundation::Data;

FavoriteWallpapers::Mirror FavoriteWallpapers::Mirror::fromJSON(const Json& json) {
    requireObject(json, "FavoriteWallpapers.Mirror");
    Mirror mirror;
    mirror.account = decodeString(require(json, "account"), "account");
    const Json& ids = require(json, "ids");
    if (!ids.is_array())
        fail("Expected an array for key \"ids\".");
    for (const auto& id : ids)
        mirror.ids.push_back(decodeString(id, "ids"));
    mirror.items = decodeItems(require(json, "items"), "items");
    return mirror;
}

Json FavoriteWallpapers::Mirror::toJSON() const {
    Json json = Json::object();
    json["account"] = account;
    Json array = Json::array();
    for (const auto& id : ids)
        array.push_back(id);
    json["ids"] = std::move(array);
    json["items"] = encodeItems(items);
    return json;
}

FavoriteWallpapers::Request FavoriteWallpapers::Request::fromJSON(const Json& json) {
    requireObject(json, "FavoriteWallpapers.Request");
    Request request;
    request.id = decodeUUID(require(json, "id"), "id");
    request.account = decodeString(require(json, "account"), "account");
    request.item = PlaylistItem::fromJSON(require(json, "item"));
    request.favorite = decodeBool(require(json, "favorite"), "favorite");
    request.date = decodeDate(require(json, "date"), "date");
    return request;
}

Json FavoriteWallpapers::Request::toJSON() const {
    Json json = Json::object();
    json["id"] = encodeUUID(id);
    json["account"] = account;
    json["item"] = item.toJSON();
    json["favorite"] = favorite;
    json["date"] = encodeDate(date);
    return json;
}

namespace {

// Gives nullopt both for a missing value and for one that fails to parse or decode, so callers
// cannot tell the two apart. T needs a static fromJSON that throws on bad input.
template <class T> std::optional<T> decodeData(const std::optional<Data>& data) {
    if (!data)
        return std::nullopt;
    try {
        return T::fromJSON(platform::foundation::parseJson(*data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives the array a type with a fromJSON, which is what decodeData calls. One malformed element
// throws out of the loop, so a list of three requests with one bad date reads as no requests, not
// as two.
struct RequestList {
    std::vector<FavoriteWallpapers::Request> requests;

    static RequestList fromJSON(const Json& json) {
        if (!json.is_array())
            fail("Expected an array of favourite requests.");
        RequestList list;
        for (const auto& element : json)
            list.requests.push_back(FavoriteWallpapers::Request::fromJSON(element));
        return list;
    }
};

// The error stops here, so callers go on to publish their new value even if it was not stored. The
// next reload then brings back what the key really holds.
void writeKey(const PreferenceKey<std::optional<Data>>& key, const std::optional<Data>& value) {
    try {
        key.set(value);
    } catch (const std::exception& error) {
        pelwarn::AppLogger::warning("Could not write \"" + key.name() + "\": " + error.what());
    }
}

} // namespace

// Only loads the stored values. The observers are added in make(), because they need a weak
// pointer and that exists only once a shared pointer owns the object.
FavoriteWallpapers::FavoriteWallpapers(platform::foundation::UserDefaults suite, platform::core::Clock& clock)
    : mirrorKey_(mirrorKeyName, std::nullopt, suite), requestsKey_(requestsKeyName, std::nullopt, suite),
      clock_(clock) {
    mirror.set(readMirror());
    requests.set(readRequests());
}

std::shared_ptr<FavoriteWallpapers> FavoriteWallpapers::make(platform::foundation::UserDefaults suite,
                                                             platform::core::Clock& clock) {
    auto favorites = std::make_shared<FavoriteWallpapers>(std::move(suite), clock);
    // The subscriptions are kept in the object's own cancellables_. A strong pointer captured in
    // them would form a cycle and the object would never be freed.
    std::weak_ptr<FavoriteWallpapers> weak = favorites;
    auto& main = platform::core::MainExecutor::shared();
    for (const auto* key : {&favorites->mirrorKey_, &favorites->requestsKey_}) {
        key->publisher(false)
            .receiveOn(main)
            .sink([weak](const std::optional<Data>&) {
                if (auto self = weak.lock())
                    self->reload();
            })
            .store(favorites->cancellables_);
    }
    return favorites;
}

std::optional<FavoriteWallpapers::Mirror> FavoriteWallpapers::readMirror() const {
    return decodeData<Mirror>(mirrorKey_.get());
}

std::vector<FavoriteWallpapers::Request> FavoriteWallpapers::readRequests() const {
    if (auto list = decodeData<RequestList>(requestsKey_.get()))
        return std::move(list->requests);
    return {};
}

void FavoriteWallpapers::writeMirror(const std::optional<Mirror>& value) {
    std::optional<Data> data;
    if (value) {
        try {
            data = platform::foundation::writeJsonData(value->toJSON());
        } catch (const std::exception&) {
            data.reset(); // a value that cannot be encoded is stored as no value
        }
    }
    writeKey(mirrorKey_, data);
}

void FavoriteWallpapers::writeRequests(const std::vector<Request>& value) {
    std::optional<Data> data;
    try {
        Json array = Json::array();
        for (const auto& request : value)
            array.push_back(request.toJSON());
        data = platform::foundation::writeJsonData(array);
    } catch (const std::exception&) {
        data.reset();
    }
    writeKey(requestsKey_, data);
}

// Uses wall time because request dates are stored and compared later, possibly by another process.
// The conversion to double seconds keeps the fraction.
FavoriteWallpapers::Date FavoriteWallpapers::now() const {
    const auto since = clock_.wallNow().time_since_epoch();
    return Date::fromUnixTime(std::chrono::duration<double>(since).count());
}

// Publishes a value only if it differs from the one in memory. A notice about this instance's own
// write therefore finds nothing new and does not wake subscribers a second time.
void FavoriteWallpapers::reload() {
    auto storedMirror = readMirror();
    if (storedMirror != mirror.get())
        mirror.set(storedMirror);
    auto storedRequests = readRequests();
    if (storedRequests != requests.get())
        requests.set(storedRequests);
}

std::vector<FavoriteWallpapers::Request> FavoriteWallpapers::pendingRequests() const {
    const auto current = mirror.get();
    if (!current)
        return {};
    // The time is read once, so all requests are judged against the same moment. A request 604,799
    // seconds old still counts, and one of exactly 604,800 does not.
    const Date time = now();
    std::vector<Request> pending;
    for (const auto& request : requests.get()) {
        if (request.account == current->account && time.timeIntervalSince(request.date) < requestLifetime)
            pending.push_back(request);
    }
    return pending;
}

bool FavoriteWallpapers::isFavorite(const std::string& marivoltId) const {
    const auto pending = pendingRequests();
    // Goes from the end because requestFavorite appends, so the first match is the newest. A
    // request that takes a favourite away wins over a mirror that still lists the wallpaper.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (it->item.marivoltId == marivoltId)
            return it->favorite;
    }
    const auto current = mirror.get();
    if (!current)
        return false;
    return std::find(current->ids.begin(), current->ids.end(), marivoltId) != current->ids.end();
}

std::vector<PlaylistItem> FavoriteWallpapers::favoriteItems() const {
    const auto current = mirror.get();
    std::vector<PlaylistItem> items = current ? current->items : std::vector<PlaylistItem>{};
    // Applies the requests from oldest to newest. With a mirror of A, B and the requests add C,
    // remove A, add B, the list goes from C, A, B to C, B and then to B, C. Erasing first keeps a
    // wallpaper from appearing twice when it is already in the mirror.
    for (const auto& request : pendingRequests()) {
        std::erase_if(items,
                      [&](const PlaylistItem& item) { return item.marivoltId == request.item.marivoltId; });
        if (request.favorite)
            items.insert(items.begin(), request.item);
    }
    return items;
}

void FavoriteWallpapers::requestFavorite(const PlaylistItem& item, bool favorite) {
    // The whole list is written back below, so it must start from what is stored now. Otherwise a
    // change by the other process that has not been delivered yet would be overwritten.
    reload();
    const auto current = mirror.get();
    if (!current)
        return;
    std::vector<Request> kept = requests.get();
    // A new wish replaces the earlier one for the same wallpaper and account, while requests of
    // other accounts stay untouched.
    std::erase_if(kept, [&](const Request& request) {
        return request.item.marivoltId == item.marivoltId && request.account == current->account;
    });
    // The new entry gets its own id even when it replaces an older one. If the older request is
    // being applied meanwhile and is then removed by its id, this one remains.
    kept.push_back(Request{UUID(), current->account, item, favorite, now()});
    writeRequests(kept);
    requests.set(kept);
}

void FavoriteWallpapers::setMirror(const std::optional<Mirror>& newMirror) {
    reload();
    // Compared after the reload, so against the stored mirror. An equal one causes no write and no
    // publication.
    if (newMirror == mirror.get())
        return;
    writeMirror(newMirror);
    mirror.set(newMirror);
}

void FavoriteWallpapers::removeRequests(const std::vector<Request>& done) {
    reload();
    std::set<UUID> ids;
    for (const auto& request : done)
        ids.insert(request.id);
    std::vector<Request> kept;
    // Filters the freshly loaded list instead of storing a list from the caller, so requests that
    // arrived after done was collected are kept, in their order. If none of the ids is present any
    // more, nothing is written.
    for (const auto& request : requests.get()) {
        if (!ids.count(request.id))
            kept.push_back(request);
    }
    if (kept == requests.get())
        return;
    writeRequests(kept);
    requests.set(kept);
}

} // namespace marivolt
