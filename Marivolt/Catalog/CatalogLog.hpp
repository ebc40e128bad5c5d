/*
 * Lets catalog code write log entries under the name of the manager's operation instead of the C++
 * function that happens to be running. A call passes one of the constants to the macro, so entries
 * made inside lambdas or helpers still carry the operation they belong to.
 */
#pragma once

// The catalog manager's log lines: each names the manager's operation as the entry's function.

#include "PelwarnFoundation/Logging/AppLogger.hpp"

// A macro so that __LINE__ expands where the entry is written. `level` becomes the name of an
// AppLogger member, so it must be a bare word such as info, not a runtime value.
#define MARIVOLT_CATALOG_LOG(level, function, message)                                                       \
    ::pelwarn::AppLogger::level((message), PELWARN_FILE_ID, (function), __LINE__)

namespace marivolt::catalog_log {

inline constexpr const char* kInit = "init(library:profileManager:profileSyncOutbox:)";
inline constexpr const char* kSynchronize = "synchronizeCatalog(force:)";
inline constexpr const char* kPerform = "performCatalogSynchronization(force:)";
inline constexpr const char* kResolve = "resolveDiscoverCatalogV3()";
inline constexpr const char* kFetchRemote = "fetchRemoteCatalog()";
inline constexpr const char* kUpdate = "updateCoreDataCatalog(with:)";
inline constexpr const char* kFetchLocals = "fetchLocalCatalogs(recordNames:)";
inline constexpr const char* kFetchLocal = "fetchLocalCatalog(createIfMissing:)";
inline constexpr const char* kSignIn = "showSignInAlert()";
inline constexpr const char* kFetchMedia = "fetchCatalogMedia(id:suffix:field:extension:)";
inline constexpr const char* kStartDownload = "startDownload(marivoltID:)";
inline constexpr const char* kSyncDownload = "syncDownloadedMarivoltToProfile(_:ownerIdentity:)";
inline constexpr const char* kRecoverDownload = "recoverDownloadedMarivoltProfileSync(_:accountSession:)";

} // namespace marivolt::catalog_log
