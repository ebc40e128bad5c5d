#include "Platform/foundation/UserDefaultsSuite.hpp"

#include "Platform/foundation/DeferredRelease.hpp"
#include "Platform/foundation/SystemLog.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"

#include "Platform/core/SerialExecutor.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace platform::foundation {

namespace {

namespace fs = std::filesystem;

void report(const std::string& message) {
    static const SystemLog log("platform.foundation", "UserDefaults");
    log.log(LogType::error, message);
}

fs::path normalised(const fs::path& file) {
    std::error_code error;
    fs::path absolute = fs::absolute(file, error);
    if (error) {
        absolute = file;
    }
    fs::path folder = fs::weakly_canonical(absolute.parent_path(), error);
    if (error) {
        folder = absolute.parent_path().lexically_normal();
    }
    return folder / absolute.filename();
}

} // namespace

std::shared_ptr<UserDefaultsSuite> UserDefaultsSuite::forFile(const std::filesystem::path& file) {
    static std::mutex registryMutex;
    static std::map<fs::path, std::weak_ptr<UserDefaultsSuite>> registry;
    const fs::path key = normalised(file);
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[key].lock()) {
        return existing;
    }
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    auto suite = std::make_shared<UserDefaultsSuite>(key);
    registry[key] = suite;
    return suite;
}

UserDefaultsSuite::UserDefaultsSuite(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaultsSuite::~UserDefaultsSuite() {
    watch_.cancel();
}

bool UserDefaultsSuite::refreshLocked() {
    const auto identity = file_.currentIdentity();
    if (loaded_ && identity == identity_) {
        return true;
    }
    UserDefaultsSuiteFile::Contents contents;
    try {
        contents = file_.read();
    } catch (const UserDefaultsError& error) {
        // Readers keep what was read last; the next read tries again.
        report(error.what());
        return false;
    }
    UserDefaultsValues next;
    std::optional<SuiteFile> nextFile;
    bool corrupt = false;
    if (contents.identity && !contents.bytes.empty()) {
        try {
            auto bytes = std::make_shared<const Data>(std::move(contents.bytes));
            nextFile = SuiteFile::open(bytes);
            if (nextFile) {
                // A value whose objects are the same bytes as in the file the contents came from
                // keeps its object undecoded; only the others are decoded.
                std::map<std::string_view, std::uint64_t> before;
                if (fileOfContents_) {
                    for (const auto& member : fileOfContents_->members()) {
                        before.insert_or_assign(member.key, member.value);
                    }
                }
                for (const auto& member : nextFile->members()) {
                    const auto old = before.find(member.key);
                    const auto kept = persistent_.find(member.key);
                    if (old != before.end() && kept != persistent_.end() &&
                        nextFile->sameAs(member.value, *fileOfContents_, old->second)) {
                        next.insert_or_assign(member.key, kept->second);
                    } else if (old != before.end() && kept != persistent_.end() && kept->second) {
                        // A changed value takes the containers that did not change (the
                        // queues of a configuration whose one position moved) from the old one.
                        next.insert_or_assign(
                            member.key, UserDefaultsValue(nextFile->decode(member.value, *fileOfContents_,
                                                                           old->second, *kept->second)));
                    } else {
                        next.insert_or_assign(member.key, UserDefaultsValue(nextFile->decode(member.value)));
                    }
                }
            } else {
                PropertyList root = decodeSuiteFile(*bytes);
                if (auto* dictionary = root.dictionary()) {
                    for (auto& [key, value] : *dictionary) {
                        next.emplace_hint(next.end(), key, UserDefaultsValue(std::move(value)));
                    }
                } else {
                    corrupt = true;
                }
            }
        } catch (const PropertyListError&) {
            corrupt = true;
            nextFile.reset();
        }
    } else if (contents.identity) {
        corrupt = true; // an empty file is not a property list either
    }
    if (corrupt && (!corrupt_ || contents.identity != identity_)) {
        report(file_.path().string() +
               " is not a property-list dictionary; it reads as empty until the next write");
    }
    // What changed between the contents known so far and the new ones (both maps are sorted). A
    // key whose value is still equal keeps the object it had, so readers that remember what they
    // made of a value by its identity find it again.
    std::vector<std::string> changedKeys;
    auto oldIt = persistent_.begin();
    auto newIt = next.begin();
    while (oldIt != persistent_.end() || newIt != next.end()) {
        if (newIt == next.end() || (oldIt != persistent_.end() && oldIt->first < newIt->first)) {
            changedKeys.push_back(oldIt->first);
            ++oldIt;
        } else if (oldIt == persistent_.end() || newIt->first < oldIt->first) {
            changedKeys.push_back(newIt->first);
            ++newIt;
        } else {
            if (oldIt->second == newIt->second) {
                newIt->second = oldIt->second;
            } else {
                changedKeys.push_back(oldIt->first);
            }
            ++oldIt;
            ++newIt;
        }
    }
    const bool first = !loaded_;
    // The replaced trees are freed after this turn of the main thread (see releaseAfterThisTurn).
    // What this process wrote is forgotten: the new file is another writer's, laid out as it chose.
    struct Replaced {
        UserDefaultsValues values;
        std::optional<SuiteFile> file;
        std::optional<UserDefaultsValues> writtenFrom;
    };
    sharedObjects_.ranges.clear(); // names containers of writtenFrom_, which goes
    releaseAfterThisTurn(Replaced{std::exchange(persistent_, std::move(next)),
                                  std::exchange(fileOfContents_, std::move(nextFile)),
                                  std::exchange(writtenFrom_, std::nullopt)});
    identity_ = contents.identity;
    loaded_ = true;
    corrupt_ = corrupt;
    if (!first) { // the first contents are where changes are counted from, not a change
        for (auto& key : changedKeys) {
            noteLocked(std::move(key));
        }
    }
    return true;
}

UserDefaultsValue UserDefaultsSuite::effectiveLocked(std::string_view key) const {
    if (auto it = persistent_.find(key); it != persistent_.end()) {
        return it->second;
    }
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return {};
}

void UserDefaultsSuite::noteLocked(std::string key) {
    auto value = effectiveLocked(key);
    std::lock_guard lock(deliveryMutex_);
    const std::uint64_t number = ++lastChange_;
    // Every observer there is now came before this change; one that comes later hears only later ones.
    for (const auto& [id, entry] : observers_) {
        if (entry->keys.empty() || entry->keys.count(key) != 0) {
            entry->queue.push_back(Pending{++nextOrder_, number, Change{key, value}});
            ++queued_;
        }
    }
}

std::optional<PropertyList> UserDefaultsSuite::value(std::string_view key) {
    return sharedValue(key).copy();
}

UserDefaultsValue UserDefaultsSuite::sharedValue(std::string_view key) {
    UserDefaultsValue result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
        result = effectiveLocked(key);
    }
    drain();
    return result;
}

