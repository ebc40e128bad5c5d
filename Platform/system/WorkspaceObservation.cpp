#include "Platform/core/FdSource.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/system/RunningApplication.hpp"

#include <map>

namespace platform::system {

namespace {

// One subscription: the record folder's watch and one pidfd watch per listed process. Every
// handler runs on the subscription's executor, so the fields are touched from there only (the
// mutex covers the cancel from another thread).
struct Observation : std::enable_shared_from_this<Observation> {
    Workspace* workspace = nullptr;
    core::Executor* executor = nullptr;
    reactive::Subscriber<Workspace::ApplicationList> subscriber;
    std::mutex mutex; // guards cancelled, watcher and exits
    bool cancelled = false;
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

    void refresh() {
        auto list = workspace->runningApplications();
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
                                          [weak](core::FdEvents) {
                                              if (auto self = weak.lock())
                                                  self->refresh();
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

    void cancel() {
        std::map<pid_t, Exit> ending;
        core::FileWatcher folder;
        {
            std::lock_guard lock(mutex);
            cancelled = true;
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
