#pragma once

// The wallpapers the agent played most recently, newest first, at most `capacity`, each
// `marivoltId` once. Kept in the application-group suite under "recentWallpapers" as the JSON
// array of the items' standard forms, so the list survives restarts. Only the agent writes it:
// the status item records what plays, each new menu-bar panel takes a snapshot. Main thread only.

#include "Marivolt/Model/PlaylistItem.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace marivolt::wallpaper {

class RecentWallpapers : public platform::reactive::ObservableObject {
public:
    static constexpr std::size_t capacity = 12;
    static constexpr const char* key = "recentWallpapers";
    // A stored value larger than this is not read (it reads as an empty list).
    static constexpr std::size_t maximumStoredBytes = 1 << 20;

    // The agent's list over the application-group suite, made on first use, never released.
    static const std::shared_ptr<RecentWallpapers>& shared();

    // Loads the stored list: none, one too large, or one that is not an array of items gives an
    // empty list, and the stored value stays as it is until the list changes.
    explicit RecentWallpapers(platform::foundation::UserDefaults suite);

    platform::reactive::Published<std::vector<PlaylistItem>> items{*this, {}};

    // Puts `recorded` at the front (in their order, each id once, the first of a repeated id
    // kept), then the earlier entries of other ids, cut to `capacity`. An unchanged list is
    // neither published nor written. Never throws.
    void record(const std::vector<PlaylistItem>& recorded);

    const platform::foundation::UserDefaults& suite() const { return suite_; }

    // The stored value's list, or none when it is missing, too large or not an array of items.
    static std::optional<std::vector<PlaylistItem>> read(const platform::foundation::UserDefaults& suite);

private:
    platform::foundation::UserDefaults suite_;
};

} // namespace marivolt::wallpaper
