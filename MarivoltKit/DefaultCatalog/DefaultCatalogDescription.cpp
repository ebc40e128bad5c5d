/*
 * Parses the JSON description into a DefaultCatalogDescription and stops with an exception at the
 * first value that does not fit. Control goes from read, which loads the file, to fromJSON, which
 * takes the header, clip and statistics, then the wallpapers, then the hero, shelves, trending
 * lists and collections. That order matters: the wallpaper loop gathers the ids against which the
 * later lists are checked. The small helpers fetch one typed field each and report through refuse,
 * so a caller gets a whole description or none.
 */
#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"

#include "MarivoltKit/Records/MarivoltCategory.hpp"
#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"

#include <set>

namespace marivolt {

namespace fd = platform::foundation;
using fd::Json;

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw DefaultCatalogDescriptionError("default catalog description: " + message);
}

// The result points into the given JSON, so it is valid only as long as that document lives.
const Json& field(const Json& object, const char* key) {
    const Json* value = fd::json::find(object, key);
    if (!value)
        refuse(std::string("missing \"") + key + "\"");
    return *value;
}

// An empty text is refused like a missing one, so a key that may be absent has to be looked up
// with find first, as "detail", "source" and "codec" are.
std::string text(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        refuse(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

// An empty list passes, since only the elements are tested; [] is accepted where [""] is not.
std::vector<std::string> texts(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_array())
        refuse(std::string("\"") + key + "\" is not a list");
    std::vector<std::string> out;
    for (const Json& element : value) {
        if (!element.is_string() || element.get_ref<const std::string&>().empty())
            refuse(std::string("\"") + key + "\" holds something other than texts");
        out.push_back(element.get<std::string>());
    }
    return out;
}

// A number written with a fraction is refused even when it is whole: 3 passes, 3.0 does not.
std::int64_t integer(const Json& object, const char* key) {
    const Json& value = field(object, key);
    if (!value.is_number_integer())
        refuse(std::string("\"") + key + "\" is not an integer");
    return value.get<std::int64_t>();
}

// Serves the hero and the shelves alike. Route and title of the detail are set together or not at
// all; whether the items name real wallpapers is left to the caller.
DefaultCatalogDescription::Shelf shelfOf(const Json& json) {
    DefaultCatalogDescription::Shelf shelf{text(json, "id"), text(json, "title"), texts(json, "items"), {}, {}};
    if (const Json* detail = fd::json::find(json, "detail")) {
        if (!detail->is_object())
            refuse("\"detail\" is not an object");
        shelf.detailRoute = text(*detail, "route");
        shelf.detailTitle = text(*detail, "title");
    }
    return shelf;
}

} // namespace

