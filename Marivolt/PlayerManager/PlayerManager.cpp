#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <mutex>
#include <random>

namespace marivolt {

using pelwarn::AppLogger;
using platform::core::MainExecutor;

namespace {

std::string shortID(const std::optional<platform::foundation::UUID>& id) {
    return id ? id->uuidString().substr(0, 8) : "nil";
}

std::string modeName(DisplayMode mode) {
    return mode == DisplayMode::mirrored ? "mirrored" : "individual";
}

struct SystemScreens {
    std::mutex mutex;
    PlayerManager::ScreensProvider provider;
    PlayerManager::ScreenEvents events;
};
SystemScreens& systemScreens() {
    static SystemScreens screens;
    return screens;
}

} // namespace

PlayerManager::PlayerManager(PlaybackStore store, ScreensProvider screensProvider, ScreenEvents events)
    : configuration(PlayerConfiguration{}), current(PlayerArrangement::individual({})),
      selectedPlayerID(std::nullopt), currentlyPlaying(std::set<std::string>{}),
      selectedSurface(std::nullopt), store_(std::move(store)), screensProvider_(std::move(screensProvider)),
      events_(std::move(events)), speedPreferences_(PlaybackSpeedPreferences::make(store_.suite())) {}

std::shared_ptr<PlayerManager> PlayerManager::make(PlaybackStore store, bool observeScreens,
                                                   ScreensProvider screensProvider, ScreenEvents events) {
    std::shared_ptr<PlayerManager> manager(
        new PlayerManager(std::move(store), std::move(screensProvider), std::move(events)));
    manager->configuration = manager->freshConfiguration();
    manager->setupObservers(observeScreens);
    manager->update();
    return manager;
}

void PlayerManager::setSystemScreens(ScreensProvider provider, ScreenEvents events) {
    auto& screens = systemScreens();
    std::lock_guard lock(screens.mutex);
    screens.provider = std::move(provider);
    screens.events = std::move(events);
}

std::shared_ptr<PlayerManager> PlayerManager::shared() {
    static const std::shared_ptr<PlayerManager> instance = [] {
        auto& screens = systemScreens();
        std::unique_lock lock(screens.mutex);
        auto provider =
            screens.provider ? screens.provider : ScreensProvider([] { return std::vector<ScreenRef>{}; });
        auto events = screens.events;
        lock.unlock();
        return make(PlaybackStore::shared(), true, std::move(provider), std::move(events));
    }();
    return instance;
}

void PlayerManager::setupObservers(bool observeScreens) {
    std::weak_ptr<PlayerManager> weak = weak_from_this();
    store_.configurationPublisher(false)
        .receiveOn(MainExecutor::shared())
        .sink([weak](const PlayerConfiguration&) {
            if (auto self = weak.lock())
                self->reloadFromStore();
        })
        .store(cancellables_);
    if (observeScreens && events_.parametersChanged) {
        auto& clock = events_.clock ? *events_.clock : platform::core::defaultClock();
        events_.parametersChanged->debounce(screenDebounce, MainExecutor::shared(), clock)
            .sink([weak](const platform::reactive::Void&) {
                if (auto self = weak.lock())
                    self->screenConfigurationDidChange();
            })
            .store(cancellables_);
    }
}

void PlayerManager::screenConfigurationDidChange() {
    AppLogger::info("Screen configuration changed", __FILE__, "screenConfigurationDidChange()", __LINE__);
    update();
}

void PlayerManager::reloadFromStore() {
    auto fresh = freshConfiguration();
    if (fresh != configuration.get())
        configuration = fresh;
    update();
}

std::vector<ScreenRef> PlayerManager::connectedScreens() const {
    return uniqueScreens(screensProvider_());
}

std::vector<platform::foundation::UUID> PlayerManager::connectedDisplayIDs() const {
    std::vector<UUID> ids;
    for (const auto& screen : connectedScreens())
        ids.push_back(*screen->uuid);
    return ids;
}

std::optional<platform::foundation::UUID> PlayerManager::firstConnectedDisplay() const {
    auto ids = connectedDisplayIDs();
    return ids.empty() ? std::nullopt : std::optional(ids.front());
}

void PlayerManager::commit(const PlayerConfiguration& next) {
    store_.save(next);
    if (next != configuration.get())
        configuration = next;
    update();
}

void PlayerManager::update() {
    const auto screens = connectedScreens();
    auto stored = freshConfiguration();
    std::vector<UUID> ids;
    for (const auto& screen : screens)
        ids.push_back(*screen->uuid);
    if (!ids.empty() && stored.adoptNewDisplays(ids, ids.front())) {
        AppLogger::info("New display: Same as the main display", __FILE__, "update()", __LINE__);
        commit(stored);
    }
    AppLogger::info("Update triggered", __FILE__, "update()", __LINE__);

    const auto config = configuration.get();
    auto arrangement = [&] {
        if (config.mode == DisplayMode::mirrored)
            return PlayerArrangement::mirrored(MirroredPlayerItem({config.mirrored.currentItem()}, screens));
        std::vector<PlayerItem> items;
        for (const auto& screen : screens) {
            std::optional<PlaylistItem> item;
            if (auto found = config.individual.find(*screen->uuid); found != config.individual.end())
                item = found->second.currentItem();
            items.emplace_back(screen, PlayerItemState{item});
        }
        return PlayerArrangement::individual(std::move(items));
    }();
    if (arrangement != current.get()) {
        AppLogger::info("PlayerArrangement changed, updating to " + arrangement.description() + " for " +
                            modeName(config.mode),
                        __FILE__, "update()", __LINE__);
        current = arrangement;
        updateSelection();
    }
    updatePlaying();
}

void PlayerManager::updatePlaying() {
    const auto config = configuration.get();
    std::set<std::string> playing;
    if (const auto& mirrored = config.surfaces.mirroredLockScreens; mirrored && mirrored->hasCurrentItem())
        playing.insert(mirrored->currentItem()->marivoltId);
    for (const auto& [display, queue] : config.surfaces.lockScreens)
        if (queue.hasCurrentItem())
            playing.insert(queue.currentItem()->marivoltId);
    for (const auto& item : current.get().playerItems())
        if (item.state.currentItem)
            playing.insert(item.state.currentItem->marivoltId);
    currentlyPlaying = playing;
    if (const auto selected = selectedSurface.get()) {
        const auto surfaces = config.playingSurfaces(connectedDisplayIDs());
        if (std::find(surfaces.begin(), surfaces.end(), *selected) == surfaces.end())
            selectedSurface = std::nullopt;
    }
}

void PlayerManager::updateSelection() {
    const auto items = current.get().playerItems();
    const auto mode = configuration.get().mode;
    std::string ids = "[";
    for (std::size_t i = 0; i < items.size(); ++i)
        ids += (i ? ", \"" : "\"") + shortID(items[i].id) + "\"";
    ids += "]";
    AppLogger::info("UpdateSelection: mode=" + modeName(mode) +
                        ", currentSelection=" + shortID(selectedPlayerID.get()) + ", newItemIDs=" + ids,
                    __FILE__, "updateSelection()", __LINE__);
    const auto first = items.empty() ? std::nullopt : std::optional(items.front().id);
    if (mode == DisplayMode::mirrored) {
        selectedPlayerID = first;
        AppLogger::info("Mirrored mode: selecting mirrored item: " + shortID(first), __FILE__,
                        "updateSelection()", __LINE__);
        return;
    }
    if (lastSelectedPlayerID_ && std::any_of(items.begin(), items.end(), [&](const PlayerItem& i) {
            return i.id == *lastSelectedPlayerID_;
        })) {
        AppLogger::info("Restoring individual selection: " + shortID(lastSelectedPlayerID_), __FILE__,
                        "updateSelection()", __LINE__);
        selectedPlayerID = lastSelectedPlayerID_;
        return;
    }
    AppLogger::info("No valid last selection, picking first: " + shortID(first), __FILE__,
                    "updateSelection()", __LINE__);
    selectedPlayerID = first;
}

void PlayerManager::selectPlayer(const std::optional<UUID>& id) {
    if (!id || id == selectedPlayerID.get())
        return;
    const auto items = current.get().playerItems();
    if (std::none_of(items.begin(), items.end(), [&](const PlayerItem& i) { return i.id == *id; }))
        return;
    if (configuration.get().mode == DisplayMode::individual)
        lastSelectedPlayerID_ = id;
    selectedPlayerID = id;
}

void PlayerManager::setPlaybackMode(const PlaybackMode& mode) {
    auto c = freshConfiguration();
    if (c.mode == DisplayMode::mirrored) {
        c.mirrored.playbackMode = mode;
    } else {
        auto target = selectedPlayerID.get();
        if (!target && !c.individual.empty())
            target = c.individual.begin()->first;
        if (target)
            if (auto found = c.individual.find(*target); found != c.individual.end())
                found->second.playbackMode = mode;
    }
    commit(c);
}

void PlayerManager::setPlaybackMode(const PlaybackMode& mode, const UUID& display) {
    auto c = freshConfiguration();
    if (auto found = c.individual.find(display); found != c.individual.end())
        found->second.playbackMode = mode;
    commit(c);
}

void PlayerManager::setShuffled(bool shuffled) {
    auto c = freshConfiguration();
    if (c.mode == DisplayMode::individual) {
        for (auto& [display, queue] : c.individual)
            applyShuffle(shuffled, queue);
    } else {
        applyShuffle(shuffled, c.mirrored);
    }
    commit(c);
}

void PlayerManager::setShuffled(bool shuffled, const UUID& display) {
    auto c = freshConfiguration();
    if (auto found = c.individual.find(display); found != c.individual.end())
        applyShuffle(shuffled, found->second);
    commit(c);
}

void PlayerManager::applyShuffle(bool shuffled, PlayerQueue& queue) const {
    queue.isShuffled = shuffled;
    const auto currentItem = queue.currentItem();
    if (shuffled) {
        static thread_local std::mt19937_64 random{std::random_device{}()};
        std::shuffle(queue.items.begin(), queue.items.end(), random);
    } else if (queue.sourcePlaylistId) {
        const auto playlists = store_.playlists();
        const auto found = std::find_if(playlists.begin(), playlists.end(),
                                        [&](const Playlist& p) { return p.id == *queue.sourcePlaylistId; });
        if (found != playlists.end())
            queue.items = found->items;
    }
    queue.index = 0;
    if (currentItem) {
        const auto at = std::find_if(queue.items.begin(), queue.items.end(), [&](const PlaylistItem& item) {
            return item.marivoltId == currentItem->marivoltId;
        });
        if (at != queue.items.end())
            queue.index = at - queue.items.begin();
    }
}

void PlayerManager::setDisplayMode(DisplayMode mode) {
    auto c = freshConfiguration();
    if (c.mode == mode)
        return;
    const auto ids = connectedDisplayIDs();
    std::optional<UUID> primary;
    for (const auto& id : ids)
        if (!c.isExcluded(id)) {
            primary = id;
            break;
        }
    if (!primary && !ids.empty())
        primary = ids.front();
    c.setMirrored(mode == DisplayMode::mirrored, ids, primary);
    commit(c);
}

} // namespace marivolt
