#include "Platform/store/Context.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/store/PredicateSql.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace platform::store {

namespace {
using Storage = RelationshipDescription::Storage;
std::atomic<std::uint64_t> contextCount{0};
} // namespace

ManagedObjectContext::ManagedObjectContext(std::shared_ptr<PersistentStore> store, ConcurrencyType type)
    : store_(std::move(store)), type_(type) {
    if (type == ConcurrencyType::mainQueue)
        executor_ = static_cast<core::Executor&>(core::MainExecutor::shared()).shared();
    else
        executor_ = core::SerialExecutor::make("platform.store.context");
    connection_ = store_->connect();
    identifier_ = "x-coredata-context://" + store_->identifier() + "/" + std::to_string(++contextCount);
}

ManagedObjectContext::~ManagedObjectContext() {
    reset();
}

void ManagedObjectContext::perform(std::function<void()> work) {
    // Work posted here handles its own errors, as blocks given to a context do; one that escapes
    // is logged and goes no further, so that it cannot take the queue's thread down.
    executor_->post([self = shared_from_this(), work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& error) {
            foundation::SystemLog("platform.store", "context")
                .log(foundation::LogType::error,
                     std::string("Work given to perform() failed: ") + error.what());
        } catch (...) {
            foundation::SystemLog("platform.store", "context")
                .log(foundation::LogType::error, "Work given to perform() failed.");
        }
    });
}

