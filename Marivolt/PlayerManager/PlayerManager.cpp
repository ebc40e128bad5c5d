#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/SerialExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"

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
        auto manager = make(PlaybackStore::shared(), true, std::move(provider), std::move(events));
        manager->writeInBackground();
        return manager;
    }();
    return instance;
}

// A commit waiting for its background save. The main thread makes the edits that store it (from
// what the suite holds then, with every key the value gives: see PlaybackStore::saveEdits) and
// hands them over here; the queue takes them and only writes them, so it reads nothing of the
// suite's values and none of this process's records of them. `value` is the committed
// configuration itself, for the main thread alone.
struct PlayerManager::PendingWrite {
    std::mutex mutex; // guards everything below but `writing`, `queue` and `quit`
    std::optional<PlayerConfiguration> value; // the latest commit while it waits (main thread)
    std::vector<PlaybackStore::Edit> edits;   // what writes the latest commit, until taken
    // Whether `edits` were made for the latest commit. A commit made while the queue writes is
    // not made into edits then (the suite is held by that write, and reading it would wait): the
    // queue asks the main thread for them when it is done.
    bool editsMade = false;
    std::uint64_t generation = 0;             // of the latest commit
    std::uint64_t written = 0;                // of the latest commit written
    bool scheduled = false;
    bool inFlight = false; // the queue took the edits and writes them now
    platform::foundation::NotificationObserverToken quit;
    // Held across a write, so that each write stores the latest edits and none lands after a newer one.
    std::mutex writing;
    std::shared_ptr<platform::core::SerialExecutor> queue;
};

namespace {
// Set while this thread writes a waiting commit: the store's flush before a read is then skipped
// (the write's own observers read the suite on this thread as it delivers the change).
thread_local bool writingPending = false;
} // namespace

PlayerManager::~PlayerManager() {
    if (pendingWrite_) {
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(pendingWrite_->quit);
        store_.setPendingSaveFlush(pendingFlushID_, nullptr);
    }
    flushPendingWrite();
}

void PlayerManager::writeInBackground() {
    if (pendingWrite_)
        return;
    pendingWrite_ = std::make_shared<PendingWrite>();
    pendingWrite_->queue = platform::core::SerialExecutor::make("PlayerManager.write");
    // The application's end, posted on the main thread before the process goes: what waits is
    // written before the handler returns.
    std::weak_ptr<PendingWrite> pending = pendingWrite_;
    auto flush = [pending, store = store_] {
        if (auto p = pending.lock())
            writePending(p, store);
    };
    pendingWrite_->quit = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(quitNotification), std::nullopt, nullptr,
        [flush](const platform::foundation::Notification&) { flush(); });
    // Anyone else in this process who reads or saves the configuration through a store over the
    // same suite (the playlists, the diagnostics) writes what waits first: a read never misses a
    // commit, and a save is never overwritten by an older commit landing after it.
    pendingFlushID_ = store_.setPendingSaveFlush(0, [flush] {
        if (!writingPending)
            flush();
    });
}

void PlayerManager::writePending(const std::shared_ptr<PendingWrite>& shared, const PlaybackStore& store) {
    PendingWrite& pending = *shared;
    const bool onMain = MainExecutor::isMainThread();
    std::lock_guard writing(pending.writing);
    std::vector<PlaybackStore::Edit> edits;
    std::uint64_t generation = 0;
    {
        std::unique_lock lock(pending.mutex);
        pending.scheduled = false;
        if (pending.written == pending.generation)
            return;
        if (!pending.editsMade) {
            // Only the main thread reads the suite's values: elsewhere the edits are asked for.
            if (!onMain)
                return;
            const PlayerConfiguration value = *pending.value;
            generation = pending.generation;
            lock.unlock();
            writingPending = true; // holding `writing`: a read of the store must not flush
            auto made = store.saveEdits(value, true);
            writingPending = false;
            lock.lock();
            if (pending.generation == generation) {
                pending.edits = std::move(made);
                pending.editsMade = true;
            } else {
                made.clear(); // a newer commit came meanwhile (an observer's): made on its own
            }
            if (!pending.editsMade)
                return;
        }
        edits = std::exchange(pending.edits, {});
        pending.editsMade = false;
        generation = pending.generation;
        pending.inFlight = true;
    }
    writingPending = true;
    store.writeEdits(std::move(edits)); // logs a failure: the value stays in memory, as a failed save
    writingPending = false;
    bool ask = false;
    {
        std::lock_guard lock(pending.mutex);
        pending.written = generation;
        pending.inFlight = false;
        ask = pending.written != pending.generation && !pending.editsMade && !onMain;
    }
    if (ask)
        askForEdits(shared, store);
}

