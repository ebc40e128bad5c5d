/*
 * Builds the texts the inspector pane shows for one item from values already loaded; no function
 * here waits for, stores or caches anything. A local item is read through its entity and any other
 * through its record, and title, rows and tags each make that choice for themselves. Labels and
 * patterns are looked up by their English key, and formatted values are then put into the
 * translated pattern. The author line works from an item's id and two profiles instead of the
 * item.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorContent.hpp"

#include "Marivolt/Library/Library.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "PelwarnFoundation/Formatters/SharedFormatters.hpp"
#include "Platform/declarative/Localization.hpp"
#include "Platform/foundation/MediumDateFormat.hpp"

#include <cmath>

namespace marivolt {

namespace {

std::string localized(std::string_view key) {
    return pelwarn::Bundle::main().localizedString(key);
}

// A fixed ASCII set, so the answer does not depend on the C locale; a multi-byte space such as
// U+00A0 is not blank here.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// For " a b " the loops stop at begin 1 and end 4, which gives "a b". With all-blank text begin
// runs up to end, the second loop does nothing and the result is empty.
std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

} // namespace

std::string LibraryInspectorContent::title(const LibraryItem& item) {
    std::optional<std::string> title = item.isLocal() ? item.marivolt()->title() : item.record()->title();
    // A title made only of spaces is not empty and is shown as it stands.
    if (!title || title->empty()) {
        return localized("Untitled");
    }
    return *title;
}

std::string LibraryInspectorContent::resolutionText(std::int64_t width, std::int64_t height,
                                                    const platform::foundation::Locale& locale) {
    // Style "none" writes the locale's digits without grouping separators.
    const pelwarn::NumberFormatter numbers({}, locale);
    const auto w = numbers.string(static_cast<double>(width)).value_or(std::to_string(width));
    const auto h = numbers.string(static_cast<double>(height)).value_or(std::to_string(height));
    return platform::declarative::formatLocalized(localized("%@ × %@"), {w, h});
}

std::string LibraryInspectorContent::durationText(double seconds) {
    return pelwarn::DateComponentsFormatter::positionalMinutesSeconds(seconds).value_or("0:00");
}

std::vector<LibraryInspectorContent::DetailRow>
LibraryInspectorContent::detailRows(const LibraryItem& item, const platform::foundation::Locale& locale,
                                    const std::optional<std::string>& timeZone) {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fileSize = 0;
    double duration = 0;
    std::optional<platform::foundation::Date> insertedAt;
    // isLocal() decides which of the two pointers may be dereferenced; neither is checked for null
    // here.
    if (item.isLocal()) {
        auto& entity = *item.marivolt();
        width = entity.width();
        height = entity.height();
        fileSize = entity.fileSize();
        duration = entity.duration();
        insertedAt = entity.insertedAt();
    } else {
        const auto& record = *item.record();
        width = record.width();
        height = record.height();
        fileSize = record.fileSize();
        duration = record.duration();
    }

    std::vector<DetailRow> rows;
    // One missing side drops the whole row: 1920 by 0 writes nothing.
    if (width > 0 && height > 0) {
        rows.push_back({localized("Resolution"), resolutionText(width, height, locale)});
    }
    if (fileSize > 0) {
        const pelwarn::ByteCountFormatter bytes(pelwarn::ByteCountFormatter::CountStyle::file, locale);
        rows.push_back({localized("File Size"), bytes.string(fileSize).value_or(std::to_string(fileSize))});
    }
    // A NaN duration compares false and is left out with the non-positive ones.
    if (duration > 0) {
        rows.push_back({localized("Duration"), durationText(duration)});
    }
    if (insertedAt) {
        rows.push_back(
            {localized("Added"), platform::foundation::mediumDateString(*insertedAt, locale, timeZone)});
    }
    return rows;
}

std::vector<std::string> LibraryInspectorContent::tags(const LibraryItem& item) {
    std::vector<std::string> raw;
    if (item.isLocal()) {
        const std::string text = item.marivolt()->tags().value_or("");
        std::size_t start = 0;
        // For "a,,b" start goes 0, 2, 3 and 5, yielding "a", "" and "b". The test is <= so that
        // empty text, or text ending in a comma, still yields its last, empty piece; a start equal
        // to size() is valid for both find and substr.
        while (start <= text.size()) {
            const std::size_t comma = text.find(',', start);
            const std::size_t end = comma == std::string::npos ? text.size() : comma;
            raw.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    } else {
        raw = item.record()->tags();
    }
    std::vector<std::string> out;
    for (const auto& tag : raw) {
        std::string clean = trimmed(tag);
        if (!clean.empty()) {
            out.push_back(std::move(clean));
        }
    }
    return out;
}

std::optional<LibraryInspectorContent::Author>
LibraryInspectorContent::author(const std::string& itemId, const std::optional<std::string>& authorUserId,
                                const std::optional<UserProfileRecord>& authorProfile,
                                const std::optional<UserProfileRecord>& signedInProfile) {
    if (itemId == Library::defaultMarivoltIdentifier || !authorUserId) {
        return std::nullopt;
    }
    // Without a signed-in profile nobody counts as self, and the author is named like any other
    // user.
    const bool isSelf = signedInProfile && signedInProfile->userRecordName() == *authorUserId;
    std::string name;
    // Self is tested first, so a signed-in user whose own profile is private or nameless still
    // reads "You".
    if (isSelf) {
        name = localized("You");
    } else if (authorProfile && authorProfile->isPublic() &&
               !authorProfile->displayName().value_or("").empty()) {
        name = *authorProfile->displayName();
    } else {
        name = localized("Marivolt User");
    }
    return Author{platform::declarative::formatLocalized(localized("by %@"), {name}),
                  isSelf ? AuthorStyle::signedInUser : AuthorStyle::otherUser};
}

} // namespace marivolt
