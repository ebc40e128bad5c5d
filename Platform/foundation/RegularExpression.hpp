#pragma once

// Regular expressions over UTF-8 text, by Unicode's rules for character classes (\s, \w, ...).
// A compiled expression is immutable and may be shared by threads; every match runs on its own.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class RegularExpression {
public:
    /// The expression compiled, or null when `pattern` is not a valid expression.
    static std::shared_ptr<const RegularExpression> make(std::string_view pattern);

    ~RegularExpression();
    RegularExpression(const RegularExpression&) = delete;
    RegularExpression& operator=(const RegularExpression&) = delete;

    /// Whether the whole of `text` (well-formed UTF-8) matches.
    bool matchesWhole(std::string_view text) const;

    /// Every match in `text`, left to right and not overlapping, as UTF-8. Bytes of `text` that
    /// are not UTF-8 read as U+FFFD.
    std::vector<std::string> matches(std::string_view text) const;

private:
    struct Compiled;
    explicit RegularExpression(std::unique_ptr<Compiled> compiled);
    std::unique_ptr<Compiled> compiled_;
};

/// Whether `scalar` has Unicode's White_Space property.
bool isUnicodeWhiteSpace(char32_t scalar);

} // namespace platform::foundation
