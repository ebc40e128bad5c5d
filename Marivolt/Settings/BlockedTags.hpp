#pragma once

// The blocked tags kept in the application's "blockedTags" preference: how typed text becomes a
// tag, the order the chips show them in, and the two edits the settings section makes.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace marivolt {

namespace blocked_tags {

using TagSet = std::set<std::string>;

// The typed text as a tag: white space and line breaks (every Unicode White_Space character)
// trimmed at both ends, then lower-cased with ICU's full Unicode mapping in the root locale (the
// same result whatever the user's language). Nothing when no character is left; text that is not
// UTF-8 gives nothing too. Inner spaces and commas stay as typed.
std::optional<std::string> normalized(std::string_view typed);

// The tags in the chips' order: ascending by code points of their composed (NFC) forms, not by
// the user's locale.
std::vector<std::string> sorted(const TagSet& tags);

// Adds the typed text to `tags` as a tag; false (the set untouched) when the text is no tag. A
// tag already present leaves the set as it was.
bool add(TagSet& tags, std::string_view typed);

} // namespace blocked_tags

} // namespace marivolt