void ManagedObjectContext::performAndWait(const std::function<void()>& work) {
    if (executor_->isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    executor_->post([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    future.get();
}

const EntityDescription& ManagedObjectContext::entityOrThrow(const std::string& name) const {
    const auto* entity = model().entity(name);
    if (!entity)
        throw std::invalid_argument("no entity named \"" + name + "\" in the model " + model().name());
    return *entity;
}

ManagedObjectPtr ManagedObjectContext::makeObject(const EntityDescription& entity) {
    ManagedObjectPtr object = entity.factory ? entity.factory() : nullptr;
    if (!object)
        object = std::shared_ptr<ManagedObject>(new ManagedObject());
    object->entity_ = &entity;
    object->context_ = this;
    object->id_.entity_ = &entity;
    object->id_.store_ = store_->identifier();
    object->values_.resize(entity.attributes.size());
    object->relations_.resize(entity.relationships.size());
    return object;
}

ManagedObjectPtr ManagedObjectContext::insertNewObject(const std::string& entityName) {
    const auto& entity = entityOrThrow(entityName);
    if (entity.isAbstract)
        throw std::invalid_argument("the entity " + entityName + " is abstract");
    auto object = makeObject(entity);
    object->id_.temporary_ = nextTemporary_++;
    for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
        switch (entity.attributes[i].type) {
        case AttributeType::integer64:
            object->values_[i] = std::int64_t{0};
            break;
        case AttributeType::doubleType:
            object->values_[i] = 0.0;
            break;
        case AttributeType::boolean:
            object->values_[i] = false;
            break;
        default:
            break;
        }
    }
    for (auto& r : object->relations_)
        r.loaded = true;
    object->fault_ = false;
    object->inserted_ = true;
    inserted_.push_back(object);
    noteInserted(*object);
    object->awakeFromInsert();
    return object;
}

ManagedObjectPtr ManagedObjectContext::objectForRow(const EntityDescription& entity, std::int64_t pk) {
    RowKey key{entity.root, pk};
    if (auto it = registered_.find(key); it != registered_.end())
        return it->second;
    auto object = makeObject(entity);
    object->id_.primaryKey_ = pk;
    registered_[key] = object;
    return object;
}

ManagedObjectContext::Lease ManagedObjectContext::cached(const std::string& sql) {
    auto& slot = statements_[sql];
    if (!slot)
        slot = std::make_unique<SqlStatement>(*connection_, sql);
    return Lease(*slot);
}

void ManagedObjectContext::readRow(ManagedObject& object, SqlStatement& statement, int firstColumn) {
    const auto& columns = store_->attributeColumns(*object.entity_);
    const auto& attributes = object.entity_->attributes;
    for (std::size_t i = 0; i < attributes.size(); ++i)
        object.values_[i] = attributeValueOf(statement.column(firstColumn + columns[i]), attributes[i].type);
    detail::valuesMayHaveChanged();
}

void ManagedObjectContext::loadRow(ManagedObject& object) {
    const auto& root = *object.entity_->root;
    auto lease = cached("SELECT " + store_->layout(root).selectList + " FROM " + quoteIdentifier(root.name) +
                        " t WHERE t.Z_PK = ?");
    auto& statement = lease.get();
    statement.bind(1, object.id_.primaryKey_);
    if (!statement.step())
        throw Error::cocoa(errors::managedObjectReferentialIntegrity,
                           "The object " + object.id_.uriRepresentation() + " is no longer in the store.");
    // Changed values are kept: a fault that fires after a refresh keeps what the caller set.
    auto kept = object.values_;
    readRow(object, statement, 2);
    for (int i : object.changedAttributes_)
        object.values_[static_cast<std::size_t>(i)] = kept[static_cast<std::size_t>(i)];
}

void ManagedObjectContext::loadRelation(ManagedObject& object, int index) {
    auto& slot = object.relations_[static_cast<std::size_t>(index)];
    slot.objects.clear();
    slot.loaded = true;
    if (object.inserted_ || object.id_.isTemporaryID())
        return;
    const auto& r = object.entity_->relationships[static_cast<std::size_t>(index)];
    const auto& destinationRoot = *entityOrThrow(r.destination).root;
    const std::string destination = quoteIdentifier(destinationRoot.name);
    std::string sql;
    switch (r.storage) {
    case Storage::foreignKey:
        sql = "SELECT d.Z_PK, d.Z_ENT FROM " + destination + " d JOIN " +
              quoteIdentifier(object.entity_->root->name) + " s ON d.Z_PK = s." + quoteIdentifier(r.column) +
              " WHERE s.Z_PK = ?";
        break;
    case Storage::inverseForeignKey:
        sql = "SELECT d.Z_PK, d.Z_ENT FROM " + destination + " d WHERE d." + quoteIdentifier(r.column) +
              " = ? ORDER BY d.Z_PK";
        break;
    case Storage::linkTable:
        sql = r.ownsLink ? "SELECT d.Z_PK, d.Z_ENT FROM " + quoteIdentifier(r.table) + " l JOIN " +
                               destination + " d ON d.Z_PK = l.target WHERE l.owner = ? ORDER BY l.position"
                         : "SELECT d.Z_PK, d.Z_ENT FROM " + quoteIdentifier(r.table) + " l JOIN " +
                               destination + " d ON d.Z_PK = l.owner WHERE l.target = ? ORDER BY l.owner";
        break;
    }
    std::vector<std::pair<std::int64_t, std::string>> rows;
    {
        auto lease = cached(sql);
        auto& statement = lease.get();
        statement.bind(1, object.id_.primaryKey_);
        while (statement.step())
            rows.emplace_back(statement.columnInt(0), statement.columnText(1));
    }
    std::vector<ManagedObjectPtr> found;
    for (const auto& [pk, entityName] : rows) {
        const auto* entity = model().entity(entityName);
        if (!entity)
            continue;
        auto destinationObject = objectForRow(*entity, pk);
        if (!destinationObject->deleted_)
            found.push_back(std::move(destinationObject));
    }
    object.relations_[static_cast<std::size_t>(index)].objects = std::move(found);
}

std::vector<ManagedObjectPtr> ManagedObjectContext::pendingMatches(const FetchRequest& request,
                                                                   const EntityDescription& entity) {
    std::vector<ManagedObjectPtr> out;
    for (const auto& object : inserted_) {
        if (object->deleted_)
            continue;
        bool kind =
            request.includesSubentities ? object->entity_->isKindOf(entity) : object->entity_ == &entity;
        if (!kind)
            continue;
        if (request.predicate && !evaluateStorePredicate(*request.predicate, entity, [&](int index) {
                // The predicate's keys are the requested entity's; a sub-entity has them at the same
                // places (inherited attributes come first).
                return object->values_[static_cast<std::size_t>(index)];
            }))
            continue;
        out.push_back(object);
    }
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::fetch(const FetchRequest& request) {
    const auto& entity = entityOrThrow(request.entityName);
    const auto& root = *entity.root;
    checkSortKeys(request, entity);

    auto pending = pendingMatches(request, entity);
    bool pendingDeletes = std::any_of(registered_.begin(), registered_.end(), [&](const auto& entry) {
        return entry.first.first == &root && entry.second->deleted_;
    });
    bool inMemory = !pending.empty() || pendingDeletes;

    SqlFragment sql;
    sql.append("SELECT " + store_->layout(root).selectList + " FROM " + quoteIdentifier(root.name) +
               " t WHERE t.Z_ENT IN (");
    auto kinds = request.includesSubentities ? entity.selfAndDescendants()
                                             : std::vector<const EntityDescription*>{&entity};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i)
            sql.append(", ");
        sql.bind(kinds[i]->name);
    }
    sql.append(")");
    if (request.predicate) {
        sql.append(" AND ");
        sql.append(compileStorePredicate(*request.predicate, entity));
    }
    sql.append(" ORDER BY ");
    for (const auto& sort : request.sortDescriptors) {
        std::string column =
            entity.indexOfAttribute(sort.key) < 0 ? "t.Z_PK" : "t." + quoteIdentifier(sort.key);
        sql.append(column + (sort.ascending ? " ASC, " : " DESC, "));
    }
    sql.append("t.Z_PK");
    if (!inMemory && request.fetchLimit > 0) {
        sql.append(" LIMIT ");
        sql.bind(static_cast<std::int64_t>(request.fetchLimit));
    }
    if (!inMemory && request.fetchOffset > 0) {
        sql.append(request.fetchLimit > 0 ? " OFFSET " : " LIMIT -1 OFFSET ");
        sql.bind(static_cast<std::int64_t>(request.fetchOffset));
    }

    std::vector<ManagedObjectPtr> results;
    std::vector<ManagedObject*> awoken;
    {
        auto lease = cached(sql.sql);
        auto& statement = lease.get();
        statement.bindAll(sql.bindings);
        while (statement.step()) {
            std::int64_t pk = statement.columnInt(0);
            const auto* rowEntity = model().entity(statement.columnText(1));
            if (!rowEntity)
                continue;
            auto object = objectForRow(*rowEntity, pk);
            if (object->deleted_)
                continue;
            if (object->fault_) {
                readRow(*object, statement, 2);
                object->fault_ = false;
                awoken.push_back(object.get());
            }
            results.push_back(std::move(object));
        }
    }
    for (auto* object : awoken)
        object->awakeFromFetch();
    if (!inMemory)
        return results;

    results.insert(results.end(), pending.begin(), pending.end());
    if (!request.sortDescriptors.empty()) {
        // Saved rows come in their order and inserted objects after them in theirs, so a stable
        // sort by the descriptors leaves ties in "objectID" order, as the SQL does.
        std::vector<int> indexes;
        for (const auto& sort : request.sortDescriptors)
            indexes.push_back(entity.indexOfAttribute(sort.key));
        std::stable_sort(results.begin(), results.end(),
                         [&](const ManagedObjectPtr& a, const ManagedObjectPtr& b) {
                             return compareForSort(request, indexes, *a, *b) < 0;
                         });
    }
    if (request.fetchOffset > 0)
        results.erase(results.begin(), results.begin() + static_cast<std::ptrdiff_t>(
                                                             std::min(request.fetchOffset, results.size())));
    if (request.fetchLimit > 0 && results.size() > request.fetchLimit)
        results.resize(request.fetchLimit);
    return results;
}

std::size_t ManagedObjectContext::count(const FetchRequest& request) {
    const auto& entity = entityOrThrow(request.entityName);
    const auto& root = *entity.root;
    bool pendingChanges = !pendingMatches(request, entity).empty() ||
                          std::any_of(registered_.begin(), registered_.end(), [&](const auto& entry) {
                              return entry.first.first == &root && entry.second->deleted_;
                          });
    if (pendingChanges)
        return fetch(request).size();
    SqlFragment sql;
    sql.append("SELECT count(*) FROM " + quoteIdentifier(root.name) + " t WHERE t.Z_ENT IN (");
    auto kinds = request.includesSubentities ? entity.selfAndDescendants()
                                             : std::vector<const EntityDescription*>{&entity};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (i)
            sql.append(", ");
        sql.bind(kinds[i]->name);
    }
    sql.append(")");
    if (request.predicate) {
        sql.append(" AND ");
        sql.append(compileStorePredicate(*request.predicate, entity));
    }
    auto lease = cached(sql.sql);
    auto& statement = lease.get();
    statement.bindAll(sql.bindings);
    std::size_t total = statement.step() ? static_cast<std::size_t>(statement.columnInt(0)) : 0;
    if (request.fetchOffset > 0)
        total = total > request.fetchOffset ? total - request.fetchOffset : 0;
    if (request.fetchLimit > 0)
        total = std::min(total, request.fetchLimit);
    return total;
}