void PlayerManager::askForEdits(const std::shared_ptr<PendingWrite>& shared, const PlaybackStore& store) {
    std::weak_ptr<PendingWrite> weak = shared;
    MainExecutor::shared().post([weak, store] {
        auto pending = weak.lock();
        if (!pending)
            return;
        std::uint64_t generation = 0;
        std::optional<PlayerConfiguration> value;
        {
            std::lock_guard lock(pending->mutex);
            if (pending->editsMade || pending->inFlight || pending->written == pending->generation)
                return; // made already, or the write running now asks again when it ends
            generation = pending->generation;
            value = pending->value;
        }
        auto edits = store.saveEdits(*value, true);
        bool post = false;
        {
            std::lock_guard lock(pending->mutex);
            if (pending->generation != generation || pending->editsMade)
                return;
            pending->edits = std::move(edits);
            pending->editsMade = true;
            post = !std::exchange(pending->scheduled, true);
        }
        if (post)
            pending->queue->post([pending, store] { writePending(pending, store); });
    });
}

bool PlayerManager::isWritingPendingCommit() const {
    if (!pendingWrite_)
        return false;
    std::lock_guard lock(pendingWrite_->mutex);
    return pendingWrite_->inFlight;
}

void PlayerManager::flushPendingWrite() {
    if (pendingWrite_)
        writePending(pendingWrite_, store_);
}

bool PlayerManager::hasPendingWrite() const {
    if (!pendingWrite_)
        return false;
    std::lock_guard lock(pendingWrite_->mutex);
    return pendingWrite_->written != pendingWrite_->generation;
}

PlayerConfiguration PlayerManager::freshConfiguration() const {
    if (pendingWrite_) {
        std::unique_lock lock(pendingWrite_->mutex);
        if (pendingWrite_->written != pendingWrite_->generation)
            return *pendingWrite_->value;
    }
    return store_.configuration();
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
    if (!pendingWrite_ || !next.surfaces.desktopSameAs.empty()) {
        // Linked desktops make the save store more than `next` (the changed queue copied to the
        // rest of the group, read against what is stored): such a commit is saved at once, after
        // whatever waits, so that the next read gives what was stored.
        flushPendingWrite();
        store_.save(next);
    } else {
        // Made here, on the main thread, where the suite's values and the store's records of them
        // are read; what they replace is freed here too. While the queue writes, the suite is
        // held: the edits are made when it is done (askForEdits).
        bool writing = false;
        {
            std::lock_guard lock(pendingWrite_->mutex);
            writing = pendingWrite_->inFlight;
        }
        std::vector<PlaybackStore::Edit> edits;
        if (!writing)
            edits = store_.saveEdits(next, true);
        std::optional<PlayerConfiguration> value(next);
        bool post = false;
        bool ask = false;
        {
            std::lock_guard lock(pendingWrite_->mutex);
            std::swap(pendingWrite_->value, value);
            std::swap(pendingWrite_->edits, edits);
            pendingWrite_->editsMade = !writing;
            ++pendingWrite_->generation;
            if (!writing)
                post = !std::exchange(pendingWrite_->scheduled, true);
            else
                ask = !pendingWrite_->inFlight; // the write ended meanwhile and asked for nothing
        }
        if (ask)
            askForEdits(pendingWrite_, store_);
        if (post)
            pendingWrite_->queue->post([pending = pendingWrite_, store = store_] { writePending(pending, store); });
    }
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
