/*
 * Turns inotify records into FileChange reports. On the I/O thread, readEvents() drains the
 * descriptor, translates the records to FileEvents flags and merges them by entry name; one
 * closure per batch then runs the handler on the target executor. The shared State owns the
 * inotify descriptor, and the closures hold it weakly, so they do nothing once the watcher is
 * gone. The handler and cancel() share a recursive mutex, so cancel() from another thread waits
 * for a running batch.
 */
#include "Platform/core/FileWatcher.hpp"

#include "Platform/core/EpollReactor.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace platform::core {

namespace {

// Moves in and out of a folder count as write, since they change its entries; only a move of the
// watched item itself is renamed. FileEvents::none yields 0, a mask inotify_add_watch rejects.
std::uint32_t toInotify(FileEvents interest) {
    std::uint32_t mask = 0;
    if (has(interest, FileEvents::write)) {
        mask |= IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    }
    if (has(interest, FileEvents::deleted)) {
        mask |= IN_DELETE_SELF;
    }
    if (has(interest, FileEvents::renamed)) {
        mask |= IN_MOVE_SELF;
    }
    if (has(interest, FileEvents::attributes)) {
        mask |= IN_ATTRIB;
    }
    return mask;
}

FileEvents fromInotify(std::uint32_t mask) {
    FileEvents events = FileEvents::none;
    if (mask & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
        events |= FileEvents::write;
    }
    if (mask & IN_DELETE_SELF) {
        events |= FileEvents::deleted;
    }
    if (mask & IN_MOVE_SELF) {
        events |= FileEvents::renamed;
    }
    if (mask & IN_ATTRIB) {
        events |= FileEvents::attributes;
    }
    return events;
}

} // namespace

struct FileWatcher::State {
    int fd = -1;
    std::uint64_t watchId = 0;
    FileEvents interest = FileEvents::none;
    std::shared_ptr<Executor> target;
    Handler handler;
    std::recursive_mutex mutex; // held while the handler runs and while cancelling
    std::atomic<bool> cancelled{false};

    // Also closes the descriptor when the constructor throws after opening it, since state_ is a
    // complete member by then.
    ~State() {
        if (fd >= 0) {
            close(fd);
        }
    }

    /// On the I/O thread: reads every queued event, merges them per entry and posts them.
    static void readEvents(const std::weak_ptr<State>& weak) {
        auto state = weak.lock();
        if (!state || state->cancelled.load()) {
            return;
        }
        std::vector<FileChange> changes;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            ssize_t length = read(state->fd, buffer, sizeof buffer);
            if (length <= 0) {
                break; // EAGAIN: drained
            }
            for (char* at = buffer; at < buffer + length;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                // Records vary in length: a 16-byte header, then len bytes of null-padded name, so
                // with len 16 the next one starts 32 bytes on. Advancing here, before the filter,
                // keeps the continue below from looping on the same record.
                at += sizeof(inotify_event) + event->len;
                auto events = fromInotify(event->mask) & state->interest;
                if (events == FileEvents::none) {
                    continue;
                }
                std::string name = event->len ? std::string(event->name) : std::string();
                bool merged = false;
                // With interest all, IN_CREATE for "a", IN_MODIFY for "b" and IN_ATTRIB for "a"
                // become two changes: "a" with write | attributes (1 | 8 = 9) and "b" with write.
                for (auto& change : changes) {
                    if (change.name == name) {
                        change.events |= events;
                        merged = true;
                        break;
                    }
                }
                if (!merged) {
                    changes.push_back(FileChange{events, std::move(name)});
                }
            }
        }
        if (changes.empty()) {
            return;
        }
        state->target->post([weak, changes = std::move(changes)] {
            auto s = weak.lock();
            if (!s) {
                return;
            }
            std::lock_guard lock(s->mutex);
            for (const auto& change : changes) {
                // Checked before each change, because the handler may cancel its own watcher
                // midway; the rest of the batch is then dropped.
                if (s->cancelled.load()) {
                    return;
                }
                s->handler(change);
            }
        });
    }
};

FileWatcher::FileWatcher(const std::string& path, FileEvents interest, Executor& target, Handler handler)
    : state_(std::make_shared<State>()) {
    state_->interest = interest;
    state_->target = target.shared();
    state_->handler = std::move(handler);
    // Non-blocking, so that the read loop ends once the queue is empty instead of stalling the I/O
    // thread.
    state_->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state_->fd < 0) {
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    }
    if (inotify_add_watch(state_->fd, path.c_str(), toInotify(interest)) < 0) {
        throw std::system_error(errno, std::generic_category(), "inotify_add_watch " + path);
    }
    std::weak_ptr<State> weak = state_;
    state_->watchId = IoThread::shared().reactor().add(state_->fd, FdEvents::readable,
                                                       [weak](FdEvents) { State::readEvents(weak); });
}

void FileWatcher::cancel() {
    if (!state_) {
        return;
    }
    IoThread::shared().reactor().remove(state_->watchId);
    std::lock_guard lock(state_->mutex);
    state_->cancelled = true;
}

bool FileWatcher::isCancelled() const {
    return !state_ || state_->cancelled.load();
}

} // namespace platform::core