ManagedObjectPtr ManagedObjectContext::registeredObject(const ObjectID& id) const {
    if (id.storeIdentifier() != store_->identifier() || !id.entity())
        return nullptr;
    if (id.isTemporaryID()) {
        for (const auto& object : inserted_)
            if (object->id_ == id)
                return object;
        return nullptr;
    }
    auto it = registered_.find({id.entity()->root, id.primaryKey()});
    return it == registered_.end() ? nullptr : it->second;
}

ManagedObjectPtr ManagedObjectContext::existingObject(const ObjectID& id) {
    if (auto object = registeredObject(id)) {
        if (object->fault_)
            object->fire();
        return object;
    }
    if (id.storeIdentifier() != store_->identifier() || !id.entity() || id.isTemporaryID())
        throw Error::cocoa(errors::managedObjectReferentialIntegrity,
                           "No object with the ID " + id.uriRepresentation() + " in this store.");
    const auto& root = *id.entity()->root;
    std::string entityName;
    {
        auto lease = cached("SELECT Z_ENT FROM " + quoteIdentifier(root.name) + " WHERE Z_PK = ?");
        auto& statement = lease.get();
        statement.bind(1, id.primaryKey());
        if (!statement.step())
            throw Error::cocoa(errors::managedObjectReferentialIntegrity,
                               "No object with the ID " + id.uriRepresentation() + " in this store.");
        entityName = statement.columnText(0);
    }
    const auto* entity = model().entity(entityName);
    if (!entity)
        throw Error::cocoa(errors::managedObjectReferentialIntegrity, "Unknown entity " + entityName);
    auto object = objectForRow(*entity, id.primaryKey());
    object->fire();
    return object;
}

