#pragma once

// SQLite's result codes that callers of the store look for in Error::sqliteCode(), so they need
// not include SQLite themselves.

#include <cstdint>

namespace platform::store::errors {

// The file is damaged.
inline constexpr std::int64_t sqliteCorrupt = 11;
// The file is no database at all.
inline constexpr std::int64_t sqliteNotADatabase = 26;

} // namespace platform::store::errors
