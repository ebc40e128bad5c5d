#pragma once

// The state one process keeps for one suite file, shared by every UserDefaults object of this
// process that opens the same file.
//
// The suite keeps the last contents it read (the persistent domain) with the identity of the file
// they came from. Every read first checks the file's identity (one stat) and re-reads it when
// another process replaced it, so a read never returns a value older than the file. Every write is a
// read-modify-write under the suite's advisory lock: the file is read fresh, the edits are applied
// to what it holds, and the result replaces the file atomically; writers of other keys, in this or
// any other process, lose nothing. An edit that leaves a value as it is writes nothing.
//
// Changes reach observers as (key, new value) pairs: this process's writes as they happen, another
// process's writes when they are first noticed, by a read, a write or the folder watch that runs
// while anyone observes. Each change is delivered once, in the order the changes were found; an
// observer that writes from its callback has its own change delivered after the callback returns.
// A write returns once this process's observers have heard of it: it delivers itself, or waits for
// the thread that is delivering. When that thread has been inside one observer's callback for a
// while (takeOverAfter: a callback that waits for the writing thread would otherwise hold both),
// the writer delivers the queued changes to the other observers itself and returns; the observer
// whose callback is running hears of the write once the callback returns. So every observer hears
// each change once and in order, and no observer's callback runs on two threads at once; only in
// that case do two threads deliver to different observers at the same time.
// Changes are numbered and queued for each observer while mutex_ is held, so every queue is in the
// order of the numbers; a delivering thread takes the change queued first among the observers
// whose callback is not running.
//
// Locks, always taken in this order: mutex_ guards the persistent domain, its identity, the
// registration domain, the change numbers and the watch; deliveryMutex_ guards the observer table
// and the queues of changes to deliver. No callback runs with either held.

#include "Platform/core/Executor.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/UserDefaultsDecoder.hpp"
#include "Platform/foundation/UserDefaultsEncoder.hpp"
#include "Platform/foundation/UserDefaultsSuiteFile.hpp"
#include "Platform/foundation/UserDefaultsValue.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::foundation {

class UserDefaultsSuite : public std::enable_shared_from_this<UserDefaultsSuite> {
public:
    using Dictionary = PropertyList::Dictionary;

    // One key's change: its value afterwards, as a read would give it (the registered default
    // when the stored value went away and one is registered; absent when neither).
    struct Change {
        std::string key;
        UserDefaultsValue value;
        bool operator==(const Change&) const = default;
    };
    using Observer = std::function<void(const Change&)>;

    // One key and its new value; an absent value removes the key. The suite holds the very object
    // given (when the key did not already hold an equal value), so a writer can remember what it
    // made the object from by its identity.
    struct Edit {
        std::string key;
        UserDefaultsValue value;
    };

    // The suite of this process for `file`; every caller naming the same file gets the same one.
    static std::shared_ptr<UserDefaultsSuite> forFile(const std::filesystem::path& file);

    explicit UserDefaultsSuite(std::filesystem::path file);
    ~UserDefaultsSuite();
    UserDefaultsSuite(const UserDefaultsSuite&) = delete;
    UserDefaultsSuite& operator=(const UserDefaultsSuite&) = delete;

    const std::filesystem::path& file() const { return file_.path(); }

    // The stored value, else the registered default.
    std::optional<PropertyList> value(std::string_view key);
    // The same without a copy: the object the suite holds (see UserDefaultsValue).
    UserDefaultsValue sharedValue(std::string_view key);
    // The registered defaults overlaid with the stored values.
    Dictionary dictionaryRepresentation();
    // The stored values alone.
    Dictionary persistentDomain();

    // Applies the edits in one locked read-modify-write. Throws PropertyListError for a value the
    // file cannot hold (nothing is written then) and UserDefaultsError when the file cannot be
    // read or replaced (nothing is lost then: the file keeps what it had).
    void apply(std::vector<Edit> edits);

    // Reads the stored value of `key` (absent when the file holds none; registered defaults do
    // not count) and stores what `transform` makes of it (an absent value removes the key), with
    // the suite's file locked across processes from the read to the write: no write of this or
    // another process comes between them, so a read-modify-write loses nothing. Returns the value
    // `transform` was given. `transform` runs under the suite's locks and must not use this suite;
    // when it throws, nothing is written and the exception passes on.
    using Transform = std::function<UserDefaultsValue(const UserDefaultsValue& stored)>;
    UserDefaultsValue update(const std::string& key, const Transform& transform);

