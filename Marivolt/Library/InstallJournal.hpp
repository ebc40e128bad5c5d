#pragma once

// The on-disk journal of one library install, so that an install cut short by the end of its
// process (a kill, a crash, a power cut) can be finished or taken back by the next process.
//
// An install creates its journal ("<library>/.install-<UUID>.journal", exclusively, mode 0600)
// before it stages anything, and holds an exclusive advisory lock on it for as long as it runs.
// Before the first file is put in place it writes the plan into it, flushed to disk: the
// identifier, the fingerprint the entity will have once saved, and every staged file
// (StagedFiles::Plan). When the install ends, either way, it removes the journal.
//
// recover() runs when the library opens. Every journal whose lock can be taken belongs to an
// install that ended without finishing: when the entity's fingerprint in the store is the one the
// journal names, the save happened and every file is finished forward; otherwise every file is
// taken back, so the entity and its files agree either way. An empty or unreadable journal ended
// before any file was placed. Then, when no install is running, hidden staged copies
// (".<name>.<UUID>.tmp") left in the staging folders are removed.

#include "Marivolt/Library/StagedFiles.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

class InstallJournal {
public:
    using path = std::filesystem::path;

    // Creates and locks a new journal in `folder`. Throws CocoaError when it cannot.
    explicit InstallJournal(const path& folder);
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;
    // Removes the journal.
    ~InstallJournal();

    const path& file() const { return file_; }
    // Writes the plan and flushes it to disk. Throws CocoaError when it cannot.
    void record(const std::string& identifier, const std::string& fingerprint,
                const std::vector<StagedFiles::Plan>& files);

    struct Outcome {
        std::string identifier;
        bool forward = false;
        bool operator==(const Outcome&) const = default;
    };
    // The entity's fingerprint now, nothing when there is no such entity; throws when the store
    // cannot say (the journal is then kept for the next open).
    using Fingerprint = std::function<std::optional<std::string>(const std::string& identifier)>;
    // Recovers every journal of `folder` whose install ended unfinished, then removes stale staged
    // copies from `stagingFolders` unless an install is running. Never throws.
    static std::vector<Outcome> recover(const path& folder, const std::vector<path>& stagingFolders,
                                        const Fingerprint& fingerprint);

    static bool isJournalName(const std::string& name);

private:
    path file_;
    int fd_ = -1;
};

} // namespace marivolt
