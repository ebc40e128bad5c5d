#pragma once

#include "Platform/store/Error.hpp"
#include "Platform/store/Model.hpp"
#include "Platform/store/SqlConnection.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::store {

class ManagedObjectContext;

// The options of the cloud mirroring of a store. This system never mirrors a store to the cloud:
// the value exists so that descriptions carry it, and it is always absent.
struct CloudContainerOptions {
    std::string containerIdentifier;
};

// How to open one store: where, of which type, and with which options.
struct PersistentStoreDescription {
    static constexpr const char* sqliteType = "SQLite";
    static constexpr const char* inMemoryType = "InMemory";

    // The store file. "/dev/null" gives an in-memory database of its own (nothing persists).
    std::optional<std::filesystem::path> url;
    std::string type = sqliteType;
    bool isReadOnly = false;
    bool shouldMigrateStoreAutomatically = true;
    bool shouldInferMappingModelAutomatically = true;
    std::optional<std::string> configuration;
    std::optional<CloudContainerOptions> cloudContainerOptions;

    PersistentStoreDescription() = default;
    explicit PersistentStoreDescription(std::filesystem::path file) : url(std::move(file)) {}
};

// The saved changes of one save, by object row: what other contexts merge.
struct SaveChanges {
    std::set<std::pair<const EntityDescription*, std::int64_t>> inserted; // root entity, row
    std::set<std::pair<const EntityDescription*, std::int64_t>> updated;
    std::set<std::pair<const EntityDescription*, std::int64_t>> deleted;
    // The entity of each inserted row (a sub-entity of its root, or the root).
    std::map<std::pair<const EntityDescription*, std::int64_t>, const EntityDescription*> insertedEntities;
};

// One loaded store: its model, description and the SQLite database every context of the
// container opens a connection to. Made by PersistentStore::open, which creates or migrates the
// schema first.
class PersistentStore {
public:
    // Opens (creating, or migrating in one transaction) the store; throws Error.
    static std::shared_ptr<PersistentStore> open(std::shared_ptr<const ManagedObjectModel> model,
                                                 const PersistentStoreDescription& description);

    const ManagedObjectModel& model() const { return *model_; }
    const PersistentStoreDescription& description() const { return description_; }
    const std::string& identifier() const { return identifier_; }
    bool isInMemory() const { return inMemory_; }

    // A new connection to the store's database (WAL for files).
    std::unique_ptr<SqlConnection> connect() const;

    // Contexts that hear about saves.
    void addContext(const std::shared_ptr<ManagedObjectContext>& context);
    // Tells every other context of the store about a save.
    void didSave(const ManagedObjectContext* source, const SaveChanges& changes);

    // The columns of a root entity's table after Z_PK and Z_ENT: its attributes and those of its
    // sub-entities, then its foreign keys; `selectList` reads Z_PK, Z_ENT and them from "t".
    struct TableLayout {
        std::vector<std::string> columns;
        std::map<std::string, int> index;
        std::string selectList;
    };
    const TableLayout& layout(const EntityDescription& root) const { return layouts_.at(&root); }
    // For each attribute of the entity, its column's place in the root's layout.
    const std::vector<int>& attributeColumns(const EntityDescription& entity) const {
        return attributeColumns_.at(&entity);
    }

    static std::string columnType(AttributeType type);

private:
    PersistentStore() = default;
    void prepare();

    std::shared_ptr<const ManagedObjectModel> model_;
    PersistentStoreDescription description_;
    std::string identifier_;
    std::string connectionPath_;
    bool inMemory_ = false;
    std::unique_ptr<SqlConnection> anchor_; // keeps an in-memory database alive
    std::map<const EntityDescription*, TableLayout> layouts_;
    std::map<const EntityDescription*, std::vector<int>> attributeColumns_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<ManagedObjectContext>> contexts_;
};

} // namespace platform::store
