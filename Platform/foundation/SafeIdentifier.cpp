/*
 * Tests a string against an ASCII allow list, after checking its length and first character.
 */
#include "Platform/foundation/SafeIdentifier.hpp"

namespace platform::foundation {

bool isSafeIdentifier(std::string_view text, bool allowColon) noexcept {
    if (text.empty() || text.size() > 128 || text.front() == '.')
        return false;
    for (char c : text) {
        // Plain ranges do not depend on the locale, and the bytes of non-ASCII characters match
        // none of them.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.' || (allowColon && c == ':');
        if (!ok)
            return false;
    }
    return true;
}

} // namespace platform::foundation
