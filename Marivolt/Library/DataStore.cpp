/*
 * Opens the application's SQLite store and recovers once from a damaged store file. The
 * constructor registers the data model, works out the store path from the storage option and loads
 * the container; a load failure is logged with a full report by the load callback before anything
 * is decided about it. If the error means corruption, the files are renamed and loading is tried a
 * second time; any other failure, or a second one, ends in a DataStoreError. The container and
 * context are set only after a load has succeeded.
 */
#include "Marivolt/Library/DataStore.hpp"

#include "Marivolt/Library/Entities.hpp"
#include "PelwarnFoundation/Bundle/AppSupport.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/foundation/Paths.hpp"
#include "Platform/store/ResultCodes.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace marivolt {

namespace fs = std::filesystem;
using platform::store::Error;
using platform::store::PersistentContainer;
using platform::store::PersistentStoreDescription;

namespace {

// Given to the logger as the function name in place of the C++ one, so log entries carry this
// fixed text.
constexpr const char* kLoadFailureFunction = "logPersistentStoreLoadFailure(error:storeUrl:description:)";

const char* boolText(bool value) {
    return value ? "true" : "false";
}

// The platform's default description of a date: "2026-12-27 01:46:06 +0000".
std::string dateText(std::time_t seconds) {
    // gmtime_r breaks the time down in UTC, which is what makes the literal "+0000" in the format
    // true.
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts);
    return buffer;
}

// Describes one file for the load-failure report. It reports trouble as text and does not throw
// for a failed statx, so a missing "-wal" file cannot hide the error being reported.
std::string fileBlock(const fs::path& path) {
    std::string block = "- " + path.string();
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_SIZE | STATX_BTIME | STATX_MTIME, &info) != 0) {
        // Copied at once, because later library calls may overwrite errno.
        int code = errno;
        if (code == ENOENT || code == ENOTDIR) // nothing at that path
            return block + "\n  exists: false";
        return block + "\n  exists: unknown\n  diagnosticsError: " + std::strerror(code) + " (errno " +
               std::to_string(code) + ")";
    }
    block += "\n  exists: true";
    // stx_mask tells which of the requested fields the file system filled in. Creation time in
    // particular is not kept everywhere, so a missing field is printed as "unknown" and not as a
    // zero date.
    block += "\n  size: " +
             ((info.stx_mask & STATX_SIZE) ? std::to_string(info.stx_size) : std::string("unknown")) +
             " bytes";
    block += "\n  created: " +
             ((info.stx_mask & STATX_BTIME) ? dateText(info.stx_btime.tv_sec) : std::string("unknown"));
    block += "\n  modified: " +
             ((info.stx_mask & STATX_MTIME) ? dateText(info.stx_mtime.tv_sec) : std::string("unknown"));
    block += std::string("\n  readable: ") + boolText(::access(path.c_str(), R_OK) == 0);
    block += std::string("\n  writable: ") + boolText(::access(path.c_str(), W_OK) == 0);
    return block;
}

// Finds a free name for the damaged store, stamped with the UTC time:
// "Marivolt.sqlite.corrupt-20261227T014606Z", then the same with "-2", "-3" and so on. A name
// counts as free only if its "-wal" and "-shm" forms are unused as well, since all three files
// move under it.
std::string movedAsideName(const fs::path& store) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    std::string base = store.string() + ".corrupt-" + stamp;
    std::string candidate = base;
    for (int n = 2; fs::exists(candidate) || fs::exists(candidate + "-wal") || fs::exists(candidate + "-shm");
         ++n)
        candidate = base + "-" + std::to_string(n);
    return candidate;
}

// Moves the store file and its companions aside, under one new name; nothing is deleted.
fs::path moveAside(const fs::path& store) {
    const std::string target = movedAsideName(store);
    // The companions have to go along: SQLite ties "-wal" and "-shm" to a database by name, so
    // ones left behind would be taken for the new store's, and the old file could lose changes
    // held only in its log.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string from = store.string() + suffix;
        std::error_code missing;
        if (!fs::exists(from, missing))
            continue;
        // rename() replaces an existing target without asking, which is why movedAsideName() looks
        // for a free name first. A failure throws, and the constructor then gives up with the
        // original load error.
        if (std::rename(from.c_str(), (target + suffix).c_str()) != 0)
            throw std::system_error(errno, std::generic_category(), "moving " + from + " aside");
    }
    return target;
}

