#include "Platform/foundation/Utf8.hpp"

#include <simdjson.h>

namespace platform::foundation {

// simdjson's validator runs the vector code the processor has (chosen at run time): large
// documents (feed sections, record server bodies) are checked at memory speed.
// Short texts (names, keys, titles) are mostly ASCII, which is valid as it stands: a scan of their
// bytes costs less than the call into the validator's chosen implementation.
bool isValidUtf8(std::string_view s) noexcept {
    if (s.size() <= 64) {
        unsigned char high = 0;
        for (const char c : s)
            high |= static_cast<unsigned char>(c);
        if (high < 0x80)
            return true;
    }
    return simdjson::validate_utf8(s.data(), s.size());
}

} // namespace platform::foundation