void ManagedObjectContext::deleteObject(const ManagedObjectPtr& object) {
    if (!object || object->context_ != this)
        throw std::invalid_argument("the object does not belong to this context");
    std::set<ManagedObject*> visiting;
    deleteRecursively(object, visiting);
}

void ManagedObjectContext::deleteRecursively(const ManagedObjectPtr& object,
                                             std::set<ManagedObject*>& visiting) {
    if (object->deleted_ || !visiting.insert(object.get()).second)
        return;
    object->prepareForDeletion();
    object->deleted_ = true;
    detail::valuesMayHaveChanged();
    noteDeleted(*object);
    const auto& relationships = object->entity_->relationships;
    for (std::size_t i = 0; i < relationships.size(); ++i) {
        const auto& r = relationships[i];
        if (r.deleteRule == DeleteRule::noAction || r.deleteRule == DeleteRule::deny)
            continue;
        auto held = object->relation(static_cast<int>(i)).objects;
        for (auto& destination : held) {
            if (destination->deleted_)
                continue;
            destination->detachInverse(destination->entity_->indexOfRelationship(r.inverse), *object);
            if (r.deleteRule == DeleteRule::cascade)
                deleteRecursively(destination, visiting);
        }
    }
}

bool ManagedObjectContext::hasChanges() const {
    for (const auto& object : inserted_)
        if (!object->deleted_)
            return true;
    for (const auto& [key, object] : registered_)
        if (object->hasChanges())
            return true;
    return false;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::insertedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& object : inserted_)
        if (!object->deleted_)
            out.push_back(object);
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::updatedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& [key, object] : registered_)
        if (object->isUpdated())
            out.push_back(object);
    return out;
}

