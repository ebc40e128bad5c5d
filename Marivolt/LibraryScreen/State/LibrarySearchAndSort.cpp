// The library screen's search (ICU's string search, case and accents ignored) and its five sort
// options.

#include "Marivolt/LibraryScreen/State/LibraryViewModel.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stsearch.h>
#include <unicode/unistr.h>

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

// Whether `text` contains `pattern` by the collator's equality.
bool contains(icu::RuleBasedCollator& collator, const std::string& text, const icu::UnicodeString& pattern) {
    if (text.empty())
        return false;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString target = icu::UnicodeString::fromUTF8(text);
    icu::StringSearch search(pattern, target, &collator, nullptr, status);
    if (U_FAILURE(status))
        return false;
    int32_t found = search.first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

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
    const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(query);
    std::vector<LibraryItem> found;
    for (const auto& item : all)
        if (contains(*rules, item.title(), pattern) || contains(*rules, item.details(), pattern))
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

} // namespace marivolt
