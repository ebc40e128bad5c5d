#pragma once

// The browse screen's own search rules: how a typed text becomes a phrase and tokens, which words
// a wallpaper is searched by, whether it matches every token and how relevant it is to a
// multi-word search. Pure functions; they run on the caller's thread.

#include "MarivoltKit/Records/MarivoltRecord.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace marivolt {

// A search's normalised phrase and its tokens (never empty, in the order typed).
struct SearchTerms {
    std::string phrase;
    std::vector<std::string> tokens;
    bool operator==(const SearchTerms&) const = default;
};

// "the", "and", "a", "of", "to", "in", "on", "for", "with", "by".
const std::unordered_set<std::string>& searchStopWords();

// Accents removed, lower-cased (both in the current locale), punctuation turned into spaces, runs
// of white space collapsed into single spaces, none at either end.
std::string normalizedSearchText(std::string_view text);
// The pieces of a text between white space and line breaks, empty pieces dropped.
std::vector<std::string> searchWords(std::string_view text);
// The first occurrence of each word, in order.
std::vector<std::string> removingDuplicateWords(const std::vector<std::string>& words);
// Nothing for no query, for an empty phrase, or when no word is longer than one character.
std::optional<SearchTerms> searchTerms(const std::optional<std::string>& query);

// The normalised words of the title, the category identifier, every tag and every keyword, in
// that order, without repeats.
std::vector<std::string> searchableWords(const MarivoltRecord& record);
// Every token begins some searchable word (true for no tokens).
bool matchesAllTokens(const MarivoltRecord& record, const std::vector<std::string>& tokens);
// 300 (title holds the phrase), 250 (a tag does), 200 (a keyword does), 150 (every token begins a
// title word), 100 (every token begins a tag word), else 0; always 0 below two tokens.
int relevanceScore(const MarivoltRecord& record, std::string_view phrase,
                   const std::vector<std::string>& tokens);

} // namespace marivolt