std::vector<ManagedObjectPtr> ManagedObjectContext::deletedObjects() const {
    std::vector<ManagedObjectPtr> out;
    for (const auto& [key, object] : registered_)
        if (object->deleted_)
            out.push_back(object);
    return out;
}

void ManagedObjectContext::save() {
    if (!hasChanges()) {
        processPendingChanges();
        return;
    }
    if (store_->description().isReadOnly)
        throw Error::cocoa(errors::persistentStoreSave, "The store is read-only.");
    auto inserted = insertedObjects();
    auto updated = updatedObjects();
    auto deleted = deletedObjects();

    // Validation first: every failure is collected, one error or one holding them all.
    std::vector<ErrorPtr> failures;
    auto check = [&](const std::function<void()>& validate) {
        try {
            validate();
        } catch (const Error& error) {
            failures.push_back(std::make_shared<Error>(error));
        }
    };
    for (auto& o : inserted)
        check([&] { o->validateForInsert(); });
    for (auto& o : updated)
        check([&] { o->validateForUpdate(); });
    for (auto& o : deleted)
        check([&] { o->validateForDelete(); });
    if (failures.size() == 1)
        throw *failures.front();
    if (failures.size() > 1)
        throw Error::cocoa(errors::validationMultipleErrors, "Multiple validation errors occurred.",
                           {{errors::kDetailedErrorsKey, failures}});
    // Reported after the validation hooks, so that what they set travels with the change it
    // completes (an insert stays one insert).
    processPendingChanges();

    SaveChanges changes;
    connection_->execute("BEGIN IMMEDIATE");
    try {
        writeChanges(changes);
        connection_->execute("COMMIT");
    } catch (const Error& error) {
        try {
            connection_->execute("ROLLBACK");
        } catch (const Error&) {
        }
        for (auto& o : inserted)
            o->id_.primaryKey_ = 0;
        throw Error::cocoa(errors::persistentStoreSave, "The changes could not be saved.",
                           {{errors::kUnderlyingErrorKey, std::make_shared<Error>(error)},
                            {errors::kLocalizedFailureReasonKey, error.localizedDescription()}});
    }

    for (auto& o : inserted) {
        o->inserted_ = false;
        registered_[{o->entity_->root, o->id_.primaryKey_}] = o;
    }
    for (auto& o : inserted_)
        if (o->deleted_)
            forget(*o);
    inserted_.clear();
    for (auto& o : deleted)
        forget(*o);
    for (auto& o : inserted) {
        o->changedAttributes_.clear();
        o->changedRelations_.clear();
        o->updated_ = false;
    }
    for (auto& o : updated) {
        o->changedAttributes_.clear();
        o->changedRelations_.clear();
        o->updated_ = false;
    }
    store_->didSave(this, changes);
}

