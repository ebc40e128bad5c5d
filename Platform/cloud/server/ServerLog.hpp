#pragma once

#include <string_view>

namespace platform::cloud::server {

// One line on the server's standard error ("marivolt-cloudd: <text>"): what a client is not told
// (a database's own message, a socket path, a parser's exception text). Control characters are
// written as "\xNN" and the text is cut at 4 KiB, so text that came from a request can neither
// start a line of its own nor flood the log. Thread-safe.
void logServerFailure(std::string_view text);

} // namespace platform::cloud::server
