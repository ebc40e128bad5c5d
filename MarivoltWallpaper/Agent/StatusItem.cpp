/*
 * Draws the status button, answers its clicks with either the panel or the classic menu, and
 * follows the player manager to keep the symbol and the recent wallpapers current. The menu is
 * rebuilt from plain rows at each opening, and a repeating timer then retitles the performance
 * rows until it closes. Menu items and rows share their indexes, so both must be built together.
 * Callbacks that reach back to the item hold it weakly, because the item owns the menu, the panel
 * and the subscriptions that store them.
 */
#include "MarivoltWallpaper/Agent/StatusItem.hpp"

#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/MenuBar/MenuBarPanelModel.hpp"
#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "Platform/core/Executor.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Menu.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt::wallpaper {

using platform::core::MainExecutor;
using platform::ui::MenuItem;

namespace {

// Whether a point lies inside a drop of radius r whose round part is centred at (cx, cy): a
// circle below and a point above whose sides meet it.
bool insideDrop(double px, double py, double cx, double cy, double r) {
    double dx = px - cx, dy = py - cy;
    if (dx * dx + dy * dy <= r * r)
        return true;
    // The y axis points down, so the tip lies above the centre at a smaller y. From the tip to the
    // centre the half-width grows evenly from 0 to r: with r = 10 and cy = 20 the tip is at -1,
    // and at py = 9.5, halfway down, the half-width is 5.
    double top = cy - 2.1 * r;
    if (py < top || py > cy)
        return false;
    return std::abs(dx) <= r * (py - top) / (cy - top);
}

// The drop symbol, 18 points high at twice the density: filled, or as an outline.
platform::graphics::Image dropImage(bool filled) {
    constexpr int size = 36;
    platform::graphics::Image image(size, size, platform::graphics::PixelFormat::RGBA8Premultiplied);
    // For 36 pixels this centres the round part at (18, 22.32) with radius 10.8. It sits below the
    // middle to leave room for the point and ends at y = 33.12, inside the image.
    const double cx = size / 2.0, cy = size * 0.62, r = size * 0.3;
    for (int y = 0; y < size; ++y) {
        auto* row = image.mutableRow(y);
        for (int x = 0; x < size; ++x) {
            // The test uses the pixel's centre, which keeps the shape symmetric about cx = 18.
            double px = x + 0.5, py = y + 0.5;
            bool inside = insideDrop(px, py, cx, cy, r);
            // The hole of the outline is a smaller drop with radius 7.8, moved half a pixel down.
            // The line is therefore about 3 pixels wide at the sides and 2.5 at the bottom.
            bool inner = insideDrop(px, py, cx, cy + 0.5, r - 3);
            if (inside && (filled || !inner)) {
                row[x * 4 + 0] = row[x * 4 + 1] = row[x * 4 + 2] = 0;
                row[x * 4 + 3] = 255;
            }
        }
    }
    return image;
}

} // namespace

// Construction takes two steps because setUp calls weak_from_this, which yields an empty pointer
// until a shared_ptr owns the object. Run from the constructor, setUp would leave its callbacks
// without an item to reach.
std::shared_ptr<StatusItem> StatusItem::make(Environment environment) {
    auto item = std::shared_ptr<StatusItem>(new StatusItem(std::move(environment)));
    item->setUp();
    return item;
}

StatusItem::StatusItem(Environment environment) : env_(std::move(environment)) {}

// Covers an item destroyed while its menu is open, when the timer is still running.
StatusItem::~StatusItem() {
    if (performanceTimer_)
        performanceTimer_->cancel();
}

// The panel, the performance timer and the quit delay all take their time from here, so a clock
// given in the environment drives them together.
platform::core::Clock& StatusItem::clock() const {
    return env_.clock ? *env_.clock : platform::core::defaultClock();
}