void ManagedObjectContext::writeChanges(SaveChanges& changes) {
    auto inserted = insertedObjects();
    auto updated = updatedObjects();
    auto deleted = deletedObjects();

    for (auto& o : inserted) {
        const auto& root = *o->entity_->root;
        SqlFragment sql;
        sql.append("INSERT INTO " + quoteIdentifier(root.name) + " (Z_ENT");
        for (const auto& a : o->entity_->attributes)
            sql.append(", " + quoteIdentifier(a.name));
        sql.append(") VALUES (");
        sql.bind(o->entity_->name);
        for (const auto& v : o->values_) {
            sql.append(", ");
            sql.bind(sqlValueOf(v));
        }
        sql.append(")");
        connection_->execute(sql);
        o->id_.primaryKey_ = connection_->lastInsertRowID();
        changes.inserted.insert({&root, o->id_.primaryKey_});
        changes.insertedEntities[{&root, o->id_.primaryKey_}] = o->entity_;
    }

    auto writeRelations = [&](ManagedObject& o, bool attributesToo) {
        const auto& root = *o.entity_->root;
        SqlFragment update;
        update.append("UPDATE " + quoteIdentifier(root.name) + " SET ");
        bool any = false;
        if (attributesToo)
            for (int i : o.changedAttributes_) {
                update.append(std::string(any ? ", " : "") +
                              quoteIdentifier(o.entity_->attributes[static_cast<std::size_t>(i)].name) +
                              " = ");
                update.bind(sqlValueOf(o.values_[static_cast<std::size_t>(i)]));
                any = true;
            }
        for (int i : o.changedRelations_) {
            const auto& r = o.entity_->relationships[static_cast<std::size_t>(i)];
            const auto& held = o.relations_[static_cast<std::size_t>(i)].objects;
            if (r.storage == Storage::foreignKey) {
                update.append(std::string(any ? ", " : "") + quoteIdentifier(r.column) + " = ");
                if (held.empty())
                    update.bind(std::monostate{});
                else
                    update.bind(held.front()->id_.primaryKey_);
                any = true;
            } else if (r.storage == Storage::linkTable && r.ownsLink) {
                SqlFragment clear;
                clear.append("DELETE FROM " + quoteIdentifier(r.table) + " WHERE owner = ");
                clear.bind(o.id_.primaryKey_);
                connection_->execute(clear);
                std::int64_t position = 0;
                for (const auto& target : held) {
                    if (target->deleted_)
                        continue;
                    SqlFragment link;
                    link.append("INSERT INTO " + quoteIdentifier(r.table) +
                                " (owner, target, position) VALUES (");
                    link.bind(o.id_.primaryKey_);
                    link.append(", ");
                    link.bind(target->id_.primaryKey_);
                    link.append(", ");
                    link.bind(position++);
                    link.append(")");
                    connection_->execute(link);
                }
            }
        }
        if (any) {
            update.append(" WHERE Z_PK = ");
            update.bind(o.id_.primaryKey_);
            connection_->execute(update);
        }
    };
    for (auto& o : inserted)
        writeRelations(*o, false);
    for (auto& o : updated) {
        writeRelations(*o, true);
        changes.updated.insert({o->entity_->root, o->id_.primaryKey_});
    }
    for (auto& o : deleted) {
        const auto& root = *o->entity_->root;
        SqlFragment remove;
        remove.append("DELETE FROM " + quoteIdentifier(root.name) + " WHERE Z_PK = ");
        remove.bind(o->id_.primaryKey_);
        connection_->execute(remove);
        for (const auto& r : o->entity_->relationships) {
            if (r.storage != Storage::linkTable)
                continue;
            SqlFragment unlink;
            unlink.append("DELETE FROM " + quoteIdentifier(r.table) +
                          (r.ownsLink ? " WHERE owner = " : " WHERE target = "));
            unlink.bind(o->id_.primaryKey_);
            connection_->execute(unlink);
        }
        changes.deleted.insert({&root, o->id_.primaryKey_});
    }
}

void ManagedObjectContext::forget(ManagedObject& object) {
    if (object.id_.primaryKey_)
        registered_.erase({object.entity_->root, object.id_.primaryKey_});
    object.context_ = nullptr;
    for (auto& r : object.relations_) {
        r.objects.clear();
        r.loaded = true;
    }
}