DefaultCatalogDescription DefaultCatalogDescription::fromJSON(const Json& json) {
    // The test for an object comes first because the lookups after it need one.
    if (!json.is_object() || text(json, "format") != kFormat || integer(json, "version") != kVersion)
        refuse("not a default catalog description of version 1");
    DefaultCatalogDescription d;
    d.revision = text(json, "revision");
    d.container = text(json, "container");
    d.publisher = text(json, "publisher");
    d.appVersion = text(json, "appVersion");
    d.linkURL = text(field(json, "link"), "url");
    d.linkTitle = text(field(json, "link"), "title");
    const Json& clip = field(json, "clip");
    // Read as an integer although the field is a double, so the generator can turn it back into an
    // int for ffmpeg without losing a fraction.
    d.clipSeconds = static_cast<double>(integer(clip, "seconds"));
    d.frameRate = static_cast<int>(integer(clip, "rate"));
    const std::int64_t width = integer(clip, "width");
    const std::int64_t height = integer(clip, "height");
    if (d.clipSeconds < 1 || d.clipSeconds > 10 || d.frameRate < 1 || d.frameRate > 60)
        refuse("the clip length or rate is out of range");
    const Json& statistics = field(json, "statistics");
    d.statisticsLastDay = text(statistics, "lastDay");
    d.statisticsDays = static_cast<int>(integer(statistics, "days"));
    // Midnight UTC is added only to let the date parser judge the day; the stored text stays the
    // bare day.
    if (d.statisticsDays < 2 || d.statisticsDays > 31 ||
        !fd::Date::fromISO8601(d.statisticsLastDay + "T00:00:00Z"))
        refuse("the statistics period is not a day and a number of days");

    std::set<std::string> ids;
    for (const Json& w : field(json, "wallpapers")) {
        Wallpaper wallpaper;
        wallpaper.id = text(w, "id");
        // The id becomes the stem of the media record names, such as "<id>-video", and a key of
        // the media map, hence both the character check and the uniqueness. insert gives false in
        // second for a repeated id.
        if (!fd::isSafeIdentifier(wallpaper.id) || !ids.insert(wallpaper.id).second)
            refuse("the wallpaper id \"" + wallpaper.id + "\" is unusable or repeated");
        wallpaper.title = text(w, "title");
        wallpaper.category = text(w, "category");
        if (!MarivoltCategory::fromRawValue(wallpaper.category))
            refuse(wallpaper.id + ": unknown category \"" + wallpaper.category + "\"");
        wallpaper.details = text(w, "details");
        auto created = fd::Date::fromISO8601(text(w, "created"));
        if (!created)
            refuse(wallpaper.id + ": \"created\" is not an ISO 8601 date");
        wallpaper.created = *created;
        wallpaper.keywords = texts(w, "keywords");
        wallpaper.tags = texts(w, "tags");
        wallpaper.colors = texts(w, "colors");
        wallpaper.motion = text(w, "motion");
        bool knownMotion = false;
        for (MotionLevel level : motion_level::allCases())
            knownMotion = knownMotion || motion_level::rawValue(level) == wallpaper.motion;
        if (!knownMotion)
            refuse(wallpaper.id + ": unknown motion level \"" + wallpaper.motion + "\"");
        const bool generated = fd::json::find(w, "source") != nullptr;
        // Equal answers mean an error: true and true is both keys, false and false is neither.
        // Past this line exactly one is present.
        if (generated == (fd::json::find(w, "file") != nullptr))
            refuse(wallpaper.id + ": names neither or both of a \"source\" and a \"file\"");
        if (generated) {
            wallpaper.source = text(w, "source");
        } else {
            wallpaper.file = text(w, "file");
            // A plain file name, looked up in the generator's folder of carried media only.
            if (!fd::isSafeIdentifier(wallpaper.file))
                refuse(wallpaper.id + ": the file \"" + wallpaper.file + "\" is not a plain file name");
        }
        if (const Json* still = fd::json::find(w, "stillAt")) {
            // Written as a negated >= so that a NaN is refused too.
            if (!still->is_number() || !(still->get<double>() >= 0) || still->get<double>() > 3600)
                refuse(wallpaper.id + ": \"stillAt\" is not a time in seconds");
            wallpaper.stillAt = still->get<double>();
        }
        if (const Json* codec = fd::json::find(w, "codec")) {
            // A codec that is not a text becomes empty here and falls to the refusal below; an
            // absent one keeps the default h264.
            wallpaper.codec = codec->is_string() ? codec->get<std::string>() : "";
            if (wallpaper.codec != "h264" && wallpaper.codec != "hevc")
                refuse(wallpaper.id + ": the codec is neither h264 nor hevc");
        }
        wallpaper.width = width;
        wallpaper.height = height;
        // A wallpaper's own size replaces the clip's as a whole, so both numbers must be given.
        if (const Json* size = fd::json::find(w, "size")) {
            wallpaper.width = integer(*size, "width");
            wallpaper.height = integer(*size, "height");
        }
        // Also the only range check on the clip's shared size. The limits are per axis, not per
        // area: 2160 by 3840 passes, while 4320 by 7680 is refused for its height.
        if (wallpaper.width < 16 || wallpaper.height < 16 || wallpaper.width > 7680 ||
            wallpaper.height > 4320)
            refuse(wallpaper.id + ": unusable size");
        d.wallpapers.push_back(std::move(wallpaper));
    }
    if (d.wallpapers.empty())
        refuse("no wallpapers");

    // Must come after the wallpaper loop, when ids is complete. The set of seen names is new for
    // each call, so one wallpaper may stand on several shelves but only once on each.
    auto known = [&](const std::vector<std::string>& list, const std::string& where) {
        std::set<std::string> seen;
        for (const auto& id : list) {
            if (!ids.contains(id))
                refuse(where + " names the unknown wallpaper \"" + id + "\"");
            if (!seen.insert(id).second)
                refuse(where + " names \"" + id + "\" twice");
        }
    };
    const Json& hero = field(json, "hero");
    d.hero = shelfOf(hero);
    d.heroLimit = integer(hero, "limit");
    known(d.hero.items, "the hero");
    for (const Json& shelf : field(json, "shelves")) {
        d.shelves.push_back(shelfOf(shelf));
        known(d.shelves.back().items, "the shelf " + d.shelves.back().id);
    }
    d.trending = texts(json, "trending");
    known(d.trending, "the trending order");
    d.trendingLastWeek = texts(json, "trendingLastWeek");
    known(d.trendingLastWeek, "last week's trending list");
    const Json& collections = field(json, "collections");
    d.collectionsID = text(collections, "id");
    d.collectionsTitle = text(collections, "title");
    for (const Json& c : field(collections, "items")) {
        Collection collection{text(c, "identifier"), text(c, "title"), text(c, "description"),
                              text(c, "cover"), texts(c, "members")};
        known(collection.members, "the collection " + collection.identifier);
        // Checked apart from the members because the cover may be one of them; in a single list it
        // would count as named twice.
        known({collection.cover}, "the collection " + collection.identifier);
        d.collections.push_back(std::move(collection));
    }
    return d;
}

DefaultCatalogDescription DefaultCatalogDescription::read(const std::filesystem::path& file) {
    try {
        // Files above 4 MiB are not accepted.
        return fromJSON(fd::parseJson(fd::readFile(file, 4u * 1024 * 1024)));
    } catch (const DefaultCatalogDescriptionError&) {
        // Passed on unchanged, so that the handler below wraps only reading and parsing errors,
        // adding the file's path to them.
        throw;
    } catch (const std::exception& error) {
        refuse(file.string() + ": " + error.what());
    }
}

// Null when no wallpaper has the id. The pointer is into the wallpapers vector and ends its life
// when that vector changes.
const DefaultCatalogDescription::Wallpaper*
DefaultCatalogDescription::wallpaper(const std::string& id) const {
    for (const auto& w : wallpapers)
        if (w.id == id)
            return &w;
    return nullptr;
}

} // namespace marivolt