// Shared by all DataStore objects in the process, so the model is registered at most once from
// here.
std::once_flag modelRegistered;

// The outcome of one load attempt: the container is set either way, and `error` is present only
// when loading failed.
struct Loaded {
    std::shared_ptr<PersistentContainer> container;
    std::optional<Error> error;
};

Loaded load(const fs::path& storeUrl, bool transient) {
    Loaded loaded;
    // The container is looked up by the model's name, not the store's file name, so the model has
    // to be registered before this runs.
    loaded.container = std::make_shared<PersistentContainer>(MarivoltDataModel::name);
    // Platform defaults: a writable SQLite store that migrates automatically with an inferred
    // mapping, without cloud mirroring.
    PersistentStoreDescription description(transient ? fs::path("/dev/null") : storeUrl);
    loaded.container->persistentStoreDescriptions = {description};
    loaded.container->loadPersistentStores(
        [&](const PersistentStoreDescription& d, const std::optional<Error>& error) {
            if (error) {
                loaded.error = error;
                DataStore::logPersistentStoreLoadFailure(*error, storeUrl, d);
            }
        });
    return loaded;
}

// Turns a load error into the exception that ends start-up, giving the store's parent folder and
// the localized description for the message to the user.
[[noreturn]] void failLoading(const Error& error, const fs::path& storeUrl) {
    throw DataStoreError("Error loading catalog container: " + error.description() + ", " +
                             Error::describe(error.userInfo()),
                         storeUrl.parent_path(), error.localizedDescription());
}

// The folder the user's store goes in, named even when it cannot be made.
fs::path userStoreFolder() {
    // Called while another failure is being reported, so an exception here falls back to the
    // platform's folder and does not replace that failure.
    try {
        return pelwarn::applicationSupportURL(std::nullopt);
    } catch (const std::exception&) {
        return platform::foundation::Paths::applicationSupport();
    }
}

} // namespace

DataStore::DataStore(StorageOption storage, const std::string& name) {
    // If registration throws, call_once leaves the flag unset and the next DataStore tries again.
    // A model already registered under the name is kept.
    std::call_once(modelRegistered, [] {
        if (!platform::store::ManagedObjectModel::named(MarivoltDataModel::name))
            MarivoltDataModel::registerModel();
    });
    const bool transient = storage.kind() == StorageOption::Kind::transient;
    switch (storage.kind()) {
    case StorageOption::Kind::custom:
        // The directory is used as given, and nothing here creates it. A name of "Marivolt" gives
        // "Marivolt.sqlite" inside it.
        storeUrl_ = storage.directory() / (name + ".sqlite");
        rootUrl_ = platform::foundation::URL::fileURL(storage.directory(), true);
        break;
    case StorageOption::Kind::user:
        try {
            auto folder = pelwarn::applicationSupportDirectory(std::nullopt);
            storeUrl_ = folder / (name + ".sqlite");
            rootUrl_ = platform::foundation::URL::fileURL(folder, true);
        } catch (const pelwarn::AppSupportError& error) {
            throw DataStoreError("Unable to initialize DataStore: " + error.localizedDescription(),
                                 userStoreFolder(), error.reason());
        } catch (const pelwarn::LocalizedError& error) {
            throw DataStoreError("Unable to initialize DataStore: " + error.localizedDescription(),
                                 userStoreFolder(), error.localizedDescription());
        } catch (const std::exception& error) {
            throw DataStoreError(std::string("Unable to initialize DataStore: ") + error.what(),
                                 userStoreFolder(), error.what());
        }
        break;
    case StorageOption::Kind::transient:
        storeUrl_ = "/dev/null";
        rootUrl_ = platform::foundation::URL::fileURL("/dev/null");
        break;
    }

    auto loaded = load(storeUrl_, transient);
    if (loaded.error) {
        // A file that is not a readable store would keep the application from starting for good:
        // it is moved aside (never deleted) and a new, empty store takes its place. A newer store,
        // a folder that cannot be written and a missing model stay final.
        if (transient || !isCorruptStoreError(*loaded.error))
            failLoading(*loaded.error, storeUrl_);
        try {
            movedAside_ = moveAside(storeUrl_);
        } catch (const std::exception& error) {
            // Only the log tells why the move failed; the exception carries the load error that
            // came first.
            pelwarn::AppLogger::error(std::string("Could not move the damaged store aside: ") + error.what());
            failLoading(*loaded.error, storeUrl_);
        }
        pelwarn::AppLogger::error("The store at " + storeUrl_.string() +
                                  " could not be read; it was moved to " + movedAside_->string() +
                                  " and a new empty store was opened.");
        // One retry only: the path is now free, so a second failure has another cause and is
        // final.
        loaded = load(storeUrl_, transient);
        if (loaded.error)
            failLoading(*loaded.error, storeUrl_);
    }
    container_ = loaded.container;
    context_ = container_->viewContext();
    // Without this, objects in the main context would not pick up what background contexts save.
    context_->automaticallyMergesChangesFromParent = true;
    pelwarn::AppLogger::info("Initialized data store at " +
                             platform::foundation::URL::fileURL(storeUrl_).absoluteString());
}