void ManagedObjectContext::rollback() {
    // What was reported goes back: inserted objects leave, the changed and deleted ones read their
    // saved values again. What was not reported yet is forgotten with the changes.
    ObjectsDidChange reverted;
    for (auto& o : inserted_)
        if (!unprocessed_.inserted.count(o))
            reverted.deleted.insert(o);
    for (auto& [key, o] : registered_)
        if (o->hasChanges())
            reverted.refreshed.insert(o);
    unprocessed_ = std::move(reverted);
    detail::valuesMayHaveChanged();
    for (auto& o : inserted_) {
        o->inserted_ = false;
        o->context_ = nullptr;
        for (auto& r : o->relations_)
            r.objects.clear();
    }
    inserted_.clear();
    for (auto& [key, o] : registered_) {
        o->fault_ = true;
        o->updated_ = false;
        o->deleted_ = false;
        o->changedAttributes_.clear();
        o->changedRelations_.clear();
        for (auto& r : o->relations_) {
            r.objects.clear();
            r.loaded = false;
        }
    }
    processPendingChanges();
}

void ManagedObjectContext::reset() {
    detail::valuesMayHaveChanged();
    unprocessed_ = ObjectsDidChange{};
    for (auto& o : inserted_) {
        o->context_ = nullptr;
        for (auto& r : o->relations_)
            r.objects.clear();
    }
    inserted_.clear();
    for (auto& [key, o] : registered_) {
        o->context_ = nullptr;
        for (auto& r : o->relations_) {
            r.objects.clear();
            r.loaded = true;
        }
    }
    registered_.clear();
}

void ManagedObjectContext::refresh(const ManagedObjectPtr& object, bool mergeChanges) {
    if (!object || object->context_ != this || object->inserted_)
        return;
    noteRefreshed(*object);
    detail::valuesMayHaveChanged();
    if (!mergeChanges) {
        object->changedAttributes_.clear();
        object->changedRelations_.clear();
        object->updated_ = false;
        object->deleted_ = false;
    }
    for (std::size_t i = 0; i < object->relations_.size(); ++i)
        if (!object->changedRelations_.count(static_cast<int>(i))) {
            object->relations_[i].objects.clear();
            object->relations_[i].loaded = false;
        }
    if (!object->fault_) {
        loadRow(*object);
        object->awakeFromFetch();
    }
}

void ManagedObjectContext::storeDidSave(const SaveChanges& changes) {
    if (!automaticallyMergesChangesFromParent)
        return;
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    executor_->post([weak, changes] {
        if (auto self = weak.lock())
            self->mergeChanges(changes);
    });
}

void ManagedObjectContext::mergeChanges(const SaveChanges& changes) {
    std::vector<ManagedObjectPtr> gone;
    auto remove = [&](const RowKey& key) {
        auto it = registered_.find(key);
        if (it == registered_.end())
            return;
        auto object = it->second;
        object->deleted_ = true;
        detail::valuesMayHaveChanged();
        noteDeleted(*object);
        forget(*object);
        gone.push_back(object);
    };
    for (const auto& key : changes.deleted)
        remove(key);
    if (!gone.empty())
        for (auto& [key, o] : registered_)
            for (auto& r : o->relations_)
                std::erase_if(r.objects, [&](const ManagedObjectPtr& held) {
                    return std::find(gone.begin(), gone.end(), held) != gone.end();
                });
    for (auto& o : inserted_)
        for (auto& r : o->relations_)
            std::erase_if(r.objects, [&](const ManagedObjectPtr& held) {
                return std::find(gone.begin(), gone.end(), held) != gone.end();
            });
    for (const auto& key : changes.updated) {
        auto it = registered_.find(key);
        if (it == registered_.end())
            continue;
        auto object = it->second;
        try {
            refresh(object, true);
        } catch (const Error&) {
            remove(key);
        }
    }
    // Rows inserted elsewhere join as faults, so that this context's observers learn of them.
    for (const auto& [key, entity] : changes.insertedEntities)
        if (!registered_.count(key))
            noteInserted(*objectForRow(*entity, key.second));
    processPendingChanges();
    if (didMergeChanges)
        didMergeChanges(changes);
}

} // namespace platform::store
