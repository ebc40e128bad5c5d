#pragma once

#include "Platform/core/Executor.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::core {

/// What happened to a watched file or folder (the vnode events of the other platform's dispatch
/// sources on files).
enum class FileEvents : std::uint32_t {
    none = 0,
    write = 1u << 0,      // contents changed; for a folder: an entry was added, removed or renamed
    deleted = 1u << 1,    // the watched item itself was removed
    renamed = 1u << 2,    // the watched item itself was moved or renamed
    attributes = 1u << 3, // mode, owner, times or link count changed
    all = (1u << 4) - 1,
};

constexpr FileEvents operator|(FileEvents a, FileEvents b) {
    return static_cast<FileEvents>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr FileEvents operator&(FileEvents a, FileEvents b) {
    return static_cast<FileEvents>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr FileEvents& operator|=(FileEvents& a, FileEvents b) {
    return a = a | b;
}
constexpr bool has(FileEvents set, FileEvents flags) {
    return (set & flags) != FileEvents::none;
}

/// One report of a watcher: the events seen together, and for a watched folder the name of the
/// entry they concern (empty when they concern the watched item itself).
struct FileChange {
    FileEvents events = FileEvents::none;
    std::string name;
    bool operator==(const FileChange&) const = default;
};

/// Watches one file or folder with inotify and reports changes on an executor. Events that arrive
/// together are merged per entry (one FileChange per entry name, in order of first appearance),
/// as a dispatch source merges its pending data; the caller does the debouncing.
///
/// Like a dispatch source on an open descriptor, the watch follows the item it was made on: after
/// the item is deleted or renamed, it reports that once and then (for deletion) falls silent;
/// watching the replacement of an atomically replaced file takes a new watcher.
class FileWatcher {
public:
    using Handler = std::function<void(const FileChange&)>;

    FileWatcher() = default;
    /// Throws std::system_error when the path cannot be watched (missing, no permission).
    FileWatcher(const std::string& path, FileEvents interest, Executor& target, Handler handler);
    ~FileWatcher() { cancel(); }
    FileWatcher(FileWatcher&&) noexcept = default;
    FileWatcher& operator=(FileWatcher&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }

    /// Stops the watcher: no handler call starts after cancel() returns.
    void cancel();
    bool isCancelled() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform::core
