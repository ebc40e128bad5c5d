/*
 * Asks ICU for the direction of a locale name's script and keeps the answer for the process's own
 * locale from its first use on.
 */
#include "Platform/declarative/LayoutDirection.hpp"

#include <unicode/uloc.h>

#include <cstdlib>
#include <string>

namespace platform::declarative {

LayoutDirection layoutDirectionForLocale(std::string_view localeIdentifier) {
    if (localeIdentifier.empty()) {
        return LayoutDirection::leftToRight;
    }
    // ICU takes both "he-IL" and "he_IL"; a POSIX name's encoding and modifier mean nothing here.
    std::string name(localeIdentifier.substr(0, localeIdentifier.find_first_of(".@")));
    return uloc_isRightToLeft(name.c_str()) ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
}

LayoutDirection processLayoutDirection() {
    static const LayoutDirection direction = [] {
        // The first variable that is set and not empty decides alone: LC_ALL=en_US with LANG=ar_EG
        // gives left to right.
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && *value) {
                return layoutDirectionForLocale(value);
            }
        }
        return LayoutDirection::leftToRight;
    }();
    return direction;
}

} // namespace platform::declarative
