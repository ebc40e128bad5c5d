#include "Platform/core/FdSource.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/ThreadPool.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <condition_variable>
#include <map>
#include <optional>

namespace platform::system {

namespace {

// One subscription: the record folder's watch and one pidfd watch per listed process. Every
// handler runs on the subscription's executor, so the fields are touched from there only (the
// mutex covers the cancel from another thread).
//
// The listing itself reads the whole process table (tens of milliseconds on a busy machine), so
// it runs on the shared thread pool, one at a time, and its list comes back to the executor. A
// list is sent only when no change was announced after its reading began: a record written or a
// process ended meanwhile may be missing from it, so another listing is made and that one sent.
//
// The pool's task holds the workspace's listing (`Workspace::listing()`, its folders resolved on
// the executor), never the workspace itself: the pool's workers outlive main, and a listing that
// is still reading when the process ends (the application quits as the agent's record goes away)
// must not read the workspace's cache after the process's statics have been destroyed.
struct Observation : std::enable_shared_from_this<Observation> {
    Workspace* workspace = nullptr;
    core::Executor* executor = nullptr;
    reactive::Subscriber<Workspace::ApplicationList> subscriber;
    std::mutex mutex; // guards cancelled, listings, watcher and exits
    std::condition_variable listingEnded;
    bool cancelled = false;
    int listings = 0;            // listings running on the pool (until their lists are posted)
    std::uint64_t requested = 0; // changes announced so far (executor only)
    bool reading = false;        // a listing was started and its list has not come back (executor only)
    core::FileWatcher watcher;
    struct Exit {
        std::shared_ptr<RunningApplication> application; // owns the watched pidfd
        core::FdSource source;
    };
    std::map<pid_t, Exit> exits;

    void start() {
        std::weak_ptr<Observation> weak = shared_from_this();
        std::error_code error;
        std::filesystem::create_directories(workspace->recordFolder(), error);
        try {
            core::FileWatcher folder(workspace->recordFolder().string(), core::FileEvents::write, *executor,
                                     [weak](const core::FileChange&) {
                                         if (auto self = weak.lock())
                                             self->refresh();
                                     });
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            watcher = std::move(folder);
        } catch (const std::exception&) {
            // Without the folder's watch, records are seen with the next exit or subscription.
        }
        refresh();
    }

    // A change was announced (or the subscription began): a new list is owed.
    void refresh() {
        ++requested;
        if (!reading)
            startListing();
    }

    void startListing() {
        reading = true;
        const std::uint64_t generation = requested;
        std::shared_ptr<Observation> self = shared_from_this();
        core::ThreadPool::shared().post([self, generation, read = workspace->listing()] {
            {
                std::lock_guard lock(self->mutex);
                if (self->cancelled)
                    return;
                ++self->listings;
            }
            std::optional<Workspace::ApplicationList> list;
            try {
                list = read();
            } catch (const std::exception&) {
                // Nothing could be read this time; no list is sent for it (an empty one would
                // say every application had ended).
            }
            // Posted before the cancel may return: the executor need only outlive the
            // subscription.
            self->executor->post([self, generation, list = std::move(list)]() mutable {
                self->listed(generation, std::move(list));
            });
            {
                std::lock_guard lock(self->mutex);
                --self->listings;
            }
            self->listingEnded.notify_all();
        });
    }

    void listed(std::uint64_t generation, std::optional<Workspace::ApplicationList> read) {
        reading = false;
        if (generation != requested) {
            // Read before the latest change: it may not show it.
            startListing();
            return;
        }
        if (!read)
            return;
        Workspace::ApplicationList list = std::move(*read);
        std::weak_ptr<Observation> weak = shared_from_this();
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            std::map<pid_t, Exit> next;
            for (const auto& application : list) {
                const pid_t pid = application->processIdentifier();
                auto known = exits.find(pid);
                if (known != exits.end() &&
                    known->second.application->startTicks() == application->startTicks()) {
                    next.emplace(pid, std::move(known->second));
                    exits.erase(known);
                    continue;
                }
                try {
                    core::FdSource source(application->pidfd(), core::FdEvents::readable, *executor,
                                          [weak, pid](core::FdEvents) {
                                              if (auto self = weak.lock())
                                                  self->exited(pid);
                                          });
                    next.emplace(pid, Exit{application, std::move(source)});
                } catch (const std::exception&) {
                    // Its exit is seen at the next list.
                }
            }
            exits.swap(next);
            // `next` now holds the watches of processes no longer listed; they end here.
            for (auto& [pid, exit] : next)
                exit.source.cancel();
        }
        subscriber.receive(list);
    }

    // A listed process ended. Its pidfd stays readable, so its watch ends here (it would fire
    // again at every turn until the next list came back from the pool).
    void exited(pid_t pid) {
        core::FdSource ending;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            if (auto exit = exits.find(pid); exit != exits.end())
                ending = std::move(exit->second.source);
        }
        ending.cancel();
        refresh();
    }

    // Once it returns, no listing touches the workspace or the executor any more.
    void cancel() {
        std::map<pid_t, Exit> ending;
        core::FileWatcher folder;
        {
            std::unique_lock lock(mutex);
            cancelled = true;
            listingEnded.wait(lock, [this] { return listings == 0; });
            ending.swap(exits);
            folder = std::move(watcher);
        }
        folder.cancel();
        for (auto& [pid, exit] : ending)
            exit.source.cancel();
    }
};

} // namespace

reactive::AnyPublisher<Workspace::ApplicationList>
Workspace::runningApplicationsPublisher(core::Executor& executor) {
    Workspace* workspace = this;
    core::Executor* target = &executor;
    return reactive::AnyPublisher<ApplicationList>(
        [workspace, target](reactive::Subscriber<ApplicationList> down) {
            auto observation = std::make_shared<Observation>();
            observation->workspace = workspace;
            observation->executor = target;
            observation->subscriber = std::move(down);
            target->post([observation] { observation->start(); });
            return reactive::AnyCancellable([observation] { observation->cancel(); });
        });
}

} // namespace platform::system
