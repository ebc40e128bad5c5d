// The pure steps of the related wallpapers: keywords, title words, scores and the order.

#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsViewModel.hpp"

#include "Platform/foundation/TextCase.hpp"
#include "Platform/foundation/TextTrimming.hpp"
#include "Platform/foundation/UnicodeProperties.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace fd = platform::foundation;

namespace {

// Code points, as the title words and keywords are measured.
std::size_t length(std::string_view utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8) {
        // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so "é" has two bytes but
        // counts as one.
        if ((c & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// Walks both sets in step, which works because each is sorted by the same order: the smaller
// element can't occur later in the other set, so its side advances.
std::size_t sharedCount(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t count = 0;
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() && j != b.end()) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++count;
            ++i;
            ++j;
        }
    }
    return count;
}

bool isASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// The range '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
bool isASCIIWhitespace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Trimmed and lower-cased; plain ASCII (most keywords) without the Unicode tables.
std::string lowerTrimmed(std::string_view text) {
    if (!isASCII(text)) {
        return fd::lowercased(fd::trimmingWhitespaceAndNewlines(text));
    }
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isASCIIWhitespace(text[begin])) {
        ++begin;
    }
    while (end > begin && isASCIIWhitespace(text[end - 1])) {
        --end;
    }
    std::string out(text.substr(begin, end - begin));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return out;
}

// A candidate without a record ranks as popularity 0. Negative scores pass through here, unlike in
// `relevanceScore`, which clamps them.
std::int64_t popularity(const std::optional<MarivoltRecord>& record) {
    return record ? record->popularityScore() : 0;
}

} // namespace

// The first occurrence of each keyword keeps its place, and blank ones are dropped: {" Sea",
// "sky", "SEA", " "} gives {"sea", "sky"}.
std::vector<std::string>
RelatedMarivoltsViewModel::normalizedKeywords(const std::vector<std::string>& keywords) {
    // A record has a handful of keywords: a linear look for repeats beats hashing them.
    std::vector<std::string> result;
    result.reserve(keywords.size());
    for (const auto& keyword : keywords) {
        std::string normalized = lowerTrimmed(keyword);
        if (normalized.empty() || std::find(result.begin(), result.end(), normalized) != result.end()) {
            continue;
        }
        result.push_back(std::move(normalized));
    }
    return result;
}

std::vector<std::string> RelatedMarivoltsViewModel::searchKeywords(const MarivoltRecord& record) {
    std::vector<std::string> result;
    for (auto& keyword : normalizedKeywords(record.keywords())) {
        if (length(keyword) >= minimumKeywordLength) {
            // The list is a temporary owned by this loop, so its strings can be moved out.
            result.push_back(std::move(keyword));
        }
        // At most one keyword is added per pass, so testing for equality is enough to stop at the
        // limit; the earliest keywords win.
        if (result.size() == maximumKeywords) {
            break;
        }
    }
    return result;
}

// Splits at everything that is not a letter or digit and keeps the distinct lower-cased words that
// are long enough. ASCII titles take a byte loop, others the Unicode tables.
std::set<std::string> RelatedMarivoltsViewModel::titleWords(std::string_view title) {
    std::set<std::string> words;
    if (isASCII(title)) {
        std::string word;
        for (char c : title) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                word.push_back(c);
            } else if (c >= 'A' && c <= 'Z') {
                word.push_back(char(c - 'A' + 'a'));
            } else {
                if (word.size() >= minimumTitleWordLength) {
                    words.insert(word);
                }
                word.clear();
            }
        }
        // A title that ends in a word has no separator after it, so the last word is added here.
        if (word.size() >= minimumTitleWordLength) {
            words.insert(std::move(word));
        }
        return words;
    }
    const std::u32string scalars = fd::unicodeScalarsReplacingInvalid(fd::lowercased(title));
    std::u32string word;
    auto finish = [&] {
        // The word holds code points, so the minimum length means the same as in the ASCII branch.
        if (word.size() >= minimumTitleWordLength) {
            words.insert(fd::utf8Encoded(word));
        }
        word.clear();
    };
    for (char32_t c : scalars) {
        if (fd::unicode::isLetter(c) || fd::unicode::isNumber(c)) {
            word.push_back(c);
        } else {
            finish();
        }
    }
    finish();
    return words;
}

// Adds up position, shared keywords, shared title words and popularity. Index 10, two shared
// keywords, one shared title word and popularity 3 give 1.7 + 10 + 1.5 + 0.5 = 13.7.
double RelatedMarivoltsViewModel::relevanceScore(const RelatedCandidate& candidate) const {
    double score = 0;
    if (candidate.sourceIndex) {
        // Falls from 2.0 at index 0 to 0.02 at index 66, and stays at 0 from index 67 on.
        score = std::max(0.0, 2.0 - 0.03 * double(*candidate.sourceIndex));
    }
    if (!candidate.record) {
        return score;
    }
    const auto& record = *candidate.record;
    std::size_t sharedKeywords = 0;
    for (const auto& keyword : normalizedKeywords(record.keywords())) {
        sharedKeywords += keywordSet_.count(keyword); // the list holds no repeats
    }
    score += 5.0 * double(sharedKeywords);
    const auto title = record.title();
    score += 1.5 * double(sharedCount(titleWords_, titleWords(title ? *title : candidate.item.title)));
    // Clamping at 0 keeps the logarithm's argument at 1 or more. The term reaches its ceiling of
    // 2.5 at popularity 1023.
    const double p = double(std::max<std::int64_t>(record.popularityScore(), 0));
    score += 0.25 * std::min(10.0, std::log2(p + 1));
    return score;
}

std::vector<MarivoltCatalogItem>
RelatedMarivoltsViewModel::rankedItems(std::vector<RelatedCandidate> candidates) const {
    struct Ranked {
        double score;
        std::int64_t popularity;
        // Points into `candidates`, which must not be resized or reordered until the items are
        // copied out; sorting moves only the `Ranked` entries.
        const RelatedCandidate* candidate;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(candidates.size());
    for (const auto& candidate : candidates) {
        ranked.push_back({relevanceScore(candidate), popularity(candidate.record), &candidate});
    }
    // Candidates equal in all three keys keep the order they were gathered in.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        // Still separates candidates whose popularity is past the ceiling in the score.
        if (a.popularity != b.popularity) {
            return a.popularity > b.popularity;
        }
        const auto& ia = a.candidate->sourceIndex;
        const auto& ib = b.candidate->sourceIndex;
        // A candidate with a source index goes before one without.
        if (ia.has_value() != ib.has_value()) {
            return ia.has_value();
        }
        // False when neither has an index, so the two count as equal and the stable sort keeps
        // their order.
        return ia && *ia < *ib;
    });
    std::vector<MarivoltCatalogItem> result;
    const std::size_t shown = std::min(ranked.size(), maximumShown);
    result.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        result.push_back(ranked[i].candidate->item);
    }
    return result;
}

} // namespace marivolt
