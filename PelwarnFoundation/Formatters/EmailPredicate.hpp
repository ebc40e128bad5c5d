#pragma once

#include <regex>
#include <string>
#include <string_view>

namespace pelwarn {

// A text predicate: true when the whole text matches a regular expression.
class TextPredicate {
public:
    explicit TextPredicate(std::string pattern);
    bool evaluate(std::string_view text) const;
    const std::string& pattern() const { return pattern_; }

private:
    std::string pattern_;
    std::regex regex_;
};

// A new predicate for e-mail addresses on each call:
// ^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}$
TextPredicate emailAddressPredicate();

} // namespace pelwarn
