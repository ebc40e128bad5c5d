#pragma once

// The rules of the publish form's fields, apart from any view so the form, its tests and its
// benchmark share them: the length cuts (counted in user-perceived characters), the credit link's
// normalisation and the gate of the "Publish" button.

#include "MarivoltKit/Records/MarivoltCategory.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marivolt::PublishFormRules {

inline constexpr std::size_t detailsLimit = 100;
inline constexpr std::size_t linkTitleLimit = 20;

// The first `limit` extended grapheme clusters of `text`: a family emoji or a flag counts one.
std::string keepFirstCharacters(std::string_view text, std::size_t limit);

// An address the URL parser accepts, with the scheme "http" or "https" in any case and a host.
bool isValidLinkURL(std::string_view text);

// What the link field stores for a value written into it: the empty value as it is; otherwise the
// trimmed text with "https://" kept, every "http://" made "https://" when it starts with one,
// "https" put before a leading "://", a text holding "://" elsewhere kept, anything else
// prefixed with "https://"; and the empty text when the result is no valid link.
std::string normalizedLinkURL(std::string_view value);

// The gate: a title that is not blank, a category, acceptable tags and an empty or valid link.
bool canPublish(std::string_view title, const std::optional<MarivoltCategory>& category,
                std::string_view tagsCSV, std::string_view linkURL);

// The chosen category of a stored identifier: the first category whose identifier equals it
// exactly (case counts); none for nil or an unknown identifier.
std::optional<MarivoltCategory> categoryForIdentifier(const std::optional<std::string>& identifier);

} // namespace marivolt::PublishFormRules
