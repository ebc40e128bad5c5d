/*
 * Matches and orders UTF-8 text with ICU collators made for the default locale when each object is
 * constructed. Containment has two paths: when pattern and text both fold to ASCII and the
 * collator has no special rules, it is a byte search on the folded forms; otherwise ICU's string
 * search runs. A FoldedText carries its folded form along, so testing it against many patterns
 * folds it once. Title ordering uses a stricter collator of its own, directly or through sort
 * keys.
 */
#include "Platform/foundation/LocalizedText.hpp"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/tblcoll.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace platform::foundation {

namespace {

// A collator of the current locale at the given strength; the root collation for the C locale.
std::unique_ptr<icu::Collator> makeCollator(icu::Collator::ECollationStrength strength) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The language is also empty for the root locale itself, which then simply stays root.
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty())
        locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) {
        // ICU calls do nothing when handed a failed status, so it must be reset before the second
        // attempt. If root fails too, the result is null and callers have to check for it.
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
    // Plain ASCII is folded in this first pass without normalizing. On a false return, folded may
    // hold a partial result that must not be used.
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
    // A non-ASCII byte was met, so the partial fold is dropped and the whole text is redone from
    // its decomposition.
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
        // "É" decomposes to "E" plus U+0301; the mark is skipped here and the letter becomes "e".
        // "ß" has no decomposition, so it fails the next test and the text is left to ICU.
        if (c >= 0x0300 && c <= 0x036F)
            continue;
        if (c < 0x20 || c >= 0x7F)
            return false;
        folded.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    return true;
}

} // namespace

// The search borrows the collator without owning it. Members are destroyed in reverse order, so
// collator must stay declared before search.
struct LocalizedContainment::State {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator;
    std::unique_ptr<icu::StringSearch> search;
    icu::UnicodeString target;
    bool folds = false;
    std::string foldedPattern;
    std::string foldedText;
};

LocalizedContainment::LocalizedContainment(const std::string& pattern, bool allowFolding)
    : state_(std::make_unique<State>()) {
    state_->collator = makeCollator(icu::Collator::PRIMARY);
    // The cast gives null both for a missing collator and for one of another kind. The error
    // status set below then makes every match answer false.
    auto* rules = dynamic_cast<icu::RuleBasedCollator*>(state_->collator.get());
    if (!rules) {
        state_->status = U_UNSUPPORTED_ERROR;
        return;
    }
    // ICU refuses an empty text, so a single space stands in until setText() supplies the real
    // one. An empty pattern is refused as well, which leaves status failed and every answer false.
    state_->search = std::make_unique<icu::StringSearch>(
        icu::UnicodeString::fromUTF8(pattern), icu::UnicodeString(" "), rules, nullptr, state_->status);
    // Tailored rules could make letters differ that folding makes equal, and a collator that
    // ignores punctuation would match across characters a byte search compares. The folded pattern
    // must not be empty either: a lone combining accent folds to "", which find() would locate in
    // every text.
    state_->folds = allowFolding && rules->getRules().isEmpty() &&
                    rules->getAttribute(UCOL_ALTERNATE_HANDLING, state_->status) == UCOL_NON_IGNORABLE &&
                    foldToAscii(pattern, state_->foldedPattern) && !state_->foldedPattern.empty();
}

// Defaulted here because unique_ptr needs the complete State to delete it.
LocalizedContainment::~LocalizedContainment() = default;

bool LocalizedContainment::operator()(const std::string& text) {
    auto& s = *state_;
    if (text.empty() || U_FAILURE(s.status) || !s.search)
        return false;
    if (s.folds && foldToAscii(text, s.foldedText))
        return s.foldedText.find(s.foldedPattern) != std::string::npos;
    // A local status keeps a failure on one text from disabling the matcher for later ones.
    UErrorCode status = U_ZERO_ERROR;
    s.target = icu::UnicodeString::fromUTF8(text);
    s.search->setText(s.target, status);
    if (U_FAILURE(status))
        return false;
    int32_t found = s.search->first(status);
    return U_SUCCESS(status) && found != USEARCH_DONE;
}

bool LocalizedContainment::operator()(const FoldedText& text) {
    auto& s = *state_;
    if (text.text_.empty() || U_FAILURE(s.status) || !s.search)
        return false;
    // Both sides must have folded; otherwise the string overload decides.
    if (s.folds && text.folds_)
        return text.folded_.find(s.foldedPattern) != std::string::npos;
    return (*this)(text.text_);
}

FoldedText::FoldedText(std::string text) : text_(std::move(text)) {
    folds_ = foldToAscii(text_, folded_);
    if (!folds_)
        folded_.clear();
}

struct LocalizedTitleOrder::State {
    std::unique_ptr<icu::Collator> collator;
};

LocalizedTitleOrder::LocalizedTitleOrder() : state_(std::make_shared<State>()) {
    state_->collator = makeCollator(icu::Collator::SECONDARY);
}

bool LocalizedTitleOrder::less(const std::string& a, const std::string& b) const {
    // With no collator all titles count as equivalent, which is still a valid ordering for a sort;
    // sortKey() agrees by giving empty keys.
    if (!state_->collator)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    return state_->collator->compareUTF8(a, b, status) == UCOL_LESS;
}

std::string LocalizedTitleOrder::sortKey(const std::string& text) const {
    std::string key;
    if (!state_->collator)
        return key;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    // Most of the work is saved when 64 bytes suffice. A key needing 90 makes the first call
    // return 90, so the buffer grows and the key is written again; a failure returns 0 and leaves
    // the key empty.
    key.resize(64);
    int32_t length = state_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), 64);
    if (length > 64) { // too small: the length it needs
        key.resize(static_cast<std::size_t>(length));
        state_->collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), length);
    }
    key.resize(static_cast<std::size_t>(std::max(length, 0)));
    return key;
}

} // namespace platform::foundation
