/*
 * Compiles patterns with ICU and runs them over UTF-8 text. One compiled pattern is kept per
 * object and only read afterwards; both matching methods create their own matcher from it, which
 * holds the changing state of a search. ICU failures do not throw: they surface as null, false or
 * a shortened list.
 */
#include "Platform/foundation/RegularExpression.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

namespace platform::foundation {

struct RegularExpression::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

RegularExpression::RegularExpression(std::unique_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}

RegularExpression::~RegularExpression() = default;

std::shared_ptr<const RegularExpression> RegularExpression::make(std::string_view pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        0, parseError, status));
    if (U_FAILURE(status) || !compiled) {
        return nullptr;
    }
    // The constructor is private, which rules out make_shared, so the object is created with new
    // here.
    return std::shared_ptr<const RegularExpression>(
        new RegularExpression(std::make_unique<Compiled>(Compiled{std::move(compiled)})));
}

namespace {
struct UTextCloser {
    void operator()(UText* text) const { utext_close(text); }
};
} // namespace

bool RegularExpression::matchesWhole(std::string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    // Read in place: no copy of the text into UTF-16.
    std::unique_ptr<UText, UTextCloser> input{
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status)};
    if (U_FAILURE(status)) {
        return false;
    }
    std::unique_ptr<icu::RegexMatcher> matcher{compiled_->pattern->matcher(status)};
    if (U_FAILURE(status)) {
        return false;
    }
    // The matcher reads from the text behind input, which must therefore outlive it; input is
    // declared first and so destroyed last.
    matcher->reset(input.get());
    // Unlike find, this must span the entire input: "a+" matches "aa" but not "aab".
    const bool matched = matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

std::vector<std::string> RegularExpression::matches(std::string_view text) const {
    std::vector<std::string> found;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it has to be a named variable that
    // lives through the loop.
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::unique_ptr<icu::RegexMatcher> matcher{compiled_->pattern->matcher(unicode, status)};
    if (U_FAILURE(status)) {
        return found;
    }
    // ICU moves on after an empty match, so a pattern such as "a*" still reaches the end.
    while (matcher->find(status) && U_SUCCESS(status)) {
        const icu::UnicodeString match = matcher->group(status);
        if (U_FAILURE(status)) {
            break;
        }
        std::string utf8;
        match.toUTF8String(utf8);
        found.push_back(std::move(utf8));
    }
    return found;
}

bool isUnicodeWhiteSpace(char32_t scalar) {
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

} // namespace platform::foundation
