/*
 * Makes compilation fail if the two constants ever differ from SQLite's own codes.
 */
#include "Platform/store/ResultCodes.hpp"

#include <sqlite3.h>

namespace platform::store::errors {

static_assert(sqliteCorrupt == SQLITE_CORRUPT && sqliteNotADatabase == SQLITE_NOTADB,
              "the store's result codes are SQLite's");

} // namespace platform::store::errors
