#pragma once

#include "Marivolt/LibraryScreen/State/LibraryItem.hpp"
#include "MarivoltKit/Records/UserProfileRecord.hpp"
#include "Platform/foundation/Locale.hpp"

#include <optional>
#include <string>
#include <vector>

namespace marivolt {

// What the inspector pane writes about one item, derived from the item alone: the title, the
// detail rows, the tags and the author's name. Texts are localised through the main bundle.
struct LibraryInspectorContent {
    struct DetailRow {
        std::string label;
        std::string value;
        bool operator==(const DetailRow&) const = default;
    };

    // The record's or the entity's title; "Untitled" when missing or empty.
    static std::string title(const LibraryItem& item);
    // "Resolution", "File Size", "Duration" and, for a local item, "Added", each only when its
    // value is there (positive sizes and duration, a set insertion date), in that order.
    static std::vector<DetailRow>
    detailRows(const LibraryItem& item,
               const platform::foundation::Locale& locale = platform::foundation::Locale::current(),
               const std::optional<std::string>& timeZone = std::nullopt);
    // A remote item's tag list, or a local entity's tags text split at ",": each trimmed of white
    // space at both ends, empty ones dropped, order and repeats kept.
    static std::vector<std::string> tags(const LibraryItem& item);

    // "<width> × <height>" with the locale's digits and no grouping.
    static std::string resolutionText(std::int64_t width, std::int64_t height,
                                      const platform::foundation::Locale& locale);
    // Minutes and seconds, the minutes not cut to hours (3,725 s read "62:05"); "0:00" when the
    // value cannot be written.
    static std::string durationText(double seconds);

    enum class AuthorStyle { signedInUser, otherUser };
    struct Author {
        std::string line; // "by <name>"
        AuthorStyle style;
    };
    // The author line, none for the default wallpaper or without an author. The name is "You" for
    // the signed-in user, else a public profile's non-empty display name, else "Marivolt User".
    static std::optional<Author> author(const std::string& itemId,
                                        const std::optional<std::string>& authorUserId,
                                        const std::optional<UserProfileRecord>& authorProfile,
                                        const std::optional<UserProfileRecord>& signedInProfile);
};

} // namespace marivolt
