#pragma once

// Unicode's character properties and text segments for the system's own text rules: general
// categories, case properties, grapheme clusters (the characters a person sees) and case
// mappings in the root locale. Text is UTF-8; where it is not well-formed, each ill-formed
// sequence reads as one U+FFFD, as everywhere in the system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

/// The scalars of `text`, each ill-formed sequence read as U+FFFD.
std::u32string unicodeScalarsReplacingInvalid(std::string_view text);
/// `scalars` as UTF-8 (a value beyond U+10FFFF or a surrogate written as U+FFFD).
std::string utf8Encoded(std::u32string_view scalars);

/// The grapheme clusters of `text` in order, each as UTF-8 (by the root locale's rules).
std::vector<std::string> graphemeClusters(std::string_view text);
/// How many grapheme clusters `text` holds; nothing when the segmentation data is unavailable.
std::optional<std::int64_t> graphemeClusterCount(std::string_view text);
/// The first `limit` grapheme clusters of `text` (all of it when it holds no more), cut at a
/// cluster boundary: a family emoji or a flag is kept or dropped whole. The segmentation stops at
/// the limit, so a long text costs only what is kept. The bytes kept are the text's own (an
/// ill-formed sequence counts as one cluster).
std::string graphemeClusterPrefix(std::string_view text, std::size_t limit);

/// Case mappings of whole texts by the root locale's rules (no language's tailoring).
std::string lowercasedInRootLocale(std::string_view text);
std::string uppercasedInRootLocale(std::string_view text);

/// The text with its non-spacing marks (general category Mn) left out after canonical
/// decomposition, then composed again: "Café" gives "Cafe", and Hangul syllables come back whole.
/// The text as it is when normalisation is not available.
std::string removingNonspacingMarks(std::string_view text);
/// The text in Unicode's canonical composition (NFC): "e" with a combining acute becomes "é".
/// The text as it is when normalisation is not available.
std::string precomposedWithCanonicalMapping(std::string_view text);

namespace unicode {
bool isLetter(char32_t scalar);             // general category L
bool isNumber(char32_t scalar);             // general category N
bool isMark(char32_t scalar);               // general category M
bool isSpaceSeparator(char32_t scalar);     // general category Zs
bool isControlOrFormat(char32_t scalar);    // general category Cc or Cf
bool isWhiteSpace(char32_t scalar);         // the White_Space property
bool isPunctuation(char32_t scalar);        // general category P
bool hasLowercaseProperty(char32_t scalar); // the Lowercase property
bool isCased(char32_t scalar);              // the Cased property
char32_t simpleLowercase(char32_t scalar);  // the one-scalar lower-case mapping
} // namespace unicode

} // namespace platform::foundation
