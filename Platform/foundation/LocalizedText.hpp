#pragma once

// Text compared as people read it in the current locale: containment that ignores case and
// accents, and an order of titles. ICU's collation does the work; callers see UTF-8 strings only.

#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

class FoldedText;

/// Whether texts contain one pattern by the current locale's collation at primary strength (case
/// and accents ignored). Made once per pattern and used for many texts: making it prepares the
/// pattern, which costs far more than a match. The C locale ("en_US_POSIX" to ICU, where case and
/// accents are primary differences) uses the root collation instead.
///
/// Under the root collation's rules (the locales without a tailoring) at primary strength,
/// letters differing only in case, and letters differing only in combining diacritics, are
/// equal, and every other printable ASCII character is itself; no contraction involves them. So
/// a text and a pattern that both fold to ASCII contain each other exactly when their folded
/// forms do, which is checked as bytes (`allowFolding`); every other text goes through ICU's
/// string search.
class LocalizedContainment {
public:
    explicit LocalizedContainment(const std::string& pattern, bool allowFolding = true);
    ~LocalizedContainment();
    LocalizedContainment(const LocalizedContainment&) = delete;
    LocalizedContainment& operator=(const LocalizedContainment&) = delete;

    /// False for an empty text, and when no collator could be made.
    bool operator()(const std::string& text);
    /// The same answer as for `text.text()`, without folding the text again.
    bool operator()(const FoldedText& text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// A text together with the folded form `LocalizedContainment` compares where that is exact,
/// made once for a text tested against many patterns (a search typed key by key). Folding does
/// not depend on the locale, so a folded text stays valid while its text is the same.
class FoldedText {
public:
    FoldedText() = default;
    explicit FoldedText(std::string text);
    const std::string& text() const { return text_; }

private:
    friend class LocalizedContainment;
    std::string text_;
    std::string folded_;
    bool folds_ = false;
};

/// Titles in the current locale's order at secondary strength (case ignored, accents not), with
/// sort keys whose byte order is that order. Copies share one collator; not for use on two
/// threads at once.
class LocalizedTitleOrder {
public:
    LocalizedTitleOrder();
    bool less(const std::string& a, const std::string& b) const;
    std::string sortKey(const std::string& text) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::foundation
