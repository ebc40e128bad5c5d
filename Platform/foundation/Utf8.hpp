#pragma once

#include <string_view>

namespace platform::foundation {

/// True when `text` is well-formed UTF-8: no stray continuation bytes, no truncated sequences,
/// no overlong forms, no surrogates and nothing past U+10FFFF.
bool isValidUtf8(std::string_view text) noexcept;

} // namespace platform::foundation
