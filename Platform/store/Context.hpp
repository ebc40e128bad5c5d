#pragma once

#include "Platform/core/Executor.hpp"
#include "Platform/store/FetchRequest.hpp"
#include "Platform/store/ManagedObject.hpp"
#include "Platform/store/ObjectsDidChange.hpp"
#include "Platform/store/SqlConnection.hpp"
#include "Platform/store/Store.hpp"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace platform::store {

// A scratch pad of objects over one store: one object per row, changes kept in memory until
// save() writes them in one transaction, or rollback() forgets them. Each context has its own
// SQLite connection and queue: the view context the main executor, a background context a serial
// executor of its own. Use a context only on its queue: from perform()/performAndWait(), or, for
// the view context, directly on the main thread.
class ManagedObjectContext : public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { mainQueue, privateQueue };

    ManagedObjectContext(std::shared_ptr<PersistentStore> store, ConcurrencyType type);
    ~ManagedObjectContext();
    ManagedObjectContext(const ManagedObjectContext&) = delete;
    ManagedObjectContext& operator=(const ManagedObjectContext&) = delete;

    ConcurrencyType concurrencyType() const { return type_; }
    // Unique in the process: the object of the context's objects-did-change notifications.
    const std::string& identifier() const { return identifier_; }
    core::Executor& executor() const { return *executor_; }
    const PersistentStore& store() const { return *store_; }
    const ManagedObjectModel& model() const { return store_->model(); }

    // Runs `work` on the context's queue later.
    void perform(std::function<void()> work);
    // Runs `work` on the context's queue and waits for it (at once when already on it); an
    // exception it throws is rethrown here.
    void performAndWait(const std::function<void()>& work);

    // Saves made by other contexts of the store are merged into this one on its queue: objects it
    // holds are refreshed (keeping its own unsaved changes), deleted ones are deleted. Read by the
    // saving context's thread, hence atomic.
    std::atomic<bool> automaticallyMergesChangesFromParent = false;
    // Called on the queue after a merge, with the changes merged.
    std::function<void(const SaveChanges&)> didMergeChanges;

    // A new object of the entity, inserted (awakeFromInsert has run). Unknown entity or an
    // abstract one: std::invalid_argument.
    ManagedObjectPtr insertNewObject(const std::string& entityName);
    template <class T> std::shared_ptr<T> insert(const std::string& entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObject(entityName));
    }
    // Marks the object deleted and applies the delete rules now (the deny rule is checked at save).
    void deleteObject(const ManagedObjectPtr& object);

    // Objects matching the request: saved rows (less the objects deleted here) and the matching
    // objects inserted here, sorted. A bad key in the predicate or sort throws Error. The sort key
    // "objectID" orders by row, objects not saved yet after every saved one in the order they were
    // inserted (the order their rows will have); every sort ends with that order.
    std::vector<ManagedObjectPtr> fetch(const FetchRequest& request);
    template <class T> std::vector<std::shared_ptr<T>> fetch(const TypedFetchRequest<T>& request) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : fetch(static_cast<const FetchRequest&>(request)))
            if (auto typed = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(typed));
        return out;
    }
    std::size_t count(const FetchRequest& request);

    // The registered object of the ID, or the row loaded; a row that does not exist throws Error.
    ManagedObjectPtr existingObject(const ObjectID& id);
    // The registered object of the ID, or null.
    ManagedObjectPtr registeredObject(const ObjectID& id) const;

    bool hasChanges() const;
    std::vector<ManagedObjectPtr> insertedObjects() const;
    std::vector<ManagedObjectPtr> updatedObjects() const;
    std::vector<ManagedObjectPtr> deletedObjects() const;

    // Validates, then writes every change in one transaction; on failure nothing is written, the
    // changes stay in the context and an Error is thrown.
    void save();
    // Forgets every unsaved change: inserted objects go, deleted ones come back, changed ones
    // read their saved values again.
    void rollback();
    // Forgets every object.
    void reset();
    // Re-reads the object's row; with `mergeChanges` its unsaved changes are kept.
    void refresh(const ManagedObjectPtr& object, bool mergeChanges);

    // Called by the store after another context's save.
    void storeDidSave(const SaveChanges& changes);

    // Reports the changes made since the last processing: inserted, deleted and changed objects,
    // objects refreshed (by refresh(), a merge or a rollback). Posts the objects-did-change
    // notification on the default centre, synchronously on the context's queue, when there is
    // anything to report. Runs by itself after the work item that made the first change ends (a
    // later turn of the context's queue), in save() (after its validation hooks), at the end of a merge and
    // in rollback(); reset() forgets what was not reported.
    void processPendingChanges();

    // Whether the object is one the request's fetch would give (its entity, its predicate decided
    // in memory, without limit and offset); loads a fault. Context's queue.
    bool matches(const FetchRequest& request, ManagedObject& object);
    // Whether `a` comes before `b` in the request's order (the sort descriptors, then "objectID");
    // loads faults. A bad sort key throws Error.
    bool sortsBefore(const FetchRequest& request, ManagedObject& a, ManagedObject& b);

private:
    friend class ManagedObject;
    using RowKey = std::pair<const EntityDescription*, std::int64_t>;

    ManagedObjectPtr makeObject(const EntityDescription& entity);
    ManagedObjectPtr objectForRow(const EntityDescription& entity, std::int64_t pk);
    void loadRow(ManagedObject& object);
    void readRow(ManagedObject& object, SqlStatement& statement, int firstColumn);
    void loadRelation(ManagedObject& object, int index);
    const EntityDescription& entityOrThrow(const std::string& name) const;
    std::string selectColumns(const EntityDescription& root) const;
    std::vector<ManagedObjectPtr> pendingMatches(const FetchRequest& request,
                                                 const EntityDescription& entity);
    void deleteRecursively(const ManagedObjectPtr& object, std::set<ManagedObject*>& visiting);
    void writeChanges(SaveChanges& changes);
    void mergeChanges(const SaveChanges& changes);
    void forget(ManagedObject& object);
    // Change bookkeeping for processPendingChanges (ContextChanges.cpp).
    void noteInserted(ManagedObject& object);
    void noteUpdated(ManagedObject& object);
    void noteDeleted(ManagedObject& object);
    void noteRefreshed(ManagedObject& object);
    void scheduleProcessing();
    void checkSortKeys(const FetchRequest& request, const EntityDescription& entity) const;
    int compareForSort(const FetchRequest& request, const std::vector<int>& indexes, ManagedObject& a,
                       ManagedObject& b);
    // A prepared statement kept for reuse, reset when the lease ends: a statement left stepping
    // would hold its read transaction open, and the connection would go on seeing an old snapshot.
    class Lease {
    public:
        explicit Lease(SqlStatement& statement) : statement_(statement) {}
        ~Lease() { statement_.reset(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        SqlStatement& get() { return statement_; }
        SqlStatement* operator->() { return &statement_; }

    private:
        SqlStatement& statement_;
    };
    Lease cached(const std::string& sql);

    std::shared_ptr<PersistentStore> store_;
    ConcurrencyType type_;
    std::shared_ptr<core::Executor> executor_;
    std::unique_ptr<SqlConnection> connection_;
    std::map<std::string, std::unique_ptr<SqlStatement>> statements_;
    std::map<RowKey, ManagedObjectPtr> registered_;
    std::vector<ManagedObjectPtr> inserted_;
    std::uint64_t nextTemporary_ = 1;
    std::string identifier_;
    // Changes not reported yet; an object is in one set at most.
    ObjectsDidChange unprocessed_;
    bool processingScheduled_ = false;
};

} // namespace platform::store