// Decides whether the constructor may move the store aside, so a code added here makes more
// failures end in a new empty store. The Cocoa code is compared together with its domain, as a
// code has meaning only within one; the SQLite code is checked whatever the domain.
bool DataStore::isCorruptStoreError(const Error& error) {
    if (error.domain() == platform::store::errors::kCocoaDomain &&
        error.code() == platform::store::errors::fileReadCorruptFile)
        return true;
    auto code = error.sqliteCode();
    return code && (*code == platform::store::errors::sqliteNotADatabase ||
                    *code == platform::store::errors::sqliteCorrupt);
}

// Calls itself for underlying and detailed errors with four more spaces of prefix, so nesting
// shows as indentation: the top level starts with "- domain:", the next with "    - domain:".
// Optional parts are left out when absent, null detailed errors are skipped, and the block ends
// without a newline.
std::string DataStore::errorBlock(const Error& error, const std::string& prefix) {
    std::vector<std::string> lines;
    lines.push_back(prefix + "- domain: " + error.domain());
    lines.push_back(prefix + "  code: " + std::to_string(error.code()));
    lines.push_back(prefix + "  description: " + error.localizedDescription());
    if (auto reason = error.localizedFailureReason())
        lines.push_back(prefix + "  failureReason: " + *reason);
    if (auto suggestion = error.localizedRecoverySuggestion())
        lines.push_back(prefix + "  recoverySuggestion: " + *suggestion);
    if (!error.userInfo().empty())
        lines.push_back(prefix + "  userInfo: " + Error::describe(error.userInfo()));
    if (auto underlying = error.underlyingError()) {
        lines.push_back(prefix + "  underlyingError:");
        lines.push_back(errorBlock(*underlying, prefix + "    "));
    }
    auto detailed = error.detailedErrors();
    if (!detailed.empty()) {
        lines.push_back(prefix + "  detailedErrors:");
        for (const auto& each : detailed)
            if (each)
                lines.push_back(errorBlock(*each, prefix + "    "));
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

// The store path comes from the description when it has one, but the file blocks follow
// `storeUrl`. All three files are listed even when absent, since a missing or leftover companion
// helps to explain a failure.
std::string DataStore::loadFailureReport(const Error& error, const fs::path& storeUrl,
                                         const PersistentStoreDescription& description) {
    std::vector<std::string> lines = {
        "Failed to load Core Data persistent store.",
        "Store path: " + (description.url ? description.url->string() : storeUrl.string()),
        "Store type: " + description.type,
        "Configuration: " + description.configuration.value_or("default"),
        std::string("Read-only: ") + boolText(description.isReadOnly),
        std::string("Migrate automatically: ") + boolText(description.shouldMigrateStoreAutomatically),
        std::string("Infer mapping model automatically: ") +
            boolText(description.shouldInferMappingModelAutomatically),
        std::string("CloudKit mirroring enabled: ") + boolText(description.cloudContainerOptions.has_value()),
        "SQLite files:",
        fileBlock(storeUrl),
        fileBlock(storeUrl.string() + "-wal"),
        fileBlock(storeUrl.string() + "-shm"),
        "Error:",
        errorBlock(error, ""),
    };
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "\n" : "") + lines[i];
    return out;
}

void DataStore::logPersistentStoreLoadFailure(const Error& error, const fs::path& storeUrl,
                                              const PersistentStoreDescription& description) {
    pelwarn::AppLogger::error(loadFailureReport(error, storeUrl, description), PELWARN_FILE_ID,
                              kLoadFailureFunction, __LINE__);
}

} // namespace marivolt