    // Merges defaults into the registration domain (this process only; nothing is written).
    void registerDefaults(const Dictionary& defaults);

    // Observes the keys (every key when `keys` is empty). With `initial`, the observer first
    // receives the current value of each of the keys, in order (for every key: none). The watch of
    // the file starts with the first observer. Returns an id for removeObserver.
    std::uint64_t addObserver(const std::vector<std::string>& keys, Observer observer, bool initial = false);
    // After this returns the observer is not called again.
    void removeObserver(std::uint64_t id);

    // Checks the file now and delivers what changed; the watch calls this.
    void refresh();

    // How long a write waits for a thread that is inside one observer's callback before it
    // delivers its change to the other observers itself.
    static constexpr std::chrono::milliseconds takeOverAfter{100};
    // How long a write waits at most for this process's observers to hear of it.
    static constexpr std::chrono::seconds deliveryBound{2};

private:
    struct Pending {
        std::uint64_t order = 0;  // when it was queued, across every observer's queue
        std::uint64_t number = 0; // 0: an initial value
        Change change;
    };

    struct ObserverEntry {
        std::set<std::string> keys;
        Observer observer;
        std::atomic<bool> removed{false};
        // With deliveryMutex_ held:
        std::deque<Pending> queue;
        bool running = false; // a thread is in the callback now
        std::thread::id runningOn;
        std::uint64_t runningNumber = 0; // of the change it is hearing (0: an initial value)
        std::chrono::steady_clock::time_point runningSince;
    };

    // With mutex_ held: re-reads the file when its identity changed and queues what changed.
    // False when the file exists but cannot be read (the contents stay as they were).
    bool refreshLocked();
    void applyComputed(const std::function<std::vector<Edit>()>& makeEdits);
    UserDefaultsValue effectiveLocked(std::string_view key) const;
    // With mutex_ held: numbers a change of the key and queues it.
    void noteLocked(std::string key);
    // Delivers what is queued, unless another thread is doing so already; with `join`, alongside
    // that thread (to the observers whose callback is not running).
    void drain(bool join = false);
    // With deliveryMutex_ held: whether every observer has heard of the changes numbered up to
    // `number`, counting an observer whose callback has been running for takeOverAfter as heard
    // when `excuseStuck` (`*stuck` then says whether one was).
    bool heardLocked(std::uint64_t number, bool excuseStuck, bool* stuck) const;
    void startWatchingLocked();

    UserDefaultsSuiteFile file_;

    std::mutex mutex_;
    UserDefaultsValues persistent_;
    // The binary file persistent_ was read from or written as (none for XML or an unreadable
    // file): a re-read compares its values with this one's, object by object, before decoding.
    std::optional<SuiteFile> fileOfContents_;
    // When this process wrote fileOfContents_: the values it wrote it from. The next write copies
    // the objects of the values it still holds from there instead of encoding them again.
    std::optional<UserDefaultsValues> writtenFrom_;
    // With writtenFrom_: where the shared containers of those values lie in fileOfContents_, so
    // that the next write copies the unchanged ones inside a changed value too.
    SuiteFileSharedObjects sharedObjects_;
    std::optional<UserDefaultsSuiteFile::Identity> identity_;
    bool loaded_ = false;
    bool corrupt_ = false; // the file on disk did not read as a dictionary
    UserDefaultsValues registered_;
    std::uint64_t lastChange_ = 0; // the number of the latest change found
    std::shared_ptr<core::Executor> watchQueue_;
    core::FileWatcher watch_;

    std::mutex deliveryMutex_;
    std::map<std::uint64_t, std::shared_ptr<ObserverEntry>> observers_;
    std::uint64_t nextObserver_ = 1;
    std::uint64_t nextOrder_ = 0;
    std::size_t queued_ = 0;                  // changes queued over all observers
    std::set<std::thread::id> deliveringOn_; // the threads delivering now
    std::condition_variable delivered_;
};

} // namespace platform::foundation
