#pragma once

#include "Platform/foundation/Data.hpp"
#include "Platform/foundation/Date.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::store {

class ManagedObject;
class SqlConnection;

// The six attribute types of the store.
enum class AttributeType { string, integer64, doubleType, boolean, date, binaryData };

// A stored attribute value. String, Date and Binary data attributes may be absent (monostate);
// Integer 64, Double and Boolean attributes read 0 (false) when never set.
using AttributeValue =
    std::variant<std::monostate, std::string, std::int64_t, double, bool, foundation::Date, foundation::Data>;

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::string;

    bool isScalar() const {
        return type == AttributeType::integer64 || type == AttributeType::doubleType ||
               type == AttributeType::boolean;
    }
};

// What deleting the source object does to the objects of a relationship.
enum class DeleteRule {
    nullify, // the destinations forget the source (the inverse loses it)
    cascade, // the destinations are deleted too
    deny,    // the delete is refused at save while the relationship holds objects
    noAction // nothing happens to the destinations
};

struct RelationshipDescription {
    std::string name;
    std::string destination; // entity name
    std::string inverse;     // relationship name on the destination
    bool toMany = false;
    bool ordered = false; // to-many only
    DeleteRule deleteRule = DeleteRule::nullify;

    // How the pair of relationships is kept, worked out when the model is finalized:
    //   foreignKey         this side's root table has the column `column` (the destination's key)
    //   inverseForeignKey  the destination's root table holds the key of this side in `column`
    //   linkTable          rows (owner, target, position) in `table`; `ownsLink` when this side is
    //                      the owner (an ordered to-many always owns its table; its to-one
    //                      inverse is a foreign key as well, written in step)
    enum class Storage { foreignKey, inverseForeignKey, linkTable };
    Storage storage = Storage::foreignKey;
    std::string table = {};
    std::string column = {};
    bool ownsLink = false;

    static RelationshipDescription oneTo(std::string name, std::string destination, std::string inverse,
                                         DeleteRule rule = DeleteRule::nullify) {
        RelationshipDescription r;
        r.name = std::move(name);
        r.destination = std::move(destination);
        r.inverse = std::move(inverse);
        r.deleteRule = rule;
        return r;
    }
    static RelationshipDescription manyTo(std::string name, std::string destination, std::string inverse,
                                          bool ordered, DeleteRule rule = DeleteRule::nullify) {
        auto r = oneTo(std::move(name), std::move(destination), std::move(inverse), rule);
        r.toMany = true;
        r.ordered = ordered;
        return r;
    }
};

class EntityDescription;
using ObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;

// One entity: its name, an optional parent entity (sub-entities share the parent's table and
// inherit its properties), abstractness, its own attributes and relationships, and the factory of
// its class (ManagedObject when none is given).
class EntityDescription {
public:
    std::string name;
    std::string parentName;
    bool isAbstract = false;
    std::vector<AttributeDescription> ownAttributes;
    std::vector<RelationshipDescription> ownRelationships;
    ObjectFactory factory;

    // Filled when the model is finalized:
    const EntityDescription* parent = nullptr;
    const EntityDescription* root = nullptr;
    std::vector<const EntityDescription*> subentities;  // direct
    std::vector<AttributeDescription> attributes;       // inherited first
    std::vector<RelationshipDescription> relationships; // inherited first
    std::map<std::string, int> attributeIndex;
    std::map<std::string, int> relationshipIndex;

    int indexOfAttribute(const std::string& attribute) const; // -1 when absent
    int indexOfRelationship(const std::string& relationship) const;
    const RelationshipDescription* relationship(const std::string& relationshipName) const;
    // This entity and every entity below it.
    std::vector<const EntityDescription*> selfAndDescendants() const;
    bool isKindOf(const EntityDescription& other) const;
};

// One written migration step, from `fromVersion` to `fromVersion` + 1. It runs inside the
// migration's transaction, after the additive changes of the new model were made (new tables and
// columns exist), and may run any SQL on the connection.
struct MigrationStep {
    std::int64_t fromVersion = 0;
    std::function<void(SqlConnection&)> run;
};

// A managed-object model declared in code: a name, a version (kept in the store file as SQLite's
// user_version) and its entities. Finalize it (or let the container do so) before use; a model
// with an unknown parent, destination or inverse, or with an inverse that does not point back,
// is refused with std::invalid_argument.
class ManagedObjectModel {
public:
    ManagedObjectModel(std::string name, std::int64_t version);

    const std::string& name() const { return name_; }
    std::int64_t version() const { return version_; }

    EntityDescription& addEntity(std::string entityName, std::string parent = {});
    void addMigrationStep(MigrationStep step);
    const std::vector<MigrationStep>& migrationSteps() const { return steps_; }

    void finalize();
    bool isFinalized() const { return finalized_; }

    const EntityDescription* entity(const std::string& entityName) const;
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return entities_; }

    // Models by name: the stand-in of the compiled models among the application's resources.
    static void registerModel(const std::string& modelName,
                              std::function<std::shared_ptr<ManagedObjectModel>()> make);
    static void unregisterModel(const std::string& modelName);
    // The registered model, made (and finalized) on first use; null when none is registered.
    static std::shared_ptr<const ManagedObjectModel> named(const std::string& modelName);

private:
    std::string name_;
    std::int64_t version_;
    std::vector<std::unique_ptr<EntityDescription>> entities_;
    std::vector<MigrationStep> steps_;
    bool finalized_ = false;
};

} // namespace platform::store