// The button exists before the player subscription is made, since that subscription's sink sets
// the button's image.
void StatusItem::setUp() {
    menu_ = std::make_shared<platform::ui::Menu>("Marivolt Wallpaper");
    item_ = std::make_unique<platform::ui::StatusItem>();
    item_->setToolTip("Marivolt");
    item_->setImage(dropImage(false));
    std::weak_ptr<StatusItem> weak = weak_from_this();
    menu_->menuWillOpen = [weak] {
        if (auto self = weak.lock())
            self->menuWillOpen();
    };
    menu_->menuDidClose = [weak] {
        if (auto self = weak.lock())
            self->menuDidClose();
    };
    // Each opening of the panel makes a new model; its way to the main application goes through
    // this item, held weakly (nothing happens once the item is gone).
    MenuBarPanelController::Environment panelEnvironment;
    panelEnvironment.artwork = env_.panelArtwork;
    panelEnvironment.reduceMotion = env_.reduceMotion;
    panelEnvironment.clock = &clock();
    panelEnvironment.quitAgent = [weak](const std::string& source) {
        if (auto self = weak.lock())
            self->quitAgent(source);
    };
    // The model factory is copied into the closure, while the action that opens the application
    // goes through the weak item. An empty factory yields a null model.
    panel_ = std::make_unique<MenuBarPanelController>(
        [weak, make = env_.makePanelModel](const std::optional<platform::foundation::UUID>& display) {
            if (!make)
                return std::shared_ptr<MenuBarPanelModel>();
            return make(display, [weak] {
                if (auto self = weak.lock())
                    self->openMarivolt();
            });
        },
        panelEnvironment);
    item_->onClick = [weak](platform::ui::StatusItem::Click click, std::uint64_t flags) {
        if (auto self = weak.lock())
            self->statusItemClicked(click, flags);
    };
    if (env_.playerManager) {
        env_.playerManager->configuration.publisher()
            .map([](const PlayerConfiguration& configuration) { return configuration.playbackState; })
            .sink([weak](const PlaybackState& state) {
                auto self = weak.lock();
                // The outline set during set-up matches the initial stopped state, so a first
                // value of stopped needs no work.
                if (!self || self->playbackState_ == state)
                    return;
                bool wasPlaying = self->playbackState_ == PlaybackState::playing;
                self->playbackState_ = state;
                // The image is redrawn only when playing starts or ends. Going from paused to
                // stopped updates the stored state but keeps the outline.
                if (wasPlaying != (state == PlaybackState::playing))
                    self->item_->setImage(dropImage(state == PlaybackState::playing));
            })
            .store(cancellables_);
    }
    observePlayingItems();
}

void StatusItem::statusItemClicked(platform::ui::StatusItem::Click click, std::uint64_t modifierFlags) {
    using Click = platform::ui::StatusItem::Click;
    // Control turns a click of either button into a menu click. The panel is closed first so that
    // it and the menu are not shown together.
    if (click == Click::right || (modifierFlags & platform::ui::ModifierFlags::control)) {
        panel_->close();
        item_->setMenu(menu_);
        // The menu calls menuWillOpen itself as it opens, which rebuilds it once.
        auto frame = item_->buttonFrame();
        menu_->popUp(platform::graphics::Point{frame.minX(), frame.maxY()}, nullptr);
        // The menu is attached to the button just around the pop-up, so the item has no menu of
        // its own between clicks.
        item_->setMenu(nullptr);
        return;
    }
    if (click != Click::left)
        return;
    // With a panel present, a left click acts as the closing half of a toggle.
    if (panel_->panel()) {
        panel_->close();
        return;
    }
    // A click that has just dismissed the panel must not open it again. With a closing time of
    // 10.0 seconds, a click at 10.2 is ignored and one at 10.3 opens the panel; a panel that has
    // no closing time opens at once.
    if (auto closedAt = panel_->closedAt(); closedAt && panel_->now() - *closedAt < reopenGuardSeconds)
        return;
    panel_->show(item_->buttonFrame());
}

