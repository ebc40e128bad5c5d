#include "Marivolt/Settings/BlockedTags.hpp"

#include "Platform/foundation/TextTrimming.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"
#include "Platform/foundation/Utf8.hpp"

#include <algorithm>
#include <utility>

namespace marivolt::blocked_tags {

namespace {

std::string composed(const std::string& text) {
    return platform::foundation::precomposedWithCanonicalMapping(text);
}

} // namespace

std::optional<std::string> normalized(std::string_view typed) {
    if (!platform::foundation::isValidUtf8(typed))
        return std::nullopt;
    // Unicode's White_Space characters off both ends, then lower case by the root locale's rules.
    const std::string trimmed = platform::foundation::trimmingWhitespaceAndNewlines(typed);
    if (trimmed.empty())
        return std::nullopt;
    return platform::foundation::lowercasedInRootLocale(trimmed);
}

std::vector<std::string> sorted(const TagSet& tags) {
    // UTF-8 byte order is code point order, so the composed forms sort as bytes.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(tags.size());
    for (const auto& tag : tags)
        keyed.emplace_back(composed(tag), tag);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (auto& entry : keyed)
        out.push_back(std::move(entry.second));
    return out;
}

bool add(TagSet& tags, std::string_view typed) {
    auto tag = normalized(typed);
    if (!tag)
        return false;
    tags.insert(std::move(*tag));
    return true;
}

} // namespace marivolt::blocked_tags
