#pragma once

// Turns the default catalog's description and the facts read from its made media into the seed
// records (made with the kit's record wrappers) and the Discover feed documents, and checks both
// with the code that reads them: the feed's validation, assembly and plan, and the collection
// shelf rules.

#include "MarivoltKit/DefaultCatalog/DefaultCatalogDescription.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "Platform/cloud/Record.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace marivolt {

// One made file as read back: its size and SHA-256 (lower-case hex).
struct DefaultCatalogFile {
    std::filesystem::path path;
    std::int64_t size = 0;
    std::string sha256;
};

// The media of one wallpaper, with what the video file itself says of its length and size.
struct DefaultCatalogMedia {
    DefaultCatalogFile video;
    DefaultCatalogFile preview;
    DefaultCatalogFile thumbnail;
    DefaultCatalogFile largeThumbnail;
    double duration = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bitrate = 0;
    double thumbnailTimestamp = 0;
};

class DefaultCatalogBuildError : public std::runtime_error {
public:
    explicit DefaultCatalogBuildError(const std::string& message) : std::runtime_error(message) {}
};

struct DefaultCatalogBuilder {
    // Record names of the seed's fixed records.
    static constexpr const char* kCatalogRecordName = "main_discover_v2";
    static constexpr const char* kDiscoverPageID = "discover";

    struct Feed {
        platform::foundation::Data manifest;
        DiscoverCatalogV3::SectionDocuments sections; // by digest
    };

    // Every record of the seed, in a stable order; wallpapers carry their creation dates.
    static std::vector<platform::cloud::RecordPtr>
    records(const DefaultCatalogDescription& description,
            const std::map<std::string, DefaultCatalogMedia>& media);
    // The feed documents; throws DefaultCatalogBuildError when the feed's own validation,
    // assembly or plan refuses them, or the plan would not show every shelf of the description.
    static Feed feed(const DefaultCatalogDescription& description,
                     const std::map<std::string, DefaultCatalogMedia>& media);

    // Names of a wallpaper's media records.
    static std::string videoRecordName(const std::string& wallpaper) { return wallpaper + "-video"; }
    static std::string previewRecordName(const std::string& wallpaper) { return wallpaper + "-preview"; }
    static std::string thumbnailRecordName(const std::string& wallpaper) { return wallpaper + "-thumbnail"; }
    static std::string largeThumbnailRecordName(const std::string& wallpaper) {
        return wallpaper + "-large-thumbnail";
    }
    // "period-" and the day, oldest first, for the description's statistics days.
    static std::vector<std::string> periodDays(const DefaultCatalogDescription& description);
};

} // namespace marivolt
