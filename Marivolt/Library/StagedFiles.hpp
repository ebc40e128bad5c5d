#pragma once

// Puts several library files in place as one step that can be undone until it is committed.
//
// Each incoming file (or block of bytes) is first staged beside its destination under a hidden
// name created exclusively (".<name>.<UUID>.tmp"), so putting it in place is a rename inside one
// folder. place() then renames every staged file into place in staging order: over an existing
// destination the two are exchanged in one step (renameat2 RENAME_EXCHANGE), so a reader never
// finds the destination missing and its earlier content stays under the staged name; a new
// destination is taken without replacing anything. undo() puts every earlier content back, gives
// moved incoming files back to where they came from and removes the staged files; commit() drops
// the earlier contents. Failures are CocoaErrors naming the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace marivolt {

class StagedFiles {
public:
    using path = std::filesystem::path;

    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    // Undoes whatever was not committed.
    ~StagedFiles();

    // Stages the file at `from` for `to`. With `move` the file is renamed into the staged name
    // when both lie on one file system (and copied, then removed at commit, otherwise); without it
    // it is copied and `from` stays. Nothing is staged when `from` is `to`.
    void stageFile(const path& from, const path& to, bool move);
    // Stages the bytes for `to`.
    void stageData(std::span<const std::uint8_t> data, const path& to);

    // Renames every staged file into place, in staging order; the first failure is thrown with
    // the earlier ones still in place (undo() reverts them).
    void place();
    // Reverts everything staged or placed; never throws (what cannot be reverted stays as it is).
    void undo() noexcept;
    // Removes the earlier contents and the sources of cross-device moves; nothing can be undone
    // afterwards. Never throws.
    void commit() noexcept;

private:
    struct Entry {
        path destination;
        path staged;
        std::optional<path> movedFrom;  // renamed out of here: given back on undo
        std::optional<path> removeFrom; // copied across file systems for a move: removed at commit
        bool placed = false;
        bool exchanged = false; // the staged name holds the destination's earlier content
    };

    // Creates a new, empty staged file beside `to` and gives its path and open descriptor.
    static path createStaged(const path& to, int& fd);

    std::vector<Entry> entries_;
    bool finished_ = false;
};

} // namespace marivolt
