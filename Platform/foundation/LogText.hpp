#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::foundation {

/// Text from outside (a peer's message, a file's content) made safe for one log line: control
/// characters, backslashes and bytes that are not UTF-8 are escaped ("\n", "\t", "\\", "\x1b"),
/// so the text can neither end the line nor forge another one, and at most `limit` bytes of the
/// escaped form are kept (never splitting a character); a cut text ends in
/// "... (N bytes)", N being the length of the original.
std::string logSafeText(std::string_view text, std::size_t limit = 1024);

} // namespace platform::foundation
