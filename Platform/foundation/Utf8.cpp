#include "Platform/foundation/Utf8.hpp"

#include <simdjson.h>

namespace platform::foundation {

// simdjson's validator runs the vector code the processor has (chosen at run time): large
// documents (feed sections, record server bodies) are checked at memory speed.
bool isValidUtf8(std::string_view s) noexcept {
    return simdjson::validate_utf8(s.data(), s.size());
}

} // namespace platform::foundation
