/*
 * Tests whole texts against a regular expression that is compiled once per predicate.
 */
#include "PelwarnFoundation/Formatters/EmailPredicate.hpp"

namespace pelwarn {

// regex_ is built from pattern_, so pattern_ must stay declared first in the class.
TextPredicate::TextPredicate(std::string pattern)
    : pattern_(std::move(pattern)), regex_(pattern_, std::regex::ECMAScript) {}

bool TextPredicate::evaluate(std::string_view text) const {
    return std::regex_match(text.begin(), text.end(), regex_);
}

TextPredicate emailAddressPredicate() {
    return TextPredicate(R"(^[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,64}$)");
}

} // namespace pelwarn