UserDefaultsSuite::Dictionary UserDefaultsSuite::dictionaryRepresentation() {
    Dictionary result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
        for (const auto& [key, value] : registered_) {
            result.insert_or_assign(key, *value);
        }
        for (const auto& [key, value] : persistent_) {
            result.insert_or_assign(key, *value);
        }
    }
    drain();
    return result;
}

UserDefaultsSuite::Dictionary UserDefaultsSuite::persistentDomain() {
    Dictionary result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
        for (const auto& [key, value] : persistent_) {
            result.emplace_hint(result.end(), key, *value);
        }
    }
    drain();
    return result;
}

void UserDefaultsSuite::apply(std::vector<Edit> edits) {
    applyComputed([&] { return std::move(edits); });
}

UserDefaultsValue UserDefaultsSuite::update(const std::string& key, const Transform& transform) {
    UserDefaultsValue given;
    applyComputed([&] {
        auto it = persistent_.find(key);
        given = it == persistent_.end() ? UserDefaultsValue() : it->second;
        std::vector<Edit> edits;
        edits.push_back(Edit{key, transform(given)});
        return edits;
    });
    return given;
}

void UserDefaultsSuite::applyComputed(const std::function<std::vector<Edit>()>& makeEdits) {
    std::exception_ptr failure;
    std::uint64_t ownChange = 0; // the number of this write's last change
    // What a successful write replaced: the old values, the values and the file the previous
    // write was made from. Freed once this write returned (see releaseAfterThisTurn).
    struct Retired {
        std::vector<std::pair<std::string, UserDefaultsValue>> values;
        std::optional<UserDefaultsValues> writtenFrom;
        std::optional<SuiteFile> file;
        SuiteFileSharedObjects sharedObjects;
    } retired;
    {
        std::lock_guard lock(mutex_);
        // The edits go into the contents in place; what they replaced is kept to put back if the
        // write fails, so the contents always mirror the file.
        std::vector<std::pair<std::string, UserDefaultsValue>> replaced;
        auto putBack = [&] {
            for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
                if (it->second) {
                    persistent_.insert_or_assign(it->first, std::move(it->second));
                } else {
                    persistent_.erase(it->first);
                }
            }
            replaced.clear();
        };
        try {
            auto fileLock = file_.lockExclusive();
            // Under the lock nobody else can replace the file: what is read now is what the edits
            // apply to. A file that cannot be read is not written over.
            if (!refreshLocked()) {
                throw UserDefaultsError("cannot read " + file_.path().string() + "; nothing was written");
            }
            // The edits are made from what the file holds now, still under both locks.
            auto edits = makeEdits();
            for (auto& edit : edits) {
                auto it = persistent_.find(edit.key);
                if (edit.value ? (it != persistent_.end() && *it->second == *edit.value)
                               : it == persistent_.end()) {
                    continue;
                }
                const bool seen = std::any_of(replaced.begin(), replaced.end(),
                                              [&](const auto& entry) { return entry.first == edit.key; });
                if (!seen) {
                    replaced.emplace_back(edit.key,
                                          it == persistent_.end() ? UserDefaultsValue() : it->second);
                }
                if (edit.value) {
                    persistent_.insert_or_assign(edit.key, std::move(edit.value));
                } else {
                    persistent_.erase(edit.key);
                }
            }
            // Several edits of one key may leave it as it was.
            std::vector<std::string> edited;
            for (const auto& [key, before] : replaced) {
                auto now = persistent_.find(key);
                const bool same =
                    before ? (now != persistent_.end() && now->second == before) : now == persistent_.end();
                if (!same) {
                    edited.push_back(key);
                }
            }
            if (!edited.empty()) {
                SuiteFileSharedObjects shared;
                auto bytes = std::make_shared<const Data>(
                    fileOfContents_ && writtenFrom_ ? encodeSuiteFile(persistent_, *fileOfContents_,
                                                                      *writtenFrom_, &sharedObjects_, &shared)
                                                    : encodeSuiteFile(persistent_, &shared));
                if (corrupt_) {
                    file_.keepCorruptCopy(fileLock);
                }
                identity_ = file_.replace(*bytes, fileLock);
                retired.file = std::exchange(fileOfContents_, std::nullopt);
                retired.writtenFrom = std::exchange(writtenFrom_, std::nullopt);
                retired.sharedObjects = std::exchange(sharedObjects_, std::move(shared));
                try {
                    fileOfContents_ = SuiteFile::open(std::move(bytes));
                } catch (const PropertyListError&) {
                    fileOfContents_.reset(); // cannot happen: the bytes were just written here
                }
                if (fileOfContents_) {
                    writtenFrom_ = persistent_;
                } else {
                    writtenFrom_.reset();
                    sharedObjects_.ranges.clear();
                }
                corrupt_ = false;
                retired.values = std::move(replaced);
                replaced.clear();
                for (auto& key : edited) {
                    noteLocked(std::move(key));
                }
                ownChange = lastChange_;
            } else {
                putBack();
            }
        } catch (...) {
            putBack();
            failure = std::current_exception();
        }
    }
    // Changes of other processes found on the way are delivered even when this write failed.
    drain();
    if (ownChange != 0) {
        // When another thread is delivering, it delivers this write too; wait for it, so that
        // this process's observers have heard of the write when set() returns. An observer that
        // writes from its callback (this thread delivering) does not wait: its change follows.
        // A thread that stays in one callback (one that waits for this thread, say) would hold the
        // write; after takeOverAfter this thread delivers to the other observers itself, and
        // returns when only observers whose callback is still running have not heard.
        const auto began = std::chrono::steady_clock::now();
        bool stuck = false;
        std::unique_lock lock(deliveryMutex_);
        while (!delivered_.wait_for(lock, takeOverAfter, [&] { return heardLocked(ownChange, false, nullptr); })) {
            lock.unlock();
            drain(true);
            lock.lock();
            if (heardLocked(ownChange, true, &stuck)) {
                break;
            }
            if (std::chrono::steady_clock::now() - began >= deliveryBound) {
                stuck = true; // the observers are busy in turn; their delivery follows
                break;
            }
        }
        lock.unlock();
        if (stuck) {
            report("a write to " + file_.path().string() +
                   " returns before one of this process's observers heard of it: that observer's callback "
                   "on another thread has not returned; it hears of the write afterwards");
        }
    }
    releaseAfterThisTurn(std::move(retired));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void UserDefaultsSuite::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) {
        registered_.insert_or_assign(key, UserDefaultsValue(value));
    }
}

