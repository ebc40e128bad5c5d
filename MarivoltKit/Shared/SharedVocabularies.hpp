#pragma once

#include "Platform/foundation/JsonFwd.hpp"
#include "Platform/foundation/URL.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

// How a picture fills a screen. Serialised as its raw value.
enum class LayoutMode { aspectFill, aspectFit, stretch };

namespace layout_mode {
const std::vector<LayoutMode>& allCases();
const char* rawValue(LayoutMode mode);
std::optional<LayoutMode> fromRawValue(std::string_view raw);
// The localised display label ("Fill Screen", "Fit to Screen", "Stretch to Fill Screen").
std::string label(LayoutMode mode);
platform::foundation::Json toJSON(LayoutMode mode);
// Throws JsonError for anything but one of the raw values.
LayoutMode fromJSON(const platform::foundation::Json& json);
} // namespace layout_mode

// How much a wallpaper moves; its raw value is what records and preferences hold.
enum class MotionLevel { static_, slow, medium, dynamic };

namespace motion_level {
const std::vector<MotionLevel>& allCases();
const char* rawValue(MotionLevel level);
std::optional<MotionLevel> fromRawValue(std::string_view raw);
std::string label(MotionLevel level);
// static below 0.1, slow below 0.3, medium below 0.6, dynamic from 0.6 on.
MotionLevel fromScore(double score);
} // namespace motion_level

// The counters of one wallpaper in a period's statistics.
struct MarivoltStats {
    std::int64_t libraryCount = 0;
    std::int64_t favoritesCount = 0;

    bool operator==(const MarivoltStats&) const = default;

    platform::foundation::Json toJSON() const;
    // Both keys are required.
    static MarivoltStats fromJSON(const platform::foundation::Json& json);
};

// What an uploaded video must respect.
namespace SubmissionUploadConstraints {
inline constexpr std::int64_t maxFileSize = 600'000'000;
inline constexpr std::int64_t minimumVideoDimension = 1080;
} // namespace SubmissionUploadConstraints

// The tag rule of published wallpapers.
namespace MarivoltTags {
// The comma-joined tags (2 to 5 distinct words of 2 to 20 letters, at most 100 characters in
// all), or nothing when the text may not be published.
std::optional<std::string> normalized(std::string_view text);
} // namespace MarivoltTags

// A link to one catalog wallpaper: "marivolt://wallpaper/<RECORD-NAME>" ("marivolt-debug" too).
struct GalleryWallpaperLink {
    std::string recordName;

    bool operator==(const GalleryWallpaperLink&) const = default;

    static std::optional<GalleryWallpaperLink> fromURL(const platform::foundation::URL& url);
    // The upper-case text form of a UUID.
    static bool isValidRecordName(std::string_view name);
    // The link's URL with the "marivolt" scheme.
    platform::foundation::URL url() const;
};

// Credit links to the web that an author may attach.
namespace ExternalWebLink {
bool isAllowedScheme(const std::optional<std::string>& scheme);
// The URL when the text is an http or https address with a host and no user or password.
std::optional<platform::foundation::URL> url(std::string_view text);
} // namespace ExternalWebLink

// The distributed notification by which the application asks outdated agents to quit.
const std::string& terminateClientNotificationName();

} // namespace marivolt
