/*
 * Builds the values a menu-bar panel shows from the player's arrangement and configuration, with
 * speeds, favourites, playlists and performance samples mixed in. The factory picks a display,
 * collects the recent wallpapers, subscribes and starts a repeating timer, in that order. Changes
 * of arrangement, configuration or playlists lead to a full refresh, which recomputes pages,
 * selection, transport flags and queue; speed, favourite and performance changes take shorter
 * paths of their own. The selected surface is the state that ties these together: its queue
 * decides what is now playing, and speed and favourite are then looked up by that item's id.
 */
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "MarivoltWallpaper/Agent/AgentLoginItem.hpp"
#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelServices.hpp"
#include "MarivoltWallpaper/Players/PowerPlaybackMonitor.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/URL.hpp"

#include <algorithm>
#include <climits>
#include <set>

namespace marivolt::wallpaper {

using platform::core::MainExecutor;
using platform::foundation::UUID;

namespace {

// Gives a copy of the item, or nothing for a null queue or one without a current item, so callers
// can pass the result of queueOf unchecked.
std::optional<PlaylistItem> currentItem(const PlayerQueue* queue) {
    if (!queue || !queue->hasCurrentItem())
        return std::nullopt;
    // The index is signed, so hasCurrentItem has to be asked before the cast: a negative index
    // would become a huge position.
    return queue->items[std::size_t(queue->index)];
}

// The queue a surface plays, as PlayerConfiguration::queue gives it, without copying it (a
// refresh reads every page's queue; queues can hold a thousand items).
const PlayerQueue* queueOf(const PlayerConfiguration& configuration, const SurfaceID& surface) {
    // The pointer returned lies inside the configuration and is good only as long as that object
    // is alive and unchanged. A display without an entry of its own gives null; links between
    // displays are not followed here.
    switch (surface.kind()) {
    case SurfaceID::Case::desktops:
        return &configuration.mirrored;
    case SurfaceID::Case::lockScreens:
        return configuration.surfaces.mirroredLockScreens ? &*configuration.surfaces.mirroredLockScreens
                                                          : nullptr;
    case SurfaceID::Case::desktop: {
        auto found = configuration.individual.find(*surface.display());
        return found == configuration.individual.end() ? nullptr : &found->second;
    }
    case SurfaceID::Case::lockScreen: {
        auto found = configuration.surfaces.lockScreens.find(*surface.display());
        return found == configuration.surfaces.lockScreens.end() ? nullptr : &found->second;
    }
    }
    return nullptr;
}

// A queue's shape without its items: only its current item, so that whether it has one is kept.
PlayerQueue shapeOf(const PlayerQueue& queue) {
    PlayerQueue shape;
    // A queue of 1000 items at index 7 becomes one item, the eighth, at index 0. A queue without a
    // current item stays empty, so hasCurrentItem can still tell the two apart.
    if (queue.hasCurrentItem())
        shape.items.push_back(queue.items[std::size_t(queue.index)]);
    shape.index = 0;
    shape.sourcePlaylistId = queue.sourcePlaylistId;
    shape.playbackMode = queue.playbackMode;
    shape.isDisabled = queue.isDisabled;
    shape.isShuffled = queue.isShuffled;
    return shape;
}

// The configuration with every desktop queue reduced to its shape: what a Lock Screen assignment
// reads of the desktops (whether they have something to show) and everything it changes are kept,
// without copying every item of every queue.
PlayerConfiguration lockScreenShape(const PlayerConfiguration& configuration) {
    PlayerConfiguration shape;
    shape.version = configuration.version;
    shape.playbackState = configuration.playbackState;
    shape.mode = configuration.mode;
    shape.scalingMode = configuration.scalingMode;
    shape.mirrored = shapeOf(configuration.mirrored);
    for (const auto& [display, queue] : configuration.individual)
        shape.individual.emplace(display, shapeOf(queue));
    shape.isLooping = configuration.isLooping;
    shape.playbackRequestID = configuration.playbackRequestID;
    // Copied whole, unlike the desktop queues, because the trial assignment in refresh reads and
    // changes the Lock Screen queues, links and slots held here.
    shape.surfaces = configuration.surfaces;
    return shape;
}

SlotRole roleOf(const SurfaceID& surface) {
    return surface.isDesktop() ? SlotRole::desktop : SlotRole::lockScreen;
}

// The display whose desktop queue a display shows in individual mode: its desktop links
// followed to a display without one, or to one already seen.
UUID desktopLinkEnd(const PlayerConfiguration& configuration, UUID display) {
    // The starting display counts as seen, so a cycle ends too. With A linked to B and B to C, A
    // gives C; with A to B and B back to A, A gives B, because A cannot be inserted a second time.
    std::set<UUID> seen{display};
    for (;;) {
        auto link = configuration.surfaces.desktopSameAs.find(display);
        if (link == configuration.surfaces.desktopSameAs.end() || !seen.insert(link->second).second)
            return display;
        display = link->second;
    }
}

// Accepts a file URL or an absolute path; any other text counts as a missing file. The error_code
// overload makes an unreadable path answer false instead of throwing.
bool fileExists(const std::string& url) {
    std::optional<std::filesystem::path> path;
    if (auto parsed = platform::foundation::URL::parse(url); parsed && parsed->isFileURL())
        path = parsed->filePath();
    else if (!url.empty() && url.front() == '/')
        path = url;
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

} // namespace

std::shared_ptr<MenuBarPanelModel> MenuBarPanelModel::make(
    std::shared_ptr<PlayerManager> playerManager, std::shared_ptr<RecentWallpapers> recents,
    std::shared_ptr<FavoriteWallpapers> favoriteWallpapers, PlaybackStore store,
    std::optional<UUID> openedOnDisplay, std::function<void()> openApp, Environment environment) {
    // The constructor is private and the deleter is custom, so the pointer is built from a plain
    // new instead of make_shared. On another thread the last release only queues the delete, and
    // the object is destroyed when the main executor gets to it.
    std::shared_ptr<MenuBarPanelModel> model(
        new MenuBarPanelModel(std::move(playerManager), std::move(favoriteWallpapers), std::move(store),
                              std::move(openApp), std::move(environment)),
        [](MenuBarPanelModel* released) {
            // The timer and the subscriptions belong to the main thread: a model let go of
            // elsewhere is torn down there.
            if (MainExecutor::isMainThread())
                delete released;
            else
                MainExecutor::shared().post([released] { delete released; });
        });

    // The display the panel opened on, else the first connected one, and what plays there.
    auto& manager = *model->playerManager_;
    // With no display given and none connected this stays empty; then nothing counts as playing
    // and no recent wallpaper is left out for that reason.
    std::optional<UUID> display = openedOnDisplay;
    if (!display) {
        auto connected = manager.connectedDisplayIDs();
        if (!connected.empty())
            display = connected.front();
    }
    std::optional<PlaylistItem> playing;
    if (display) {
        auto configuration = manager.configuration.get();
        playing = currentItem(queueOf(configuration, configuration.surface(*display, false)));
    }
    // The wallpaper now on the display's desktop and those whose file is gone are left out. This
    // is checked once, here: updateQueue lists history_ as it stands, without touching the disk on
    // each refresh.
    if (recents) {
        for (const auto& item : recents->items.get())
            if ((!playing || item.marivoltId != playing->marivoltId) && fileExists(item.url))
                model->history_.push_back(item);
    }
    // Both this and history_ must be set before subscribing, since a refresh started by a
    // subscription reads them. Subscribing in turn needs the finished shared_ptr, because
    // weak_from_this gives an empty pointer inside the constructor.
    model->openedOnDisplay_ = display;
    model->subscribe();
    model->startPerformanceTimer();
    return model;
}

// env_ is declared first in the class and so is initialised first; the performance monitor's
// initialiser reads it. Given sources win over the clock.
MenuBarPanelModel::MenuBarPanelModel(std::shared_ptr<PlayerManager> playerManager,
                                     std::shared_ptr<FavoriteWallpapers> favorites, PlaybackStore store,
                                     std::function<void()> openApp, Environment environment)
    : env_(std::move(environment)), openApp_(std::move(openApp)), playerManager_(std::move(playerManager)),
      favoriteWallpapers_(std::move(favorites)), store_(std::move(store)),
      performanceMonitor_(env_.performanceSources ? PerformanceMonitor(*env_.performanceSources)
                                                  : PerformanceMonitor(env_.clock)) {
    // Fills the callbacks the caller left empty, so that later code can call them without a check.
    // An empty std::function would throw when called.
    if (!env_.loginItem)
        env_.loginItem = hostLoginItem(hostApplication());
    if (!env_.launch)
        env_.launch = launchDetached;
    if (!env_.openURL)
        env_.openURL = openURLWithDesktop;
    if (!env_.showAlert)
        env_.showAlert = showPanelAlert;
    if (!env_.reduceMotion)
        env_.reduceMotion = systemReducesMotion;
    if (!env_.pauseReason)
        env_.pauseReason = [] { return PowerPlaybackMonitor::shared().pauseReason(); };
    // Must follow the login item default above, or the switch would read as off whenever the
    // caller supplied none.
    runsAtLogin.set(readsLoginItem());
}

// The callbacks hold weak pointers that no longer lock by now, so a late tick or delivery does
// nothing.
MenuBarPanelModel::~MenuBarPanelModel() {
    if (performanceTimer_)
        performanceTimer_->cancel();
    cancellables_.clear();
}

platform::core::Clock& MenuBarPanelModel::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

// A login item that is absent or throws while being read counts as off, so the panel can still
// open.
bool MenuBarPanelModel::readsLoginItem() const {
    try {
        return env_.loginItem && env_.loginItem->isEnabled();
    } catch (const std::exception&) {
        return false;
    }
}

void MenuBarPanelModel::subscribe() {
    // The subscriptions are stored in the model itself, so a strong pointer in their callbacks
    // would form a cycle and keep the model alive after the panel closes.
    std::weak_ptr<MenuBarPanelModel> weak = weak_from_this();
    playerManager_->current.publisher()
        .combineLatest(playerManager_->configuration.publisher())
        .sink([weak](const std::tuple<PlayerArrangement, PlayerConfiguration>& pair) {
            if (auto self = weak.lock())
                self->refresh(std::get<0>(pair), std::get<1>(pair));
        })
        .store(cancellables_);
    if (auto speeds = playerManager_->speedPreferences()) {
        speeds->values.publisher()
            .sink([weak](const std::map<std::string, double>& values) {
                if (auto self = weak.lock())
                    self->updateSpeed(values);
            })
            .store(cancellables_);
    }
    // The delivered values are ignored: either publisher only prompts a new look at the store.
    // Posting puts that look in a later turn of the main executor, after the publisher's delivery
    // has finished.
    if (favoriteWallpapers_) {
        favoriteWallpapers_->mirror.publisher()
            .combineLatest(favoriteWallpapers_->requests.publisher())
            .sink([weak](const auto&) {
                MainExecutor::shared().post([weak] {
                    if (auto self = weak.lock())
                        self->updateFavorite();
                });
            })
            .store(cancellables_);
    }
    // receiveOn moves the lists to the main executor, where the published values have to be
    // changed.
    store_.playlistsPublisher(true)
        .receiveOn(MainExecutor::shared())
        .sink([weak](const std::vector<Playlist>& playlists) {
            if (auto self = weak.lock())
                self->updatePlaylists(playlists);
        })
        .store(cancellables_);
}

// The panel's own display wins only while the selected page drives it. If the panel opened on B
// and the page drives A and C, the page's own display is taken, else the first it drives. With
// nothing driven, the result is the opening display, which may be empty.
std::optional<UUID> MenuBarPanelModel::targetDisplay() const {
    if (openedOnDisplay_ && std::find(surfaceDisplays_.begin(), surfaceDisplays_.end(), *openedOnDisplay_) !=
                                surfaceDisplays_.end())
        return openedOnDisplay_;
    if (auto selected = surface.get(); selected && selected->display())
        return selected->display();
    if (!surfaceDisplays_.empty())
        return surfaceDisplays_.front();
    return openedOnDisplay_;
}

// The order of steps matters: the selection is settled before its queue is read, surfaceDisplays_
// is filled before targetDisplay uses it, and nowPlaying is set before speed and favourite are
// looked up.
void MenuBarPanelModel::refresh(const PlayerArrangement& current, const PlayerConfiguration& configuration) {
    ++refreshCount_;
    isMirrored.set(configuration.mode == DisplayMode::mirrored);
    SharedSettings& settings = env_.settings ? *env_.settings : SharedSettings::shared();
    surfacesAvailable.set(settings.activeWallpaperPath().get() == ActiveWallpaperPath::extension);
    // Lock Screen pages are listed only when the active wallpaper path is the extension; otherwise
    // the filter below keeps desktops alone.
    const bool lockScreensShown = surfacesAvailable.get();

    // Displays in player order, with their names.
    const auto players = current.playerItems();
    std::vector<ScreenRef> screens;
    for (const auto& player : players)
        screens.push_back(player.screen);
    // Names are worked out for all screens in one call and looked up by player id. A player
    // without an entry falls back to its screen's own name, or to an empty one without a screen.
    const auto names = displayNames(screens);
    std::vector<SurfaceName::Display> displays;
    PlayerConfiguration::DisplayList displayIDs;
    for (const auto& player : players) {
        auto name = names.find(player.id);
        displays.emplace_back(player.id, name != names.end()
                                             ? name->second
                                             : (player.screen ? player.screen->localizedName : ""));
        displayIDs.push_back(player.id);
    }

    auto connected = playerManager_->connectedDisplayIDs();
    const std::optional<UUID> preferred =
        connected.empty() ? std::nullopt : std::optional<UUID>(connected.front());
    const bool reducesMotion = env_.reduceMotion();

    std::vector<SurfaceID> candidates;
    for (const auto& candidate : configuration.playingSurfaces(displayIDs))
        if (candidate.isDesktop() || lockScreensShown)
            candidates.push_back(candidate);

    // Finds the display whose slot setting decides for this one: the source of a Lock Screen, the
    // primary display when desktops are mirrored, or the end of the desktop links. If that display
    // has no stored slot, the default for the role applies.
    auto isAnimatedSlot = [&](const SlotKey& slot) {
        UUID deciding = slot.display;
        if (slot.role == SlotRole::lockScreen) {
            deciding = configuration.lockScreenSource(slot.display);
        } else if (configuration.mode == DisplayMode::mirrored) {
            // The first connected display is preferred as primary, then the first in player order.
            // If no primary comes back, the slot's own display decides.
            deciding =
                configuration
                    .primaryDisplay(displayIDs, preferred ? preferred
                                                          : (displayIDs.empty()
                                                                 ? std::nullopt
                                                                 : std::optional<UUID>(displayIDs.front())))
                    .value_or(slot.display);
        } else {
            deciding = desktopLinkEnd(configuration, slot.display);
        }
        auto found = configuration.surfaces.slots.find(SlotKey{deciding, slot.role});
        if (found != configuration.surfaces.slots.end())
            return found->second.isAnimated;
        return slot.role == SlotRole::desktop ? configuration.surfaces.desktopAnimatedByDefault
                                              : configuration.surfaces.lockScreenAnimatedByDefault;
    };

    std::vector<Surface> pages;
    for (const auto& candidate : candidates) {
        const auto slots = configuration.slots(candidate, displayIDs);
        SurfaceName name(slots, displays);
        Surface page;
        page.id = candidate;
        page.title = name.title;
        page.shortTitle = name.shortTitle;
        page.coverage = name.coverage;
        // Slots of both roles count, so a desktop page that also drives the same display's Lock
        // Screen is shared.
        page.isShared = slots.size() >= 2;
        page.playing = currentItem(queueOf(configuration, candidate));
        if (reducesMotion) {
            page.isStill = true;
        } else {
            // One animated slot of the page's own role is enough to make it move: desktops A still
            // and B animated give a page that is not still. A page without any slot of its own
            // role is not called still either.
            bool hasOwnRole = false, animated = false;
            for (const auto& slot : slots) {
                if (slot.role != roleOf(candidate))
                    continue;
                hasOwnRole = true;
                if (isAnimatedSlot(slot)) {
                    animated = true;
                    break;
                }
            }
            page.isStill = hasOwnRole && !animated;
        }
        pages.push_back(std::move(page));
    }
    surfaces.set(pages);

    // The selection stays while it is listed; else the surface that now controls its display and
    // role, then the desktop of the display the panel opened on, then the first page.
    auto listed = [&](const SurfaceID& id) {
        return std::find(candidates.begin(), candidates.end(), id) != candidates.end();
    };
    std::optional<SurfaceID> selected = surface.get();
    if (!selected || !listed(*selected)) {
        std::optional<SurfaceID> next;
        // Only a selection tied to one display can be traced to its new surface, for instance when
        // that display starts to follow another. Other selections go straight to the fallbacks.
        if (selected && selected->display()) {
            auto controlling = configuration.surface(*selected->display(), selected->isLockScreen());
            if (listed(controlling))
                next = controlling;
        }
        if (!next && openedOnDisplay_) {
            auto desktop = configuration.surface(*openedOnDisplay_, false);
            if (listed(desktop))
                next = desktop;
        }
        if (!next && !candidates.empty())
            next = candidates.front();
        selected = next;
    }
    // Becomes empty when there are no pages; the code below then works with a null queue and no
    // slots.
    surface.set(selected);

    const PlayerQueue* selectedQueue = selected ? queueOf(configuration, *selected) : nullptr;
    const auto selectedSlots = selected ? configuration.slots(*selected, displayIDs) : std::vector<SlotKey>{};

    // all_of is true for an empty list, so without the first test having no displays at all would
    // read as every display being off.
    const bool allOff =
        !displayIDs.empty() && std::all_of(displayIDs.begin(), displayIDs.end(),
                                           [&](const UUID& id) { return configuration.isExcluded(id); });
    allDisplaysOff.set(allOff);
    // Displays exist and not all are excluded, yet no page is left to list.
    showsPicturesOnly.set(!displayIDs.empty() && candidates.empty() && !allOff);

    // Holds each display once, in slot order, and only for the selected surface's own role.
    // targetDisplay reads this list just below, so it must be rebuilt first.
    surfaceDisplays_.clear();
    if (selected) {
        for (const auto& slot : selectedSlots)
            if (slot.role == roleOf(*selected) && std::find(surfaceDisplays_.begin(), surfaceDisplays_.end(),
                                                            slot.display) == surfaceDisplays_.end())
                surfaceDisplays_.push_back(slot.display);
    }

    // Whether "Use on Lock Screen" would change more than one display's Lock Screen.
    bool shared = false;
    // Answered by trial: the current item is assigned to the target's Lock Screen in a reduced
    // copy, and the Lock Screens driven by the resulting surface are counted. Lock Screens of A
    // and B give 2, so true; A's Lock Screen with A's desktop gives 1, so false. The real
    // configuration is not touched.
    if (auto item = currentItem(selectedQueue); item) {
        if (auto target = targetDisplay()) {
            PlayerQueue single;
            single.items = {*item};
            auto copy = lockScreenShape(configuration);
            copy.assign(single, target, SurfaceTarget::lockScreen, displayIDs, preferred);
            auto source = copy.lockScreenSource(*target);
            auto lockSurface = copy.surface(source, true);
            auto slots = copy.slots(lockSurface, displayIDs);
            shared = std::count_if(slots.begin(), slots.end(), [](const SlotKey& slot) {
                         return slot.role == SlotRole::lockScreen;
                     }) >= 2;
        }
    }
    lockScreenIsShared.set(shared);

    // Without a selected page this stays at the reduced-motion setting.
    bool still = reducesMotion;
    for (const auto& page : pages)
        if (selected && page.id == *selected)
            still = page.isStill;
    isStill.set(still);

    nowPlaying.set(currentItem(selectedQueue));
    const auto n = selectedQueue ? std::int64_t(selectedQueue->items.size()) : 0;
    const auto i = selectedQueue ? selectedQueue->index : 0;
    // With 3 items and no looping, index 0 allows only forward, index 2 only back, and index 1
    // both. Looping allows both at any index, but a queue of one item has nowhere to go either
    // way.
    canGoBack.set(n >= 2 && (configuration.isLooping || i >= 1));
    canGoForward.set(n >= 2 && (configuration.isLooping || i < n - 1));

    // Asks about the desktops of all displays, not the selected page, so it can be true while the
    // selection is empty or a Lock Screen. In individual mode the links are followed, so a display
    // that shows another's queue counts as well.
    bool playback = false;
    for (const auto& id : displayIDs) {
        const PlayerQueue* desktopQueue = nullptr;
        if (configuration.mode == DisplayMode::mirrored) {
            desktopQueue = &configuration.mirrored;
        } else {
            auto found = configuration.individual.find(desktopLinkEnd(configuration, id));
            if (found != configuration.individual.end())
                desktopQueue = &found->second;
        }
        if (desktopQueue && desktopQueue->hasCurrentItem()) {
            playback = true;
            break;
        }
    }
    hasPlayback.set(playback);

    updateQueue(selectedQueue, configuration.isLooping);
    isLooping.set(configuration.isLooping);
    playbackState.set(configuration.playbackState);
    // The reason is asked for only while the configuration says playing; a stop or pause chosen
    // there clears it.
    desktopPauseReason.set(configuration.playbackState == PlaybackState::playing ? env_.pauseReason()
                                                                                 : std::nullopt);
    if (auto speeds = playerManager_->speedPreferences())
        updateSpeed(speeds->values.get());
    else
        updateSpeed({});
    updateFavorite();
}

// Shows what comes after the current item. With no queue, or fewer than two items, nothing can
// follow, so the recent wallpapers are listed instead, with no queue index.
void MenuBarPanelModel::updateQueue(const PlayerQueue* selected, bool looping) {
    isShuffled.set(selected && selected->isShuffled);
    playbackMode.set(selected ? selected->playbackMode : PlaybackMode::loops(1));
    std::vector<QueueEntry> entries;
    if (!selected || selected->items.size() < 2) {
        for (const auto& item : history_)
            entries.push_back({item.marivoltId, item, std::nullopt});
        queue.set(entries);
        isPlaylist.set(false);
        queueTitle.set("Recently Played");
        queueSubtitle.set(std::nullopt);
        return;
    }
    const auto n = std::int64_t(selected->items.size());
    const auto i = selected->index;
    // The position serves as the row's id, so a wallpaper that occurs twice in the queue still
    // gives two distinct rows.
    auto add = [&](std::int64_t k) {
        entries.push_back({std::to_string(k), selected->items[std::size_t(k)], k});
    };
    // With 4 items at index 1 this adds 2 and 3, and looping then adds 0; the current item is left
    // out. The max keeps a negative index from reading before the start, and the min below keeps
    // an index past the end from reading beyond the last item.
    for (auto k = std::max<std::int64_t>(i + 1, 0); k < n; ++k)
        add(k);
    if (looping)
        for (std::int64_t k = 0; k < std::min(n, i); ++k)
            add(k);
    queue.set(entries);
    isPlaylist.set(true);
    queueTitle.set("Continue Playing");
    // Stays empty when the queue came from no playlist, or from one whose name is not known yet;
    // updatePlaylists refreshes again once the names arrive.
    std::optional<std::string> subtitle;
    if (selected->sourcePlaylistId)
        if (auto name = playlistNames_.find(*selected->sourcePlaylistId); name != playlistNames_.end())
            subtitle = "From " + name->second;
    queueSubtitle.set(subtitle);
}

// An item without a stored speed, or no item at all, gives 1.0, so the speed of the wallpaper
// shown before does not linger.
void MenuBarPanelModel::updateSpeed(const std::map<std::string, double>& values) {
    double value = 1.0;
    if (auto item = nowPlaying.get())
        if (auto found = values.find(item->marivoltId); found != values.end())
            value = found->second;
    speed.set(value);
}

void MenuBarPanelModel::updateFavorite() {
    auto item = nowPlaying.get();
    // Without a current item or a favourites store the answer is false.
    isFavorite.set(item && favoriteWallpapers_ && favoriteWallpapers_->isFavorite(item->marivoltId));
}

void MenuBarPanelModel::updatePlaylists(const std::vector<Playlist>& value) {
    playlists.set(value);
    playlistNames_.clear();
    for (const auto& playlist : value)
        playlistNames_.emplace(playlist.id, playlist.name); // the first of a repeated id wins
    // The queue's subtitle is built from playlistNames_, so the names must be replaced before this
    // call.
    refresh(playerManager_->current.get(), playerManager_->configuration.get());
}

void MenuBarPanelModel::startPerformanceTimer() {
    // Drops any earlier sample so that the first reading does not build on it. One reading is then
    // taken at once, so the footer has text before the first tick.
    performanceMonitor_.previousSample.reset();
    updatePerformance();
    std::weak_ptr<MenuBarPanelModel> weak = weak_from_this();
    performanceTimer_ = platform::core::postRepeating(
        MainExecutor::shared(), performanceInterval,
        [weak] {
            if (auto self = weak.lock())
                self->updatePerformance();
        },
        clock());
}

void MenuBarPanelModel::updatePerformance() {
    auto reading = performanceMonitor_.sample();
    std::string memory = "--";
    // The cap keeps a huge footprint within the signed 64-bit range; without a footprint the text
    // stays at two dashes.
    if (reading.memoryFootprintBytes)
        memory = performanceMonitor_.memoryFormatter.string(
            std::min<std::uint64_t>(*reading.memoryFootprintBytes, INT64_MAX));
    performance.set("CPU " + PerformanceMonitor::formatCPU(reading.cpuPercentage) + " \u00B7 " + memory);
}

} // namespace marivolt::wallpaper