void StatusItem::observePlayingItems() {
    if (!env_.isSharedPlayerManager || !env_.playerManager)
        return;
    std::weak_ptr<StatusItem> weak = weak_from_this();
    env_.playerManager->current.publisher()
        .combineLatest(env_.playerManager->configuration.publisher())
        .filter([](const std::tuple<PlayerArrangement, PlayerConfiguration>& pair) {
            // Stopped states are dropped before the comparison for repeats, so stopping and then
            // starting the same wallpapers does not report them a second time. Paused states do
            // pass.
            return std::get<1>(pair).playbackState != PlaybackState::stopped;
        })
        .map([](const std::tuple<PlayerArrangement, PlayerConfiguration>& pair) {
            return wallpapersShown(std::get<0>(pair), std::get<1>(pair));
        })
        // A list counts as a repeat when it shows the same wallpapers in the same order, even
        // when an item's other fields (its title, say) changed.
        .removeDuplicates([](const std::vector<PlaylistItem>& a, const std::vector<PlaylistItem>& b) {
            // The four-iterator form also compares lengths, so a list that gains or loses a
            // wallpaper counts as a change.
            return std::equal(
                a.begin(), a.end(), b.begin(), b.end(),
                [](const PlaylistItem& x, const PlaylistItem& y) { return x.marivoltId == y.marivoltId; });
        })
        .sink([weak](const std::vector<PlaylistItem>& shown) {
            auto self = weak.lock();
            if (!self)
                return;
            self->lastShown_ = shown;
            if (self->env_.recordRecentWallpapers)
                self->env_.recordRecentWallpapers(shown);
        })
        .store(cancellables_);
}

// The rows must be rebuilt first: the performance update writes into the rows and menu items that
// exist at that moment.
void StatusItem::menuWillOpen() {
    rebuildMenu();
    startPerformanceUpdates();
}

// Does nothing without a timer, so it can be called at any time. Resetting the handle is also what
// makes isPerformanceTimerRunning report false.
void StatusItem::menuDidClose() {
    if (performanceTimer_) {
        performanceTimer_->cancel();
        performanceTimer_.reset();
    }
}

// Reads playback from the player manager's current configuration rather than from the copy kept
// for the symbol, and asks afresh for the pause reason and the login state. Without a player
// manager the menu is that of a stopped player.
void StatusItem::rebuildMenu() {
    StatusMenuState state;
    state.playbackState =
        env_.playerManager ? env_.playerManager->configuration.get().playbackState : PlaybackState::stopped;
    state.pauseReason = env_.pauseReason ? env_.pauseReason() : std::nullopt;
    state.runAtLogin = env_.loginItem && env_.loginItem->isEnabled();
    rows_ = statusMenuRows(state);
    std::weak_ptr<StatusItem> weak = weak_from_this();
    menu_->items.clear();
    // Each kind of row adds exactly one menu item. updatePerformanceItems relies on this, as it
    // uses a row's index to find its item.
    for (const auto& row : rows_) {
        switch (row.kind) {
        case StatusMenuRow::Kind::separator:
            menu_->items.push_back(MenuItem::separator());
            break;
        case StatusMenuRow::Kind::sectionHeader:
            menu_->items.push_back(MenuItem::sectionHeader(row.title));
            break;
        case StatusMenuRow::Kind::command: {
            // The action is copied for the closure because the next rebuild replaces rows_, and a
            // reference to the row would dangle.
            auto action = row.action;
            MenuItem item = MenuItem::command(row.title, [weak, action] {
                if (auto self = weak.lock())
                    self->perform(action);
            });
            item.enabled = row.enabled;
            item.checked = row.checked;
            item.keyEquivalent = row.keyEquivalent;
            if (!row.keyEquivalent.empty())
                item.keyEquivalentModifiers = platform::ui::ModifierFlags::command;
            // Rows that only inform have nothing to run, so the closure made above is taken away
            // again.
            if (action == StatusMenuAction::none)
                item.action = nullptr;
            menu_->items.push_back(std::move(item));
            break;
        }
        }
    }
}

