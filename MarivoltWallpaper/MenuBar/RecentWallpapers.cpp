/*
 * Keeps the recent list in memory and mirrors it to the defaults suite. The constructor fills it
 * through read, and record merges new items, publishes the result and then stores it.
 */
#include "MarivoltWallpaper/MenuBar/RecentWallpapers.hpp"

#include "Platform/foundation/Json.hpp"

#include <algorithm>

namespace marivolt::wallpaper {

using platform::foundation::Data;
using platform::foundation::UserDefaults;

const std::shared_ptr<RecentWallpapers>& RecentWallpapers::shared() {
    // The pointer is left allocated, so no destructor runs for it while the process exits.
    static const auto* instance =
        new std::shared_ptr<RecentWallpapers>(std::make_shared<RecentWallpapers>(UserDefaults::appGroup()));
    return *instance;
}

std::optional<std::vector<PlaylistItem>> RecentWallpapers::read(const UserDefaults& suite) {
    auto data = suite.data(key);
    // The size is tested before parsing, which bounds the work a huge stored value can cause.
    if (!data || data->size() > maximumStoredBytes)
        return std::nullopt;
    try {
        auto json = platform::foundation::parseJson(*data);
        if (!json.is_array())
            return std::nullopt;
        std::vector<PlaylistItem> list;
        list.reserve(json.size());
        // One element that fromJSON rejects by throwing discards the whole list, not just that
        // element.
        for (const auto& element : json)
            list.push_back(PlaylistItem::fromJSON(element));
        return list;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RecentWallpapers::RecentWallpapers(UserDefaults suite) : suite_(std::move(suite)) {
    if (auto stored = read(suite_))
        items.set(std::move(*stored));
}

void RecentWallpapers::record(const std::vector<PlaylistItem>& recorded) {
    auto list = items.get();
    // Walking backwards while inserting at the front keeps the given order. Recording A, B, A over
    // C, B gives A C B, then B A C, then A B C.
    for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) {
        std::erase_if(list, [&](const PlaylistItem& entry) { return entry.marivoltId == it->marivoltId; });
        list.insert(list.begin(), *it);
    }
    // The front is the newest, so the cut drops the oldest entries.
    if (list.size() > capacity)
        list.resize(capacity);
    if (list == items.get())
        return;
    items.set(list);
    try {
        suite_.set(Data(platform::foundation::writeJsonData(encodeItems(list))), key);
    } catch (const std::exception&) {
        // An item that cannot be encoded, or a suite that cannot be written: the list stays
        // published and the stored value is left as it was.
    }
}

} // namespace marivolt::wallpaper
