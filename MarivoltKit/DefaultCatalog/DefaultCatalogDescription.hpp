#pragma once

// The description of the default catalog: the committed text file (JSON) from which the build
// makes the seed records, their media and the Discover feed. It names each wallpaper with its
// texts, vocabulary values and the generated source of its clip, and the hero, shelves,
// collections and trending order. Sizes, durations and checksums are never in it: they are read
// from the made files.

#include "Platform/foundation/Date.hpp"
#include "Platform/foundation/Json.hpp"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class DefaultCatalogDescriptionError : public std::runtime_error {
public:
    explicit DefaultCatalogDescriptionError(const std::string& message) : std::runtime_error(message) {}
};

struct DefaultCatalogDescription {
    static constexpr const char* kFormat = "marivolt.default-catalog";
    static constexpr int kVersion = 1;

    struct Wallpaper {
        std::string id;
        std::string title;
        std::string category;
        std::string details;
        platform::foundation::Date created;
        std::vector<std::string> keywords;
        std::vector<std::string> tags;
        std::vector<std::string> colors;
        std::string motion;
        // A generated video source (an ffmpeg filter graph of lavfi sources and filters).
        std::string source;
        // Or, in place of a source, the name of a movie the application carries itself (the
        // default wallpaper), taken as it is: not cut to the clip's length nor encoded again, so
        // the catalog serves the very bytes (and checksum) of the application's copy.
        std::string file;
        // When its stills are taken, in seconds into the video; the clip's middle when absent.
        std::optional<double> stillAt;
        std::string codec = "h264"; // "h264" or "hevc"
        std::int64_t width = 0;
        std::int64_t height = 0;
    };
    struct Shelf {
        std::string id;
        std::string title;
        std::vector<std::string> items;
        // The in-app path its "Show All" opens ("detail": {"route", "title"}), when it has one.
        std::optional<std::string> detailRoute;
        std::optional<std::string> detailTitle;
    };
    struct Collection {
        std::string identifier;
        std::string title;
        std::string description;
        std::string cover;
        std::vector<std::string> members;
    };

    std::string revision;
    std::string container;
    std::string publisher;
    std::string appVersion;
    std::string linkURL;
    std::string linkTitle;
    double clipSeconds = 3;
    int frameRate = 24;
    std::string statisticsLastDay; // "YYYY-MM-DD"
    int statisticsDays = 7;
    std::vector<Wallpaper> wallpapers;
    Shelf hero;
    std::int64_t heroLimit = 5;
    std::vector<Shelf> shelves;
    std::vector<std::string> trending;
    std::vector<std::string> trendingLastWeek;
    std::string collectionsID;
    std::string collectionsTitle;
    std::vector<Collection> collections;

    // Reads and checks a description: every wallpaper once, with a known category and motion
    // level; every shelf, collection and trending entry naming a wallpaper of the list.
    // Throws DefaultCatalogDescriptionError.
    static DefaultCatalogDescription fromJSON(const platform::foundation::Json& json);
    static DefaultCatalogDescription read(const std::filesystem::path& file);

    const Wallpaper* wallpaper(const std::string& id) const;
};

} // namespace marivolt
