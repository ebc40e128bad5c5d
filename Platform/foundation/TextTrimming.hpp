#pragma once

#include <string>
#include <string_view>

namespace platform::foundation {

/// `text` (UTF-8) without the white space at its two ends: every character of Unicode's
/// White_Space property (spaces of every width, tabs, and every line and paragraph break).
/// Bytes that are not UTF-8 count as text and are kept.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

} // namespace platform::foundation
