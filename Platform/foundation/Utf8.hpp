#pragma once

#include <string_view>

namespace platform::foundation {

/// True when `text` is well-formed UTF-8: no stray continuation bytes, no truncated sequences,
/// no overlong forms, no surrogates and nothing past U+10FFFF.
/// Safe to call while the process exits (from threads that outlive main): simdjson's validator
/// is used until exit begins, the checks by hand after.
bool isValidUtf8(std::string_view text) noexcept;

/// The checks by hand that isValidUtf8 makes once the process has begun to exit.
bool isValidUtf8Scalar(std::string_view text) noexcept;

} // namespace platform::foundation
