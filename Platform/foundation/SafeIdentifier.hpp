#pragma once

#include <string_view>

namespace platform::foundation {

// The one check for identifiers that become file or folder names: 1 to 128 characters of ASCII
// letters, digits, "-", "_" and "." (and ":" when allowColon), not starting with "." (so never
// "." or ".."). Call it before building a path from an identifier that came from outside.
bool isSafeIdentifier(std::string_view text, bool allowColon = false) noexcept;

} // namespace platform::foundation
