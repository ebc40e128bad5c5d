// The library screen's search (ICU's string search, case and accents ignored) and its five sort
// options.

#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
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

// Whether texts contain one pattern by a collator's equality: one search, its text replaced for
// each text (making a search prepares the pattern, which costs far more than a match).
class Containment {
public:
    Containment(const icu::UnicodeString& pattern, icu::RuleBasedCollator& collator)
        : search_(pattern, icu::UnicodeString(" "), &collator, nullptr, status_) {}
    bool operator()(const std::string& text) {
        if (text.empty() || U_FAILURE(status_))
            return false;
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
    Containment contains(icu::UnicodeString::fromUTF8(query), *rules);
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
             int32_t length = titles->getSortKey(text, nullptr, 0);
             key.resize(static_cast<std::size_t>(std::max(length, 0)));
             if (length > 0)
                 titles->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), length);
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
