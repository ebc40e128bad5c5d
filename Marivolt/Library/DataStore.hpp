#pragma once

#include "PelwarnFoundation/Shared/SimpleError.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/store/Container.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The start-up failure of the data store: "Unable to initialize DataStore: <reason>" or
// "Error loading catalog container: <error>, <user info>". The application ends on it, telling
// the user the folder it could not use (`folder()`, empty when unknown) and why (`reason()`).
class DataStoreError : public pelwarn::SimpleError {
public:
    explicit DataStoreError(std::string message, std::filesystem::path folder = {}, std::string reason = {})
        : pelwarn::SimpleError(std::move(message)), folder_(std::move(folder)), reason_(std::move(reason)) {}
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& reason() const { return reason_; }

private:
    std::filesystem::path folder_;
    std::string reason_;
};

// The application's local store: one container named "Marivolt" with one SQLite store, its
// main-queue context (merging the saves of background contexts) and the folder that holds it.
//
// A store file that SQLite does not take for a database, or finds malformed, is moved aside as
// "<name>.sqlite.corrupt-<date>" (its "-wal" and "-shm" files beside it, never deleted) after the
// load-failure report, and a new empty store is opened; movedAsideStoreURL() says where the old
// file went, for the application to tell the user. Every other load failure is final.
class DataStore {
public:
    class StorageOption {
    public:
        enum class Kind { custom, user, transient };
        static StorageOption custom(std::filesystem::path directory) {
            return StorageOption(Kind::custom, std::move(directory));
        }
        static StorageOption user() { return StorageOption(Kind::user, {}); }
        static StorageOption transient() { return StorageOption(Kind::transient, {}); }
        Kind kind() const { return kind_; }
        const std::filesystem::path& directory() const { return directory_; }

    private:
        StorageOption(Kind kind, std::filesystem::path directory)
            : kind_(kind), directory_(std::move(directory)) {}
        Kind kind_;
        std::filesystem::path directory_;
    };

    // Opens the store synchronously; throws DataStoreError.
    DataStore(StorageOption storage, const std::string& name);

    const std::shared_ptr<platform::store::PersistentContainer>& container() const { return container_; }
    const std::shared_ptr<platform::store::ManagedObjectContext>& context() const { return context_; }
    const platform::foundation::URL& rootUrl() const { return rootUrl_; }
    const std::filesystem::path& storeURL() const { return storeUrl_; }
    // Where a damaged store file was moved at this start, if one was.
    const std::optional<std::filesystem::path>& movedAsideStoreURL() const { return movedAside_; }

    // Logs the load-failure report at error level.
    static void logPersistentStoreLoadFailure(const platform::store::Error& error,
                                              const std::filesystem::path& storeUrl,
                                              const platform::store::PersistentStoreDescription& description);
    // The report itself.
    static std::string loadFailureReport(const platform::store::Error& error,
                                         const std::filesystem::path& storeUrl,
                                         const platform::store::PersistentStoreDescription& description);
    // The error block of the report, each line starting with `prefix`.
    static std::string errorBlock(const platform::store::Error& error, const std::string& prefix);
    // True for a load error that means the file is not a readable store.
    static bool isCorruptStoreError(const platform::store::Error& error);

private:
    std::shared_ptr<platform::store::PersistentContainer> container_;
    std::shared_ptr<platform::store::ManagedObjectContext> context_;
    platform::foundation::URL rootUrl_ = platform::foundation::URL::fileURL("/dev/null");
    std::filesystem::path storeUrl_;
    std::optional<std::filesystem::path> movedAside_;
};

} // namespace marivolt
