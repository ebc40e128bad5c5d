#pragma once

// The rules a section document's parsed object must meet before its typed decode: the section's
// own fields, the rules of its kind, every item and collection, their media references and the
// in-app browse route a shelf may open. Pure functions; the first rule that fails throws a
// ValidationError whose context is "<section id>: <rule text>".

#include "MarivoltKit/DiscoverFeed/DiscoverFeedValidation.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace marivolt::DiscoverCatalogV3 {

// The section rules over a section document's top-level object, against its manifest entry.
void validateSectionObject(const platform::foundation::Json& object, const SectionEntry& entry);
// The same rules over a document's node (the assembly's path): the same failures for the same text.
void validateSectionObject(const platform::foundation::JsonNode& object, const SectionEntry& entry);

// One item's rules; returns the item's id.
std::string validateItemObject(const platform::foundation::Json& item, const std::string& sectionID);

// The rules of all collections of one section: identities, record names and media ids must not
// repeat across them. `collections` is the section's "collections" array.
void validateCollectionObjects(const platform::foundation::Json& collections, const std::string& sectionID);

// An object with a non-blank "id", a string "checksum" and a strict integer "size" of 0 or more.
// A null pointer (a missing value) is not valid.
bool isValidMediaReference(const platform::foundation::Json* value);

// "/browse?" followed by "&"-separated parts "category=...", "keyword=..." (both may repeat) or
// one "sort=mostRecent", every value valid for decodedRouteValue.
bool isValidDetailRoute(std::string_view route);

// One raw query value decoded: only unreserved bytes and "%XX" escapes with upper-case hex digits,
// giving valid UTF-8 that is not empty, has no control character and starts and ends with none of
// the route's trimmed code points. nullopt when the value breaks any of these.
std::optional<std::string> decodedRouteValue(std::string_view raw);

// Whether a code point is one of the 25 that a decoded route value may not start or end with
// (the ASCII controls from tab to carriage return, the space separators, the line and paragraph
// separators and the zero-width no-break space). Deliberately not Unicode's white space: U+0085
// is not among them and U+FEFF is.
bool isRouteTrimmedCodePoint(char32_t codePoint) noexcept;

} // namespace marivolt::DiscoverCatalogV3
