// The library screen's search (ICU's string search, case and accents ignored) and its five sort
// options.

#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace marivolt {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// A collator of the current locale at the given strength, made for each search or sort. The C
// locale ("en_US_POSIX" to ICU) orders by code point, where case and accents are primary
// differences; the root collation stands in for it.
std::unique_ptr<icu::Collator> collator(icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
        status = U_ZERO_ERROR;
        made.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (made)
        made->setStrength(strength);
    return made;
}

// Folds a text whose canonical decomposition is printable ASCII and combining diacritics
// (U+0300-U+036F) to lower-case ASCII; false for any other text.
bool foldToAscii(const std::string& text, std::string& folded) {
    folded.clear();
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        if (c < 0x20 || c == 0x7F)
            return false;
        folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    if (ascii)
        return true;
    folded.clear();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return false;
    icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return false;
    for (int32_t i = 0; i < decomposed.length(); ++i) {
        char16_t c = decomposed.charAt(i);
        if (c >= 0x0300 && c <= 0x036F)
            continue;
        if (c < 0x20 || c >= 0x7F)
            return false;
        folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    return true;
}

// Whether texts contain one pattern by a collator's equality: one search, its text replaced for
// each text (making a search prepares the pattern, which costs far more than a match).
//
// Under the root collation's rules (the locales without a tailoring) at primary strength,
// letters differing only in case, and letters differing only in combining diacritics, are equal,
// and every other printable ASCII character is itself; no contraction involves them. So a text
// and a pattern that both fold to ASCII (foldToAscii) contain each other exactly when their
// folded forms do, which is checked as bytes. Every other text goes through the string search.
class Containment {
public:
    Containment(const std::string& pattern, icu::RuleBasedCollator& collator, bool allowFolding = true)
        : search_(icu::UnicodeString::fromUTF8(pattern), icu::UnicodeString(" "), &collator, nullptr,
                  status_) {
        folds_ = allowFolding && collator.getRules().isEmpty() &&
                 collator.getAttribute(UCOL_ALTERNATE_HANDLING, status_) == UCOL_NON_IGNORABLE &&
                 foldToAscii(pattern, foldedPattern_) && !foldedPattern_.empty();
    }
    bool operator()(const std::string& text) {
        if (text.empty() || U_FAILURE(status_))
            return false;
        if (folds_ && foldToAscii(text, foldedText_))
            return foldedText_.find(foldedPattern_) != std::string::npos;
        UErrorCode status = U_ZERO_ERROR;
        target_ = icu::UnicodeString::fromUTF8(text);
        search_.setText(target_, status);
        if (U_FAILURE(status))
            return false;
        int32_t found = search_.first(status);
        return U_SUCCESS(status) && found != USEARCH_DONE;
    }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    icu::StringSearch search_;
    icu::UnicodeString target_;
    bool folds_ = false;
    std::string foldedPattern_;
    std::string foldedText_;
};

std::string localized(std::string_view english) {
    return pelwarn::Bundle::main().localizedString(english);
}

double insertedSeconds(const LibraryItem& item) {
    auto date = item.insertedAt();
    return date ? date->timeIntervalSinceReferenceDate() : -1e300; // the distant past
}

} // namespace

std::vector<LibraryItem> LibraryViewModel::items(const std::string& matching) const {
    const auto all = items_.get();
    const std::string query = trimmed(matching);
    if (query.empty())
        return all;
    auto made = collator(icu::Collator::PRIMARY);
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (!rules)
        return {};
    Containment contains(query, *rules);
    std::vector<LibraryItem> found;
    for (const auto& item : all)
        if (contains(item.title()) || contains(item.details()))
            found.push_back(item);
    return found;
}

std::vector<LibrarySortOption> LibraryViewModel::librarySortOptions() {
    std::shared_ptr<icu::Collator> titles(collator(icu::Collator::SECONDARY));
    return {
        {localized("Newest"),
         [](const LibraryItem& a, const LibraryItem& b) {
             return a.isLocal() && b.isLocal() && insertedSeconds(a) > insertedSeconds(b);
         }},
        {localized("Oldest"),
         [](const LibraryItem& a, const LibraryItem& b) {
             return a.isLocal() && b.isLocal() && insertedSeconds(a) < insertedSeconds(b);
         }},
        {localized("Title"),
         [titles](const LibraryItem& a, const LibraryItem& b) {
             UErrorCode status = U_ZERO_ERROR;
             return titles && titles->compareUTF8(a.title(), b.title(), status) == UCOL_LESS;
         },
         [titles](const LibraryItem& item) {
             std::string key;
             if (!titles)
                 return key;
             icu::UnicodeString text = icu::UnicodeString::fromUTF8(item.title());
             key.resize(64);
             int32_t length = titles->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), 64);
             if (length > 64) { // too small: the length it needs
                 key.resize(static_cast<std::size_t>(length));
                 titles->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
             }
             key.resize(static_cast<std::size_t>(std::max(length, 0)));
             return key;
         }},
        {localized("Type"),
         [](const LibraryItem& a, const LibraryItem& b) {
             auto ta = a.type(), tb = b.type();
             return ta != tb && ta < tb;
         }},
        {localized("Size"),
         [](const LibraryItem& a, const LibraryItem& b) {
             // The exact product: no pair of sizes wraps into the wrong order.
             __int128 pa = static_cast<__int128>(a.width()) * a.height();
             __int128 pb = static_cast<__int128>(b.width()) * b.height();
             return pb < pa;
         }},
    };
}

bool LibraryViewModel::textContains(const std::string& text, const std::string& query, bool allowFolding) {
    auto made = collator(icu::Collator::PRIMARY);
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(made.get());
    if (!rules)
        return false;
    Containment contains(query, *rules, allowFolding);
    return contains(text);
}

std::vector<LibraryItem> LibraryViewModel::sorted(std::vector<LibraryItem> items,
                                                  const LibrarySortOption& option) {
    if (!option.sortKey) {
        std::stable_sort(items.begin(), items.end(), option.comparator);
        return items;
    }
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.emplace_back(option.sortKey(items[i]), i);
    // Byte order of collation keys is the collator's order; equal keys keep their places.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<LibraryItem> out;
    out.reserve(items.size());
    for (const auto& [key, index] : keys)
        out.push_back(std::move(items[index]));
    return out;
}

} // namespace marivolt
