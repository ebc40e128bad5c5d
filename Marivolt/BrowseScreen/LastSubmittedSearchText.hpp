#pragma once

// The text of the last search the user submitted in the browse screen's search field (trimmed),
// until the browse data source reads it to tell a typed search from one that came by a link.
// Process-wide, main thread only.

#include <optional>
#include <string>

namespace marivolt {

std::optional<std::string>& lastSubmittedSearchText();

} // namespace marivolt
