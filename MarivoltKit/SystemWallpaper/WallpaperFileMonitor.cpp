/*
 * Collapses bursts of file change events into single callbacks and keeps the watches pointed at
 * what is on disk now. An event reaches record(), which collects its names and restarts two timers
 * of equal length: one logs the burst and posts onChange_, the other resolves the requested paths
 * again and reinstalls the watches. Public calls that touch this state go through onQueue(), so it
 * is used on one serial executor without a lock. Watchers and timers hold weak pointers, so none
 * of them prolongs the monitor's life.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperFileMonitor.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <system_error>

namespace marivolt {

using platform::core::FileEvents;
namespace fs = std::filesystem;

namespace {

constexpr FileEvents kInterest =
    FileEvents::write | FileEvents::deleted | FileEvents::renamed | FileEvents::attributes;

// The standardised form: absolute, lexically normal, without a trailing separator.
fs::path standardised(const fs::path& path) {
    // The error code overload keeps a failing lookup of the current folder from throwing.
    // Normalising is purely textual: symbolic links are not resolved, and "/a/b/../c/" becomes
    // "/a/c/", then "/a/c" below.
    std::error_code error;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
    fs::path normal = absolute.lexically_normal();
    std::string text = normal.string();
    // The size test keeps the root "/" from being reduced to an empty path.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return fs::path(text);
}

fs::path parentOf(const fs::path& path) {
    return standardised(path.parent_path());
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing and is watched in its own right.
    return fs::exists(fs::symlink_status(path, error)) || fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    // This follows links, so a link to a folder counts as a folder; a failed lookup gives false.
    return fs::is_directory(path, error);
}

// One event can carry several flags, and each gives its own name, so the list is never empty.
std::vector<std::string> eventNames(FileEvents events) {
    std::vector<std::string> names;
    if (has(events, FileEvents::write)) {
        names.push_back("write");
    }
    if (has(events, FileEvents::deleted)) {
        names.push_back("delete");
    }
    if (has(events, FileEvents::renamed)) {
        names.push_back("rename");
    }
    if (has(events, FileEvents::attributes)) {
        names.push_back("attrib");
    }
    if (names.empty()) {
        names.push_back("unknown");
    }
    return names;
}

} // namespace

// The constructor is private because the monitor must be owned by a shared_ptr: otherwise
// weak_from_this() would be empty and events and timers would be dropped silently.
std::shared_ptr<WallpaperFileMonitor>
WallpaperFileMonitor::make(std::shared_ptr<platform::core::Executor> callbackQueue, double debounceInterval,
                           std::function<void()> onChange, platform::core::Clock& clock) {
    return std::shared_ptr<WallpaperFileMonitor>(
        new WallpaperFileMonitor(std::move(callbackQueue), debounceInterval, std::move(onChange), clock));
}

// Nothing is watched until watch() is called. The clock is kept by reference and must outlive the
// monitor.
WallpaperFileMonitor::WallpaperFileMonitor(std::shared_ptr<platform::core::Executor> callbackQueue,
                                           double debounceInterval, std::function<void()> onChange,
                                           platform::core::Clock& clock)
    : queue_(platform::core::SerialExecutor::make(queueLabel)), callbackQueue_(std::move(callbackQueue)),
      clock_(clock), debounceInterval_(debounceInterval), onChange_(std::move(onChange)) {}

// A handler that holds the last owner can bring the destructor onto queue_ itself; stop() copes
// because onQueue() then runs its body directly.
WallpaperFileMonitor::~WallpaperFileMonitor() {
    stop();
}

// Runs the body on queue_ and returns when it has finished. A caller already on queue_ runs it
// inline, since waiting there for its own queue would block forever.
void WallpaperFileMonitor::onQueue(const std::function<void()>& body) {
    if (queue_->isCurrent()) {
        body();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    queue_->post([&body, &done] {
        body();
        done.set_value();
    });
    // The posted lambda refers to locals of this call, so it must finish before they go out of
    // scope.
    finished.wait();
}

void WallpaperFileMonitor::watch(const std::vector<fs::path>& paths) {
    auto requested = normalise(paths);
    // Cancelling the timers and clearing the events together keeps a burst on the old paths from
    // being reported after the new watches are in place.
    onQueue([this, &requested] {
        requestedPaths_ = requested;
        cancelPendingWork();
        pendingEvents_.clear();
        installWatches(requestedPaths_);
    });
}

void WallpaperFileMonitor::stop() {
    onQueue([this] {
        requestedPaths_.clear();
        cancelPendingWork();
        pendingEvents_.clear();
        cancelWatches();
    });
}

std::vector<fs::path> WallpaperFileMonitor::watchedPaths() {
    std::vector<fs::path> paths;
    onQueue([this, &paths] {
        for (const auto& item : watchedItems_) {
            paths.push_back(item.path);
        }
    });
    return paths;
}

std::size_t WallpaperFileMonitor::receivedEventCount() {
    std::size_t count = 0;
    onQueue([this, &count] { count = receivedEvents_; });
    return count;
}

std::string WallpaperFileMonitor::queueLabelInUse() const {
    return queue_->label();
}

// Spellings are compared after standardising, so {"/b/", "/a", "/b"} gives {"/a", "/b"}, whatever
// the order of the request.
std::vector<fs::path> WallpaperFileMonitor::normalise(const std::vector<fs::path>& paths) {
    std::vector<fs::path> result;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        fs::path standard = standardised(path);
        if (seen.insert(standard.string()).second) {
            result.push_back(standard);
        }
    }
    std::sort(result.begin(), result.end(),
              [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return result;
}

std::vector<fs::path> WallpaperFileMonitor::watchCandidates(const std::vector<fs::path>& requested) {
    // Keying by text merges folders reached from several requests and sorts them. With /s/x
    // present and /s/y missing, the result is /s and /s/x.
    std::map<std::string, fs::path> candidates;
    auto add = [&candidates](const fs::path& path) { candidates.emplace(path.string(), path); };
    for (const auto& path : requested) {
        if (pathExists(path)) {
            add(path);
            // A file's folder is watched too, because a new file renamed over the old one shows up
            // as a change in the folder.
            if (!isFolder(path)) {
                add(parentOf(path));
            }
            continue;
        }
        std::optional<fs::path> ancestor;
        fs::path at = parentOf(path);
        // For a missing /a/b/c/d where only /a exists, this tries /a/b/c, /a/b and then /a.
        // Reaching "/" ends the search without an ancestor.
        while (at != "/") {
            if (isFolder(at)) {
                ancestor = at;
                break;
            }
            fs::path up = parentOf(at);
            // A path that is its own parent would otherwise keep the loop running forever.
            if (up == at) {
                break;
            }
            at = up;
        }
        if (ancestor) {
            add(*ancestor);
            pelwarn::AppLogger::info("Wallpaper monitor using existing parent for missing path " +
                                     path.string() + ": " + ancestor->string());
        } else {
            pelwarn::AppLogger::info("Wallpaper monitor skipping missing path with no existing parent: " +
                                     path.string());
        }
    }
    std::vector<fs::path> result;
    for (auto& [text, path] : candidates) {
        result.push_back(path);
    }
    return result;
}

// Both containers are sorted, so the same events give the same text whatever their order of
// arrival, for example "Index.plist=delete+write".
std::string WallpaperFileMonitor::summary(const std::map<std::string, std::set<std::string>>& pendingEvents) {
    if (pendingEvents.empty()) {
        return "none";
    }
    std::string text;
    for (const auto& [name, events] : pendingEvents) {
        if (!text.empty()) {
            text += ", ";
        }
        text += name + "=";
        bool first = true;
        for (const auto& event : events) {
            text += (first ? "" : "+") + event;
            first = false;
        }
    }
    return text;
}

void WallpaperFileMonitor::cancelWatches() {
    for (auto& item : watchedItems_) {
        item.watcher.cancel();
    }
    watchedItems_.clear();
}

void WallpaperFileMonitor::cancelPendingWork() {
    debounceWorkItem_.cancel();
    debounceWorkItem_ = {};
    rearmWorkItem_.cancel();
    rearmWorkItem_ = {};
}

void WallpaperFileMonitor::installWatches(const std::vector<fs::path>& requested) {
    cancelWatches();
    std::weak_ptr<WallpaperFileMonitor> weak = weak_from_this();
    for (const auto& path : watchCandidates(requested)) {
        // A path can vanish between the check and the opening. Catching the error per path lets
        // the others still be watched, and this one is tried again at the next re-arm.
        try {
            platform::core::FileWatcher watcher(path.string(), kInterest, *queue_,
                                                [weak, path](const platform::core::FileChange& change) {
                                                    if (auto self = weak.lock()) {
                                                        self->record(path, change.events);
                                                    }
                                                });
            watchedItems_.push_back(WatchedItem{path, std::move(watcher)});
            pelwarn::AppLogger::info("Wallpaper monitor watching: " + path.string());
        } catch (const std::system_error&) {
            pelwarn::AppLogger::warning("Wallpaper monitor could not open path: " + path.string());
        }
    }
}

// Events are grouped by last path component, so watched paths with the same file name share one
// entry. "/" has no file name and uses its full text.
void WallpaperFileMonitor::record(const fs::path& watched, FileEvents events) {
    ++receivedEvents_;
    std::string key = watched.filename().string();
    if (key.empty()) {
        key = watched.string();
    }
    for (auto& name : eventNames(events)) {
        pendingEvents_[key].insert(std::move(name));
    }
    scheduleDebouncedCallback();
    scheduleRearm();
}

namespace {

platform::core::Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<platform::core::Clock::Duration>(std::chrono::duration<double>(value));
}

} // namespace

// Each event restarts the wait: with an interval of 0.5 s and events at 0, 0.3 and 0.6 s, one
// callback comes at about 1.1 s. Events closer together than the interval keep postponing it.
void WallpaperFileMonitor::scheduleDebouncedCallback() {
    debounceWorkItem_.cancel();
    std::weak_ptr<WallpaperFileMonitor> weak = weak_from_this();
    debounceWorkItem_ = platform::core::postAfter(
        *queue_, seconds(debounceInterval_),
        [weak] {
            if (auto self = weak.lock()) {
                self->fireCallback();
            }
        },
        clock_);
}

void WallpaperFileMonitor::scheduleRearm() {
    rearmWorkItem_.cancel();
    std::weak_ptr<WallpaperFileMonitor> weak = weak_from_this();
    rearmWorkItem_ = platform::core::postAfter(
        *queue_, seconds(debounceInterval_),
        [weak] {
            if (auto self = weak.lock()) {
                self->rearm();
            }
        },
        clock_);
}

// The events are cleared before onChange_ is posted, so the next burst starts with an empty
// summary.
void WallpaperFileMonitor::fireCallback() {
    debounceWorkItem_ = {};
    std::string text = summary(pendingEvents_);
    pendingEvents_.clear();
    pelwarn::AppLogger::info("Wallpaper monitor observed changes: " + text);
    if (onChange_) {
        callbackQueue_->post(onChange_);
    }
}

// Resolving the request anew moves a watch from an ancestor folder to a path that has since
// appeared, and from a replaced file to its successor. After stop() the request is empty and
// nothing is installed.
void WallpaperFileMonitor::rearm() {
    rearmWorkItem_ = {};
    if (!requestedPaths_.empty()) {
        installWatches(requestedPaths_);
    }
}

} // namespace marivolt
