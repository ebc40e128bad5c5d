/*
 * Brings search text and record text to one normalised form, lower-case words parted by single
 * spaces, so that plain byte comparison can match them. A query becomes a phrase and a list of
 * tokens; a record matches when every token begins one of its words, and the phrase and tokens
 * together then grade it for ranking. Matching works only while both sides pass through the same
 * normalisation, so a change to it must reach queries and records alike.
 */
#include "Marivolt/BrowseScreen/BrowseSearchTerms.hpp"

#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/TextCase.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

#include <algorithm>

namespace marivolt {

namespace {

namespace foundation = platform::foundation;

// Punctuation (general category P) among the ASCII characters: the symbols $ + < = > ^ ` | ~ are
// not punctuation and stay.
constexpr bool isAsciiPunctuation(unsigned char c) {
    switch (c) {
    case '!':
    case '"':
    case '#':
    case '%':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '_':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// White space among the ASCII characters: tab, line feed, vertical tab, form feed, carriage
// return and space.
constexpr bool isAsciiWhiteSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether lower-casing ASCII letters in the current locale is the plain A-Z to a-z mapping (not
// so in Turkish and Azerbaijani, where "I" becomes a dotless i).
bool asciiLowerCaseIsPlain() {
    const std::string language = foundation::Locale::currentLanguageCode();
    return language != "tr" && language != "az";
}

// The ASCII path: nothing to fold, letters lowered, punctuation and white space as separators.
std::string normalizedAscii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool separator = false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiPunctuation(c) || isAsciiWhiteSpace(c)) {
            // A separator is only remembered here and written before the next kept character.
            // Leading ones are ignored because the output is still empty, runs collapse to one
            // space, and trailing ones are never written: " Red--Fox! " gives "red fox".
            separator = !out.empty();
            continue;
        }
        if (separator) {
            out.push_back(' ');
            separator = false;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : ch);
    }
    return out;
}

// The general path: canonical decomposition, non-spacing marks dropped, composed again (so that
// Hangul syllables and the like come back whole), lower-cased in the current locale, then
// punctuation and White_Space characters as separators.
std::string normalizedUnicode(std::string_view text) {
    // Marks go before the punctuation test, so "Café" becomes "cafe" and is found by a query typed
    // without the accent.
    const std::string folded = foundation::lowercased(foundation::removingNonspacingMarks(text));
    std::u32string out;
    out.reserve(folded.size());
    bool separator = false;
    for (const char32_t c : foundation::unicodeScalarsReplacingInvalid(folded)) {
        // Must separate ASCII characters exactly as the ASCII path does, since a query may take
        // one path and a record's title the other.
        if (foundation::unicode::isPunctuation(c) || foundation::unicode::isWhiteSpace(c)) {
            separator = !out.empty();
            continue;
        }
        if (separator) {
            out.push_back(U' ');
            separator = false;
        }
        out.push_back(c);
    }
    return foundation::utf8Encoded(out);
}

// The scalar that starts at `i` in UTF-8 text and the index after it; an ill-formed sequence
// gives -1 and moves one byte on.
std::int32_t nextScalar(std::string_view text, std::size_t& i) {
    // The caller guarantees that `i` is inside the text; the lead byte is read without a check.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return -1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, 0xC3 gives 3, and 3 << 6 joined with 0x29 gives 0xE9.
    std::int32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is read again as
            // a possible start of its own.
            ++i;
            return -1;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return c;
}

// A normalised text's words: it holds single spaces between words and none at the ends.
void appendNormalizedWords(std::string_view normalized, std::vector<std::string>& words) {
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find(' ', start);
        if (end == std::string_view::npos)
            end = normalized.size();
        if (end > start)
            words.emplace_back(normalized.substr(start, end - start));
        // After the last word this lands beyond the end, which stops the loop.
        start = end + 1;
    }
}

// A token matches from the start of a word only: "mount" finds "mountain", "tain" does not.
bool beginsSomeWord(const std::vector<std::string>& words, const std::string& token) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& word) { return word.starts_with(token); });
}

// Order is ignored and one word may serve several tokens. No tokens gives true; tokens against no
// words give false.
bool everyTokenBeginsSomeWord(const std::vector<std::string>& words, const std::vector<std::string>& tokens) {
    return std::all_of(tokens.begin(), tokens.end(),
                       [&](const std::string& token) { return beginsSomeWord(words, token); });
}

} // namespace

// The entries are compared with normalised words, so they must be lower-case and free of
// punctuation.
const std::unordered_set<std::string>& searchStopWords() {
    static const std::unordered_set<std::string> words{"the", "and", "a",   "of",   "to",
                                                       "in",  "on",  "for", "with", "by"};
    return words;
}

std::string normalizedSearchText(std::string_view text) {
    // The shortcut is taken only where both paths agree. In Turkish, an ASCII query lowered the
    // plain way would miss a title with non-ASCII letters lowered by the locale's rules.
    if (isAscii(text) && asciiLowerCaseIsPlain())
        return normalizedAscii(text);
    return normalizedUnicode(text);
}

