#pragma once

#include "Platform/core/Clock.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/FileWatcher.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/core/WorkHandle.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

// Watches the system wallpaper store's files (and any other files and folders) and calls its
// owner back once per burst of changes, debounceInterval after the last event. Watches follow
// atomic replacements and files that do not exist yet: a missing path is watched through its
// nearest existing ancestor folder, and every burst re-arms the watches on the requested paths.
//
// Events are named "write", "delete", "rename" and "attrib" (inotify's changes mapped onto them;
// "unknown" when none applies). State lives on the monitor's own serial executor; watch() and
// stop() may be called from any thread and return once done. onChange runs on callbackQueue.
class WallpaperFileMonitor : public std::enable_shared_from_this<WallpaperFileMonitor> {
public:
    static constexpr const char* queueLabel = "com.pelwarn.marivolt.wallpaper-file-monitor";

    static std::shared_ptr<WallpaperFileMonitor>
    make(std::shared_ptr<platform::core::Executor> callbackQueue, double debounceInterval,
         std::function<void()> onChange, platform::core::Clock& clock = platform::core::defaultClock());
    ~WallpaperFileMonitor();
    WallpaperFileMonitor(const WallpaperFileMonitor&) = delete;
    WallpaperFileMonitor& operator=(const WallpaperFileMonitor&) = delete;

    // Replaces every watch with watches for these paths (an empty list stops watching) and drops
    // pending events and callbacks.
    void watch(const std::vector<std::filesystem::path>& paths);
    void stop();

    // The paths watched right now, ascending (for diagnostics and tests).
    std::vector<std::filesystem::path> watchedPaths();
    // How many file events reached the monitor since it was made (for diagnostics and tests).
    std::size_t receivedEventCount();
    // The label of the monitor's own serial executor.
    std::string queueLabelInUse() const;

    // The summary logged with each callback: "none", or "name=event+event, name=event".
    static std::string summary(const std::map<std::string, std::set<std::string>>& pendingEvents);
    // The standardised, de-duplicated, sorted form of a request.
    static std::vector<std::filesystem::path> normalise(const std::vector<std::filesystem::path>& paths);
    // What to watch for a request: existing paths (and the folder of an existing file), or the
    // nearest existing ancestor folder of a missing one (never "/"). Logs the fallbacks.
    static std::vector<std::filesystem::path>
    watchCandidates(const std::vector<std::filesystem::path>& requested);

private:
    struct WatchedItem {
        std::filesystem::path path;
        platform::core::FileWatcher watcher;
    };

    WallpaperFileMonitor(std::shared_ptr<platform::core::Executor> callbackQueue, double debounceInterval,
                         std::function<void()> onChange, platform::core::Clock& clock);

    void onQueue(const std::function<void()>& body);
    void installWatches(const std::vector<std::filesystem::path>& requested);
    void cancelWatches();
    void cancelPendingWork();
    void record(const std::filesystem::path& watched, platform::core::FileEvents events);
    void scheduleDebouncedCallback();
    void scheduleRearm();
    void fireCallback();
    void rearm();

    std::shared_ptr<platform::core::SerialExecutor> queue_;
    std::shared_ptr<platform::core::Executor> callbackQueue_;
    platform::core::Clock& clock_;
    double debounceInterval_;
    std::function<void()> onChange_;

    // Every field below is touched only on queue_.
    std::vector<std::filesystem::path> requestedPaths_;
    std::vector<WatchedItem> watchedItems_;
    platform::core::WorkHandle debounceWorkItem_;
    platform::core::WorkHandle rearmWorkItem_;
    std::map<std::string, std::set<std::string>> pendingEvents_;
    std::size_t receivedEvents_ = 0;
};

} // namespace marivolt