std::uint64_t UserDefaultsSuite::addObserver(const std::vector<std::string>& keys, Observer observer,
                                             bool initial) {
    auto entry = std::make_shared<ObserverEntry>();
    entry->keys = std::set<std::string>(keys.begin(), keys.end());
    entry->observer = std::move(observer);
    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // Bring the contents up to date first: the new observer hears of changes after this
        // point only, never of what the file held when it came.
        refreshLocked();
        {
            std::lock_guard deliveryLock(deliveryMutex_);
            id = nextObserver_++;
            observers_.emplace(id, entry);
            if (initial) {
                for (const auto& key : keys) {
                    entry->queue.push_back(Pending{++nextOrder_, 0, Change{key, effectiveLocked(key)}});
                    ++queued_;
                }
            }
        }
        startWatchingLocked();
    }
    drain();
    return id;
}

void UserDefaultsSuite::removeObserver(std::uint64_t id) {
    std::shared_ptr<ObserverEntry> entry;
    {
        std::lock_guard lock(deliveryMutex_);
        auto it = observers_.find(id);
        if (it == observers_.end()) {
            return;
        }
        entry = std::move(it->second);
        observers_.erase(it);
        queued_ -= entry->queue.size();
        entry->queue.clear();
        delivered_.notify_all(); // a write waiting for this observer need not any more
    }
    entry->removed = true;
}

