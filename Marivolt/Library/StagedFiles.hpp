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
//
// A process that ends between place() and commit() cannot undo. plan() describes the staged files
// (each with the identity of its incoming content) for a journal kept on disk, and the next
// process finishes each file forward (finishForward) or takes it back (revert) from that
// description alone, whatever step the placement had reached.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace marivolt {

class StagedFiles {
public:
    using path = std::filesystem::path;

    // One staged file as a journal keeps it.
    struct Plan {
        path destination;
        path staged;
        // The incoming content's file (device and inode): where it is tells how far it got.
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::optional<path> movedFrom;
        std::optional<path> removeFrom;
        bool operator==(const Plan&) const = default;
    };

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
    // the earlier ones still in place (undo() reverts them). `afterEach` is called with the count
    // placed so far after each one.
    void place(const std::function<void(std::size_t)>& afterEach = {});
    // Reverts everything staged or placed; never throws (what cannot be reverted stays as it is).
    void undo() noexcept;
    // Removes the earlier contents and the sources of cross-device moves; nothing can be undone
    // afterwards. Never throws.
    void commit() noexcept;

    // The staged files, in staging order.
    std::vector<Plan> plan() const;
    // For a process that ended after its entity was saved: puts the incoming content in place
    // where it is not yet, then drops the earlier content and the source of a cross-device move.
    static void finishForward(const Plan& plan) noexcept;
    // For a process that ended before: puts the earlier content back where it was exchanged,
    // gives a moved incoming file back to where it came from when that place is free, and
    // removes the rest of the incoming content.
    static void revert(const Plan& plan) noexcept;
    // Whether `name` has the form of a staged name (".<name>.<UUID>.tmp").
    static bool isStagedName(std::string_view name);

private:
    struct Entry {
        path destination;
        path staged;
        std::optional<path> movedFrom;  // renamed out of here: given back on undo
        std::optional<path> removeFrom; // copied across file systems for a move: removed at commit
        bool placed = false;
        bool exchanged = false; // the staged name holds the destination's earlier content
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
    };

    // Notes the identity of the content now under the entry's staged name.
    static void identify(Entry& entry);

    // Creates a new, empty staged file beside `to` and gives its path and open descriptor.
    static path createStaged(const path& to, int& fd);

    std::vector<Entry> entries_;
    bool finished_ = false;
};

} // namespace marivolt
