#pragma once

#include "Platform/store/Model.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::store {

class ManagedObjectContext;

// The identity of one object of one store: its entity and its row, or a temporary number until
// the object's first save gives it a row. Two IDs are equal when they name the same row of the
// same store (or are the same temporary ID).
class ObjectID {
public:
    ObjectID() = default;

    const EntityDescription* entity() const { return entity_; }
    bool isTemporaryID() const { return primaryKey_ == 0; }
    std::int64_t primaryKey() const { return primaryKey_; }
    const std::string& storeIdentifier() const { return store_; }
    // "x-coredata://<store>/<Entity>/p<row>" or ".../t<number>" for a temporary ID.
    std::string uriRepresentation() const;

    bool operator==(const ObjectID& other) const;
    bool operator<(const ObjectID& other) const;

private:
    friend class ManagedObjectContext;
    const EntityDescription* entity_ = nullptr;
    std::int64_t primaryKey_ = 0;
    std::uint64_t temporary_ = 0;
    std::string store_;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

// A number that moves on whenever a value of an object of any context may have changed: a value
// or relationship set, a row read into an object, a refresh, a rollback, a reset, a merge, a
// delete. Something derived from objects' values on their context's queue, stamped with the
// number read after deriving it, is still what those values give while the number is the same.
// It moves on for every context, so it can move without a change that matters to the reader;
// it never stays while one happened. Any thread.
std::uint64_t valueGeneration();
namespace detail {
void valuesMayHaveChanged();
} // namespace detail

// One object of a context: the values of one row of its entity. Subclasses are the entity
// classes (made by the entity's factory); they add typed accessors over the generic ones below
// and may override the life-cycle hooks.
//
// An object belongs to one context and is used on that context's queue only. Reading a value of
// a fault loads its row; reading a relationship loads it from the store when first asked.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    virtual ~ManagedObject() = default;
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *entity_; }
    const ObjectID& objectID() const { return id_; }
    // The owning context; null once the object was deleted and saved, or removed by a merge.
    ManagedObjectContext* managedObjectContext() const { return context_; }

    bool isInserted() const { return inserted_; }
    bool isUpdated() const { return updated_ && !inserted_ && !deleted_; }
    bool isDeleted() const { return deleted_; }
    bool isFault() const { return fault_; }
    bool hasChanges() const { return inserted_ || deleted_ || updated_; }
    // The names of the attributes and relationships changed since the last save.
    std::set<std::string> changedKeys() const;

    // Generic attribute access by name; an unknown name throws std::invalid_argument, a value of
    // the wrong type for the attribute std::invalid_argument too.
    AttributeValue value(const std::string& key);
    void setValue(const std::string& key, AttributeValue value);

    std::optional<std::string> stringValue(const std::string& key);
    std::int64_t integerValue(const std::string& key);
    double doubleValue(const std::string& key);
    bool boolValue(const std::string& key);
    std::optional<foundation::Date> dateValue(const std::string& key);
    std::optional<foundation::Data> dataValue(const std::string& key);

    // Relationships. Every change keeps the inverse in step on the other objects.
    ManagedObjectPtr object(const std::string& key); // to-one
    void setObject(const std::string& key, const ManagedObjectPtr& value);
    std::vector<ManagedObjectPtr> objects(const std::string& key); // to-many, in order when ordered
    void setObjects(const std::string& key, const std::vector<ManagedObjectPtr>& values);
    void addObject(const std::string& key, const ManagedObjectPtr& value);
    void insertObject(const std::string& key, const ManagedObjectPtr& value, std::size_t index);
    void removeObject(const std::string& key, const ManagedObjectPtr& value);

    template <class T> std::vector<std::shared_ptr<T>> objectsAs(const std::string& key) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : objects(key))
            if (auto typed = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(typed));
        return out;
    }
    template <class T> std::shared_ptr<T> objectAs(const std::string& key) {
        return std::dynamic_pointer_cast<T>(object(key));
    }

    // Life-cycle hooks. Overrides call the base first.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void prepareForDeletion() {}
    // Called before a save; throwing an Error refuses the save. The base checks nothing for
    // inserts and updates (every attribute is optional or scalar) and the deny rules on delete.
    virtual void validateForInsert() {}
    virtual void validateForUpdate() {}
    virtual void validateForDelete();

protected:
    ManagedObject() = default;

private:
    friend class ManagedObjectContext;

    struct Relation {
        bool loaded = false;
        std::vector<ManagedObjectPtr> objects;
    };

    int attributeIndexOrThrow(const std::string& key) const;
    int relationshipIndexOrThrow(const std::string& key) const;
    void fire();
    Relation& relation(int index);
    void markChanged();
    void replaceRelation(int index, std::vector<ManagedObjectPtr> values);
    void detachInverse(int index, ManagedObject& other);
    void attachInverse(int index, ManagedObject& other);

    const EntityDescription* entity_ = nullptr;
    ObjectID id_;
    ManagedObjectContext* context_ = nullptr;
    std::vector<AttributeValue> values_;
    std::vector<Relation> relations_;
    std::set<int> changedAttributes_;
    std::set<int> changedRelations_;
    bool fault_ = true;
    bool inserted_ = false;
    bool updated_ = false;
    bool deleted_ = false;
};

} // namespace platform::store
