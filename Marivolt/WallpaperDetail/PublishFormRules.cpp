/*
 * Decides what the publish form may hold and when it may be sent. Link text is first rewritten
 * towards https and then put through the same validity test that the publish gate uses, so a
 * normalised link passes the gate. The functions keep no state and report bad input by an empty,
 * false or absent result.
 */
#include "Marivolt/WallpaperDetail/PublishFormRules.hpp"

#include "MarivoltKit/Shared/SharedVocabularies.hpp"
#include "MarivoltKit/Shared/TextRules.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

#include <algorithm>
#include <cctype>

namespace marivolt::PublishFormRules {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Searches on from behind each match, so inserted text is not scanned again. The searched text
// must not be empty, as an empty match would never move forward.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t at = 0;
    for (std::size_t next = text.find(from); next != std::string_view::npos; next = text.find(from, at)) {
        out.append(text.substr(at, next - at));
        out.append(to);
        at = next + from.size();
    }
    out.append(text.substr(at));
    return out;
}

} // namespace

std::string keepFirstCharacters(std::string_view text, std::size_t limit) {
    return platform::foundation::graphemeClusterPrefix(text, limit);
}

bool isValidLinkURL(std::string_view text) {
    const auto url = platform::foundation::URL::parse(text);
    if (!url)
        return false;
    // Lowercased only for the comparison, so "HTTPS" is accepted and the caller's text is
    // unchanged.
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto host = url->host();
    return (scheme == "http" || scheme == "https") && host && !host->empty();
}

std::string normalizedLinkURL(std::string_view value) {
    if (value.empty())
        return {};
    std::string text = text::trimmed(value);
    if (startsWith(text, "https://")) {
        // kept as it is
    } else if (startsWith(text, "http://")) {
        text = replacingAll(text, "http://", "https://");
    } else if (startsWith(text, "://")) {
        text = "https" + text;
    } else if (text.find("://") == std::string::npos) {
        text = "https://" + text;
    }
    return isValidLinkURL(text) ? text : std::string();
}

bool canPublish(std::string_view title, const std::optional<MarivoltCategory>& category,
                std::string_view tagsCSV, std::string_view linkURL) {
    if (text::trimmed(title).empty())
        return false;
    if (!category)
        return false;
    if (!MarivoltTags::normalized(tagsCSV))
        return false;
    // Tested again because a link loaded from storage has not gone through normalizedLinkURL.
    return linkURL.empty() || isValidLinkURL(linkURL);
}

std::optional<MarivoltCategory> categoryForIdentifier(const std::optional<std::string>& identifier) {
    if (!identifier)
        return std::nullopt;
    for (const auto& category : MarivoltCategory::allCases())
        if (category.categoryIdentifier() == *identifier)
            return category;
    return std::nullopt;
}

} // namespace marivolt::PublishFormRules
