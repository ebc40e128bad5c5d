#pragma once

// The desktop's Trash, laid out as freedesktop.org's desktops share it: a trashed item
// lies in <trash>/files/<name>, and <trash>/info/<name>.trashinfo says where it came from and
// when it was trashed:
//
//     [Trash Info]
//     Path=/home/me/Applications/Marivolt.app      (absolute, percent-encoded)
//     DeletionDate=2026-12-27T06:01:02             (local time)
//
// File managers list, restore and empty what is put here.

#include "Platform/core/Clock.hpp"

#include <filesystem>

namespace platform::foundation {

class Trash {
public:
    // The Trash at `folder`; the folders in it are made (0700) when an item is first trashed.
    // The clock gives the deletion dates.
    explicit Trash(std::filesystem::path folder, core::Clock& clock = core::defaultClock());

    // The user's own: <data home>/Trash (Paths::applicationSupport() is the data home).
    static Trash home();

    const std::filesystem::path& folder() const { return folder_; }

    // Moves the item (a link itself, not its target) into the Trash and returns where it now
    // lies. The name is the item's own, or "<stem> 2<extension>", "<stem> 3<extension>", ...
    // when the Trash holds that name already. The information file is made first, exclusively,
    // so two processes never take one name; an item on another file system is copied into the
    // Trash and then removed. Throws CocoaError; on failure the item stays where it was and no
    // information file is left.
    std::filesystem::path trashItem(const std::filesystem::path& item) const;

    // Moves an item that trashItem put here back to `destination` (where nothing may exist) and
    // removes its information file. Throws CocoaError; the item stays in the Trash on failure.
    void putBack(const std::filesystem::path& trashedItem, const std::filesystem::path& destination) const;

    // The information file of a name in the Trash.
    std::filesystem::path infoFile(const std::filesystem::path& trashedItem) const;

private:
    std::filesystem::path folder_;
    core::Clock* clock_;
};

} // namespace platform::foundation