void UserDefaultsSuite::refresh() {
    {
        std::lock_guard lock(mutex_);
        refreshLocked();
    }
    drain();
}

void UserDefaultsSuite::drain(bool join) {
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard lock(deliveryMutex_);
        if (queued_ == 0 || deliveringOn_.count(self) != 0) {
            return; // nothing to deliver, or this thread is in a callback: its changes follow
        }
        if (!join && !deliveringOn_.empty()) {
            return; // the thread delivering now takes these too, in order
        }
        deliveringOn_.insert(self);
    }
    std::shared_ptr<ObserverEntry> target;
    Pending next;
    for (;;) {
        {
            std::lock_guard lock(deliveryMutex_);
            if (target) {
                target->running = false;
                delivered_.notify_all();
            }
            // The change queued first among the observers whose callback is not running.
            target.reset();
            for (const auto& [id, entry] : observers_) {
                if (!entry->running && !entry->queue.empty() &&
                    (!target || entry->queue.front().order < target->queue.front().order)) {
                    target = entry;
                }
            }
            if (!target) {
                deliveringOn_.erase(self);
                delivered_.notify_all();
                return;
            }
            next = std::move(target->queue.front());
            target->queue.pop_front();
            --queued_;
            target->running = true;
            target->runningOn = self;
            target->runningNumber = next.number;
            target->runningSince = std::chrono::steady_clock::now();
        }
        if (target->removed) {
            continue;
        }
        try {
            target->observer(next.change);
        } catch (const std::exception& error) {
            report("an observer of \"" + next.change.key + "\" failed: " + error.what());
        } catch (...) {
            report("an observer of \"" + next.change.key + "\" failed");
        }
    }
}

bool UserDefaultsSuite::heardLocked(std::uint64_t number, bool excuseStuck, bool* stuck) const {
    const auto self = std::this_thread::get_id();
    if (deliveringOn_.count(self) != 0) {
        return true; // written from a callback: the change follows once it returns
    }
    const auto now = std::chrono::steady_clock::now();
    bool found = false;
    for (const auto& [id, entry] : observers_) {
        // Queues hold the initial values first, then changes in the order of their numbers.
        auto firstChange = std::find_if(entry->queue.begin(), entry->queue.end(),
                                        [](const Pending& pending) { return pending.number != 0; });
        const bool waits = (entry->running && entry->runningNumber != 0 && entry->runningNumber <= number) ||
                           (firstChange != entry->queue.end() && firstChange->number <= number);
        if (!waits) {
            continue;
        }
        if (excuseStuck && entry->running && now - entry->runningSince >= takeOverAfter) {
            found = true;
            continue;
        }
        return false;
    }
    if (stuck) {
        *stuck = found;
    }
    return true;
}

void UserDefaultsSuite::startWatchingLocked() {
    if (watchQueue_) {
        return;
    }
    try {
        // The folder must exist to be watched; it is made the way a first write would make it.
        file_.prepareFolder();
        watchQueue_ = core::SerialExecutor::make("UserDefaults " + file_.path().filename().string());
        watch_ = core::FileWatcher(file_.path().parent_path().string(), core::FileEvents::write, *watchQueue_,
                                   [weak = weak_from_this(),
                                    name = file_.path().filename().string()](const core::FileChange& change) {
                                       // Only the suite file itself: its temporary files and its lock come
                                       // and go on every write.
                                       if (change.name != name) {
                                           return;
                                       }
                                       if (auto self = weak.lock()) {
                                           self->refresh();
                                       }
                                   });
    } catch (const std::exception& error) {
        // Reads and writes still bring other processes' changes in; only the prompt notice is lost.
        report("cannot watch " + file_.path().parent_path().string() + " for changes: " + error.what());
    }
}

} // namespace platform::foundation