void StatusItem::startPerformanceUpdates() {
    // Ends a timer left from an earlier opening, so at most one runs when the menu opens twice
    // without closing.
    menuDidClose();
    if (env_.resetPerformance)
        env_.resetPerformance();
    // Fills the rows at once; the timer's first tick comes only after an interval.
    updatePerformanceItems();
    std::weak_ptr<StatusItem> weak = weak_from_this();
    performanceTimer_ = platform::core::postRepeating(
        MainExecutor::shared(), performanceInterval,
        [weak] {
            if (auto self = weak.lock())
                self->updatePerformanceItems();
        },
        clock());
}

// Finds the live rows by role, not by position, because the rows above them vary with the playback
// state. The title is written to both the row and the menu item so that rows() agrees with what
// the menu shows. Without a reader both rows show "--".
void StatusItem::updatePerformanceItems() {
    Performance reading{"--", std::nullopt};
    if (env_.readPerformance)
        reading = env_.readPerformance();
    for (std::size_t i = 0; i < rows_.size() && i < menu_->items.size(); ++i) {
        if (rows_[i].role == StatusMenuRow::Role::cpu) {
            rows_[i].title = "CPU: " + reading.cpu;
            menu_->items[i].title = rows_[i].title;
        } else if (rows_[i].role == StatusMenuRow::Role::memory) {
            rows_[i].title = "Memory: " + reading.memory.value_or("--");
            menu_->items[i].title = rows_[i].title;
        }
    }
    menu_->itemsDidChange(); // the open menu shows the new readings
}

// Choosing a menu row ends here, through the closure made in rebuildMenu. Playback actions are
// skipped when there is no player manager.
void StatusItem::perform(StatusMenuAction action) {
    switch (action) {
    case StatusMenuAction::togglePlayback:
        if (env_.playerManager)
            env_.playerManager->togglePlayback();
        break;
    case StatusMenuAction::stopPlayback:
        if (env_.playerManager)
            env_.playerManager->setPlaybackState(PlaybackState::stopped);
        break;
    case StatusMenuAction::openMarivolt:
        openMarivolt();
        break;
    case StatusMenuAction::toggleRunAtLogin:
        toggleRunAtLogin();
        break;
    case StatusMenuAction::quit:
        quitAgent("menu_bar_item");
        break;
    case StatusMenuAction::none:
        break;
    }
}

void StatusItem::openMarivolt() {
    // A browser callback, when set, replaces the URL route entirely.
    if (openBrowser) {
        openBrowser();
        return;
    }
    const std::string url = "marivolt://library";
    pelwarn::AppLogger::info("Opening main app at " + url);
    if (env_.openURL)
        env_.openURL(url);
}

void StatusItem::toggleRunAtLogin() {
    if (!env_.loginItem)
        return;
    try {
        // The direction is decided from the service's state at this moment, not from the check
        // mark, which dates from the last rebuild. The mark follows at the next opening.
        if (env_.loginItem->isEnabled())
            env_.loginItem->unregister();
        else
            env_.loginItem->registerService();
    } catch (const std::exception& error) {
        if (env_.showAlert)
            env_.showAlert(error.what());
    }
}

// Reports the quit first and terminates after quitDelay. The source tells where the request came
// from: the menu passes "menu_bar_item" and the panel passes its own.
void StatusItem::quitAgent(const std::string& source) {
    const bool extension = env_.isExtensionPathActive && env_.isExtensionPathActive();
    if (env_.trackQuit)
        env_.trackQuit("helper_quit", source, extension ? "extension" : "classic");
    // The callback is copied so that the delayed call still terminates the process if this item is
    // destroyed in the meantime.
    auto terminate = env_.terminate;
    platform::core::postAfter(
        MainExecutor::shared(), quitDelay,
        [terminate] {
            if (terminate)
                terminate();
        },
        clock());
}

} // namespace marivolt::wallpaper