std::vector<std::string> searchWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const std::int32_t c = nextScalar(text, i);
        // An ill-formed byte (-1) counts as part of the word and is copied unchanged.
        const bool space = c >= 0 && (c < 0x80 ? isAsciiWhiteSpace(static_cast<unsigned char>(c))
                                               : foundation::unicode::isWhiteSpace(char32_t(c)));
        if (space) {
            if (!current.empty())
                words.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            current.clear();
        } else {
            current.append(text.substr(start, i - start));
        }
    }
    if (!current.empty())
        words.push_back(std::move(current));
    return words;
}

std::vector<std::string> removingDuplicateWords(const std::vector<std::string>& words) {
    std::vector<std::string> kept;
    kept.reserve(words.size());
    // The views point into `words`, which stays unchanged for the whole loop. The first occurrence
    // of each word keeps its place.
    std::unordered_set<std::string_view> seen;
    for (const auto& word : words) {
        if (seen.insert(word).second)
            kept.push_back(word);
    }
    return kept;
}

// No result means no search, so terms that are returned hold at least one token. "The red, red
// fox" gives the phrase "the red red fox" and the tokens "red" and "fox": the phrase keeps stop
// words and repeats, the tokens do not.
std::optional<SearchTerms> searchTerms(const std::optional<std::string>& query) {
    if (!query)
        return std::nullopt;
    std::string phrase = normalizedSearchText(*query);
    if (phrase.empty())
        return std::nullopt;
    std::vector<std::string> words;
    for (auto& word : searchWords(phrase)) {
        // Longer than one character, counted in characters rather than bytes.
        if (foundation::unicodeScalarsReplacingInvalid(word).size() > 1)
            words.push_back(std::move(word));
    }
    if (words.empty())
        return std::nullopt;
    std::vector<std::string> tokens;
    std::copy_if(words.begin(), words.end(), std::back_inserter(tokens),
                 [](const std::string& word) { return !searchStopWords().contains(word); });
    // A query made only of stop words, such as "with the", searches for those words instead of for
    // nothing.
    if (tokens.empty())
        tokens = std::move(words);
    return SearchTerms{std::move(phrase), removingDuplicateWords(tokens)};
}

// Each field is normalised and split by itself, so a tag "night-sky" yields "night" and "sky".
std::vector<std::string> searchableWords(const MarivoltRecord& record) {
    std::vector<std::string> words;
    if (const auto title = record.title())
        appendNormalizedWords(normalizedSearchText(*title), words);
    if (const auto category = record.categoryIdentifier())
        appendNormalizedWords(normalizedSearchText(*category), words);
    for (const auto& tag : record.tags())
        appendNormalizedWords(normalizedSearchText(tag), words);
    for (const auto& keyword : record.keywords())
        appendNormalizedWords(normalizedSearchText(keyword), words);
    return removingDuplicateWords(words);
}

bool matchesAllTokens(const MarivoltRecord& record, const std::vector<std::string>& tokens) {
    if (tokens.empty())
        return true;
    return everyTokenBeginsSomeWord(searchableWords(record), tokens);
}

// The tiers are tried from highest to lowest and the first hit decides. The phrase must be
// normalised and not empty, as an empty one is contained in every title and would score 300.
int relevanceScore(const MarivoltRecord& record, std::string_view phrase,
                   const std::vector<std::string>& tokens) {
    if (tokens.size() < 2)
        return 0;
    const std::string title = normalizedSearchText(record.title().value_or(""));
    std::vector<std::string> tags;
    for (const auto& tag : record.tags())
        tags.push_back(normalizedSearchText(tag));
    const auto contains = [phrase](const std::string& text) {
        return text.find(phrase) != std::string::npos;
    };
    // This is a substring test that ignores word limits: "red fox" is also found in "bored foxes".
    // For the query "the red fox", the title "Red Fox" fails here but reaches 150 through its
    // tokens.
    if (contains(title))
        return 300;
    if (std::any_of(tags.begin(), tags.end(), contains))
        return 250;
    for (const auto& keyword : record.keywords()) {
        if (contains(normalizedSearchText(keyword)))
            return 200;
    }
    std::vector<std::string> titleWords;
    appendNormalizedWords(title, titleWords);
    if (everyTokenBeginsSomeWord(titleWords, tokens))
        return 150;
    // The words of all tags are pooled, so "red" and "fox" may come from two different tags.
    std::vector<std::string> tagWords;
    for (const auto& tag : tags)
        appendNormalizedWords(tag, tagWords);
    if (!tagWords.empty() && everyTokenBeginsSomeWord(tagWords, tokens))
        return 100;
    // A record can match every token and still end here, for instance when a token is found only
    // in its category or keywords.
    return 0;
}

} // namespace marivolt
