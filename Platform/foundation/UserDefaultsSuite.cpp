#include "Platform/foundation/UserDefaultsSuite.hpp"

#include "Platform/foundation/SystemLog.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::foundation {

namespace {

namespace fs = std::filesystem;

void report(const std::string& message) {
    static const SystemLog log("platform.foundation", "UserDefaults");
    log.log(LogType::error, message);
}

using Changes = std::vector<std::pair<std::uint64_t, UserDefaultsSuite::Change>>;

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
    auto suite = std::make_shared<UserDefaultsSuite>(key);
    registry[key] = suite;
    return suite;
}

UserDefaultsSuite::UserDefaultsSuite(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaultsSuite::~UserDefaultsSuite() {
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
    }
    if (watchThread_.joinable()) {
        if (watchThread_.get_id() == std::this_thread::get_id()) {
            watchThread_.detach(); // the watch held the last reference; it ends on its own
        } else {
            watchThread_.join();
        }
    }
    if (watchFd_ >= 0) {
        ::close(watchFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

void UserDefaultsSuite::refreshLocked(Changes& changes) {
    const auto identity = file_.currentIdentity();
    if (loaded_ && identity == identity_) {
        return;
    }
    UserDefaultsSuiteFile::Contents contents;
    try {
        contents = file_.read();
    } catch (const UserDefaultsError& error) {
        // Keep serving what was read last; the next read tries again.
        report(error.what());
        return;
    }
    Dictionary next;
    bool corrupt = false;
    if (contents.identity && !contents.bytes.empty()) {
        try {
            PropertyList root = readPropertyList(contents.bytes);
            if (auto* dictionary = root.dictionary()) {
                next = std::move(*dictionary);
            } else {
                corrupt = true;
            }
        } catch (const PropertyListError& error) {
            corrupt = true;
        }
    } else if (contents.identity) {
        corrupt = true; // an empty file is not a property list either
    }
    if (corrupt && (!corrupt_ || contents.identity != identity_)) {
        report(file_.path().string() +
               " is not a property-list dictionary; it reads as empty until the next write");
    }
    // What changed between the contents known so far and the new ones.
    auto oldIt = persistent_.begin();
    auto newIt = next.begin();
    std::vector<std::string> changedKeys;
    while (oldIt != persistent_.end() || newIt != next.end()) {
        if (newIt == next.end() || (oldIt != persistent_.end() && oldIt->first < newIt->first)) {
            changedKeys.push_back(oldIt->first);
            ++oldIt;
        } else if (oldIt == persistent_.end() || newIt->first < oldIt->first) {
            changedKeys.push_back(newIt->first);
            ++newIt;
        } else {
            if (!(oldIt->second == newIt->second)) {
                changedKeys.push_back(oldIt->first);
            }
            ++oldIt;
            ++newIt;
        }
    }
    const bool first = !loaded_;
    persistent_ = std::move(next);
    identity_ = contents.identity;
    loaded_ = true;
    corrupt_ = corrupt;
    if (first) {
        return; // the first contents are where changes are counted from, not a change
    }
    for (auto& key : changedKeys) {
        noteLocked(changes, std::move(key));
    }
}

void UserDefaultsSuite::noteLocked(Changes& changes, std::string key) {
    auto value = effectiveLocked(key);
    changes.emplace_back(++lastChange_, Change{std::move(key), std::move(value)});
}

std::optional<PropertyList> UserDefaultsSuite::effectiveLocked(const std::string& key) const {
    if (auto it = persistent_.find(key); it != persistent_.end()) {
        return it->second;
    }
    if (auto it = registered_.find(key); it != registered_.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::optional<PropertyList> UserDefaultsSuite::value(std::string_view key) {
    Changes changes;
    std::optional<PropertyList> result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(changes);
        if (auto it = persistent_.find(key); it != persistent_.end()) {
            result = it->second;
        } else if (auto registered = registered_.find(key); registered != registered_.end()) {
            result = registered->second;
        }
    }
    deliver(std::move(changes));
    return result;
}

UserDefaultsSuite::Dictionary UserDefaultsSuite::dictionaryRepresentation() {
    Changes changes;
    Dictionary result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(changes);
        result = registered_;
        for (const auto& [key, value] : persistent_) {
            result.insert_or_assign(key, value);
        }
    }
    deliver(std::move(changes));
    return result;
}

UserDefaultsSuite::Dictionary UserDefaultsSuite::persistentDomain() {
    Changes changes;
    Dictionary result;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(changes);
        result = persistent_;
    }
    deliver(std::move(changes));
    return result;
}

void UserDefaultsSuite::apply(const std::vector<Edit>& edits) {
    Changes changes;
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        try {
            auto fileLock = file_.lockExclusive();
            // Under the lock nobody else can replace the file: what is read now is what the edits
            // apply to.
            refreshLocked(changes);
            Dictionary next = persistent_;
            std::vector<std::string> edited;
            for (const auto& edit : edits) {
                auto it = next.find(edit.key);
                if (edit.value) {
                    if (it != next.end() && it->second == *edit.value) {
                        continue;
                    }
                    next.insert_or_assign(edit.key, *edit.value);
                } else {
                    if (it == next.end()) {
                        continue;
                    }
                    next.erase(it);
                }
                edited.push_back(edit.key);
            }
            if (!edited.empty()) {
                const Data bytes = writePropertyList(PropertyList(next), PropertyListFormat::Binary);
                if (corrupt_) {
                    file_.keepCorruptCopy(fileLock);
                }
                identity_ = file_.replace(bytes, fileLock);
                persistent_ = std::move(next);
                corrupt_ = false;
                for (auto& key : edited) {
                    noteLocked(changes, std::move(key));
                }
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Changes of other processes found on the way are delivered even when this write failed.
    deliver(std::move(changes));
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void UserDefaultsSuite::registerDefaults(const Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : defaults) {
        registered_.insert_or_assign(key, value);
    }
}

std::uint64_t UserDefaultsSuite::addObserver(std::set<std::string> keys, Observer observer) {
    auto entry = std::make_shared<ObserverEntry>();
    entry->keys = std::move(keys);
    entry->observer = std::move(observer);
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        // Bring the contents up to date first: the new observer hears of changes after this
        // point only, never of what the file held when it came.
        refreshLocked(changes);
        entry->since = lastChange_;
        startWatchingLocked();
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(observersMutex_);
        id = nextObserver_++;
        observers_.emplace(id, std::move(entry));
    }
    deliver(std::move(changes));
    return id;
}

void UserDefaultsSuite::removeObserver(std::uint64_t id) {
    std::shared_ptr<ObserverEntry> entry;
    {
        std::lock_guard lock(observersMutex_);
        auto it = observers_.find(id);
        if (it == observers_.end()) {
            return;
        }
        entry = std::move(it->second);
        observers_.erase(it);
    }
    entry->removed = true;
}

void UserDefaultsSuite::refresh() {
    Changes changes;
    {
        std::lock_guard lock(mutex_);
        refreshLocked(changes);
    }
    deliver(std::move(changes));
}

void UserDefaultsSuite::deliver(Changes changes) {
    if (changes.empty()) {
        return;
    }
    {
        std::lock_guard lock(deliveryMutex_);
        for (auto& change : changes) {
            pending_.push_back(std::move(change));
        }
        if (delivering_) {
            return; // the thread delivering now takes these too, in order
        }
        delivering_ = true;
    }
    for (;;) {
        std::uint64_t number = 0;
        Change change;
        {
            std::lock_guard lock(deliveryMutex_);
            if (pending_.empty()) {
                delivering_ = false;
                return;
            }
            number = pending_.front().first;
            change = std::move(pending_.front().second);
            pending_.pop_front();
        }
        std::vector<std::shared_ptr<ObserverEntry>> targets;
        {
            std::lock_guard lock(observersMutex_);
            for (const auto& [id, entry] : observers_) {
                if (entry->since < number && (entry->keys.empty() || entry->keys.count(change.key) != 0)) {
                    targets.push_back(entry);
                }
            }
        }
        for (const auto& entry : targets) {
            if (entry->removed) {
                continue;
            }
            try {
                entry->observer(change);
            } catch (const std::exception& error) {
                report("an observer of \"" + change.key + "\" failed: " + error.what());
            } catch (...) {
                report("an observer of \"" + change.key + "\" failed");
            }
        }
    }
}

void UserDefaultsSuite::startWatchingLocked() {
    if (watchThread_.joinable()) {
        return;
    }
    // The folder must exist to be watched; it is made the way a first write would make it.
    try {
        file_.prepareFolder();
    } catch (const UserDefaultsError& error) {
        report(error.what());
        return;
    }
    const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) {
        report(std::string("cannot watch for changes: ") + std::strerror(errno));
        return;
    }
    const fs::path folder = file_.path().parent_path();
    if (::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE) < 0) {
        report("cannot watch " + folder.string() + ": " + std::strerror(errno));
        ::close(fd);
        return;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        ::close(fd);
        report(std::string("cannot watch for changes: ") + std::strerror(errno));
        return;
    }
    watchFd_ = fd;
    wakeFd_ = wake;
    watchThread_ = std::thread([weak = weak_from_this(), fd, wake, name = file_.path().filename().string()] {
        alignas(inotify_event) char buffer[16 * 1024];
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
            bool relevant = false;
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got <= 0) {
                    break;
                }
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if ((event->len > 0 && name == event->name) || (event->mask & IN_Q_OVERFLOW) != 0) {
                        relevant = true;
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (relevant) {
                if (auto self = weak.lock()) {
                    self->refresh();
                } else {
                    return;
                }
                if (weak.expired()) {
                    return; // this thread let the suite go; its descriptors are closed
                }
            }
        }
    });
}

} // namespace platform::foundation
