/*
 * Draws the surfaces that can be played on: a plain tab when there is one, otherwise a row of
 * chips that open the shared panel. The picker mirrors the manager's configuration and displays
 * into its own state between appearing and disappearing, and hands the configuration to its
 * children by value. In a chip, pointer changes go through reconcile, which sets showsControls
 * after a delay; the change of that state then shows or hides the panel. The panel reports its own
 * pointer changes back as isOverControls, so the card stays open while the pointer is on it. A tap
 * sets showsControls directly.
 */
#include "Marivolt/PlaybackControls/SurfacePicker.hpp"

#include "Marivolt/PlaybackControls/PlaybackServices.hpp"
#include "Marivolt/PlaybackControls/PlayerTabLabel.hpp"
#include "Marivolt/PlaybackControls/SurfaceControls.hpp"
#include "PelwarnCore/Declarative/Animations.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt {

using namespace platform::declarative;
namespace core = platform::core;
using platform::foundation::UUID;

namespace {

std::string tr(const char* text) {
    return LocalizedStringKey(text).resolve();
}

std::optional<PlaylistItem> currentItem(const std::optional<PlayerQueue>& queue) {
    // The index is signed, so both ends are checked before the cast to an unsigned position. An
    // empty queue fails the second test (0 >= 0), and so does index 3 in a queue of three.
    if (!queue || queue->index < 0 || queue->index >= std::int64_t(queue->items.size()))
        return std::nullopt;
    return queue->items[std::size_t(queue->index)];
}

RoundedRectangle continuous(double radius) {
    return RoundedRectangle(radius, RoundedCornerStyle::continuous);
}

Capsule continuousCapsule() {
    Capsule capsule;
    capsule.style = RoundedCornerStyle::continuous;
    return capsule;
}

} // namespace

// ---- Tab ---------------------------------------------------------------------------------------

std::string SurfaceTab::subtitle(const std::optional<PlayerQueue>& queue) const {
    // The playlist's name comes first. A source playlist that is no longer found falls through to
    // the current item's title, then to "Not Playing".
    if (queue && queue->sourcePlaylistId)
        if (const auto playlist = PlaybackServices::playlist(*queue->sourcePlaylistId))
            return playlist->name;
    if (const auto item = currentItem(queue))
        return item->title;
    return tr("Not Playing");
}

std::optional<AnyView> SurfaceTab::speedLabel(const std::optional<PlaylistItem>& item) const {
    // The label describes desktop speed, so a lock screen surface gets none.
    if (!item || surface.isLockScreen())
        return std::nullopt;
    const double speed = speedPreferences->speed(item->marivoltId);
    // Normal speed is left unlabelled; a value such as 1.5 goes on to get a label.
    if (speed == 1.0)
        return std::nullopt;
    AnyView text =
        monospacedDigit(AnyView(Text::verbatim(PlaybackSpeed::label(speed))).font(Font::system(11)))
            .foregroundColor(Color::secondaryLabel());
    return help(std::move(text), LocalizedStringKey("Desktop speed for %@", {item->title}));
}

AnyView SurfaceTab::body() const {
    const auto queue = configuration.queue(surface);
    const auto item = currentItem(queue);
    const auto name = PlaybackServices::manager()->surfaceName(surface);
    const auto speed = speedLabel(item);
    // The label's speed slot takes a view rather than an optional, so an empty view stands for no
    // speed.
    AnyView label = PlayerTabLabel(
        item ? std::optional<std::string>(item->thumbnailUrl) : std::nullopt, name.shortTitle,
        subtitle(queue), surface.isLockScreen() ? std::optional<std::string>("lock.fill") : std::nullopt,
        maxWidth, speed ? *speed : AnyView(EmptyView()));
    // An unselected tab keeps the same background at opacity 0, so selection changes only a value
    // and not the structure of the view.
    label = label.background(continuous(6).fill(Color::primary().opacity(isSelected ? 0.12 : 0)));
    label = help(std::move(label), LocalizedStringKey::verbatim(name.coverage));
    label = accessibilityElement(std::move(label), AccessibilityChildBehavior::combine);
    return isSelected ? accessibilityAddTraits(std::move(label), AccessibilityTraits::isSelected) : label;
}

// ---- Chip --------------------------------------------------------------------------------------

bool SurfaceChip::isStill(const PlayerConfiguration& configuration, const SurfaceID& surface,
                          const std::vector<UUID>& displays) {
    // One animated slot is enough to return false, so the loop stops at the first. A surface
    // without slots counts as still.
    for (const auto& slot : configuration.slots(surface, displays)) {
        UUID source = slot.display;
        // Starts with the lock screen's default; the desktop branch replaces it.
        bool byDefault = configuration.surfaces.lockScreenAnimatedByDefault;
        if (slot.role == SlotRole::desktop) {
            byDefault = configuration.surfaces.desktopAnimatedByDefault;
            // Mirrored desktops take their setting from the primary display, with the first
            // connected display as the preference. Without a primary display, the slot's own
            // display is used.
            if (configuration.mode == DisplayMode::mirrored) {
                const auto preferring =
                    displays.empty() ? std::nullopt : std::optional<UUID>(displays.front());
                source = configuration.primaryDisplay(displays, preferring).value_or(slot.display);
            } else {
                source = configuration.desktopSource(slot.display);
            }
        } else {
            source = configuration.lockScreenSource(slot.display);
        }
        const auto& settings = configuration.surfaces.slots;
        // The entry is looked up under the source display but with the slot's own role. With A and
        // B mirrored and A primary, B's desktop slot reads A's desktop entry; if that says not
        // animated, the slot is still even when the default is animated. The default counts only
        // when there is no entry.
        const auto found = settings.find(SlotKey{source, slot.role});
        if (found != settings.end() ? found->second.isAnimated : byDefault)
            return false;
    }
    return true;
}

namespace {

// What a chip's reactions need of it, copied out of the view value.
struct ChipHandles {
    SurfaceID surface;
    PlayerConfiguration configuration;
    // The reactions set these through copies, so a callback can outlive the view value it was made
    // from.
    State<bool> isHovered, showsControls, isOverControls;
    std::shared_ptr<SurfaceChip::HoverTask> task;
    std::shared_ptr<SurfaceAnchor::Box> anchor;

    SurfacePanel::Content card() const {
        // Captures the surface and the queue as they are now. A later configuration needs a new
        // card, which the chip passes to the panel's update.
        return [surface = surface, queue = configuration.queue(surface)] {
            return SurfaceControls(surface, queue);
        };
    }

    // Cancels the pending change; when the wanted state differs from the shown one, schedules it
    // after the show or hide delay, applied only if still wanted then.
    void reconcile() const {
        // Cancelled even when nothing new gets scheduled: a pointer that moves from the chip to
        // the card within the hide delay makes the wanted state true again, and the pending hide
        // must not run.
        task->cancel();
        // The chip and its card count as one hover region.
        const bool wanted = isHovered.get() || isOverControls.get();
        if (wanted == showsControls.get())
            return;
        const auto delay = wanted ? SurfaceChip::showDelay : SurfaceChip::hideDelay;
        // Held weakly, so a waiting timer does not keep the task of a removed chip alive.
        std::weak_ptr<SurfaceChip::HoverTask> weakTask = task;
        auto hovered = isHovered, over = isOverControls, shows = showsControls;
        // Read after the cancel above, so the number belongs to this request and a later cancel
        // can be told apart from it.
        const auto generation = task->generation;
        task->pending =
            core::defaultClock().callAfter(delay, [weakTask, generation, wanted, hovered, over, shows] {
                // The timer callback only posts; the states are read and written on the main
                // executor.
                core::MainExecutor::shared().post([weakTask, generation, wanted, hovered, over, shows] {
                    // A task cancelled after its timer fired, but before this ran, does nothing.
                    const auto live = weakTask.lock();
                    if (!live || live->generation != generation)
                        return;
                    // Checked again because the pointer may have moved, or a tap may have opened
                    // the card, during the delay.
                    if ((hovered.get() || over.get()) == wanted && shows.get() != wanted)
                        shows.set(wanted);
                });
            });
    }

    void showOrHide(bool shown) const {
        auto& panel = SurfacePanel::shared();
        auto view = anchor->view.lock();
        // A show without a live anchor view falls into the hide branch, which has no effect unless
        // this surface owns the panel.
        if (shown && view) {
            auto over = isOverControls;
            panel.show(
                surface, *view,
                [over](bool inside) {
                    // Writing only real changes avoids needless state updates.
                    if (over.get() != inside)
                        over.set(inside);
                },
                card());
        } else {
            panel.hide(surface);
        }
    }
};

// The badge is built even when neither symbol applies and is then fully transparent, so the
// overlay is present in each state. A still lock screen shows both symbols, pause first.
AnyView chipBadge(bool still, bool lockScreen) {
    std::vector<AnyView> symbols;
    if (still)
        symbols.push_back(AnyView(Image::systemName("pause.fill")));
    if (lockScreen)
        symbols.push_back(AnyView(Image::systemName("lock.fill")));
    return AnyView(HStack(VerticalAlignment::center, 2, std::move(symbols)))
        .font(Font::system(7, FontWeight::bold))
        .foregroundColor(Color::white())
        .padding(EdgeInsets{2, 3, 2, 3})
        .background(continuousCapsule().fill(Color::black().opacity(0.55)))
        .padding(2)
        .opacity(still || lockScreen ? 1 : 0);
}

} // namespace

AnyView SurfaceChip::body() const {
    const auto manager = PlaybackServices::manager();
    const auto queue = configuration.queue(surface);
    const auto item = currentItem(queue);
    const auto name = manager->surfaceName(surface);
    const bool still = isStill(configuration, surface, manager->connectedDisplayIDs());
    const bool expanded = isExpanded();
    // The highlight also stays on while the card is open, when the pointer may have left the chip
    // for the card.
    const bool active = isHovered.get() || showsControls.get();

    // The grey layer lies at the bottom and shows when there is no current item or no thumbnail
    // image.
    std::vector<AnyView> layers{AnyView(Color::secondaryLabel().opacity(0.25))};
    if (item)
        if (auto image = thumbnailImage(item->thumbnailUrl))
            layers.push_back(AnyView(image->resizable()).aspectRatio(std::nullopt, ContentMode::fill));
    // The image fills the 44 by 28 frame in its own proportions, so the clip after the frame is
    // what cuts off the overflow.
    AnyView thumbnail =
        AnyView(ZStack(Alignment::center(), std::move(layers)))
            .frame(44, 28)
            .clipShape(AnyShape(continuous(5)))
            .overlay(continuous(5).strokeBorder(Color::primary().opacity(isHovered.get() ? 0.5 : 0.15), 1))
            .overlay(chipBadge(still, surface.isLockScreen()), Alignment::bottomTrailing());

    std::vector<AnyView> row{std::move(thumbnail)};
    if (expanded) {
        AnyView names = AnyView(VStack(HorizontalAlignment::leading, 1,
                                       {AnyView(Text::verbatim(name.shortTitle))
                                            .font(Font::system(12, FontWeight::medium))
                                            .lineLimit(1),
                                        AnyView(Text::verbatim(item ? item->title : tr("Not Playing")))
                                            .font(Font::system(10))
                                            .foregroundColor(Color::secondaryLabel())
                                            .lineLimit(1)}))
                            .frame(FlexibleFrame{.maxWidth = 150, .alignment = Alignment::leading()})
                            .fixedSize()
                            .transition(AnyTransition::move(edgeLeading).combined(AnyTransition::opacity()));
        row.push_back(std::move(names));
    }

    // Collected by value because the reactions below run after this function has returned.
    const ChipHandles handles{surface,        configuration,      isHovered,      showsControls,
                              isOverControls, hoverTask.object(), anchor.object()};
    AnyView chip = AnyView(HStack(VerticalAlignment::center, 7, std::move(row)))
                       .padding(EdgeInsets{4, 4, 4, expanded ? 12.0 : 4.0})
                       .background(continuous(8).fill(Color::primary().opacity(active ? 0.1 : 0)))
                       .animation(Animation::spring(0.2, 1.0, 0), active)
                       .contentShape(AnyShape(Rectangle{}));
    // A tap opens the card without the delay. A hover show still waiting then finds the state
    // already true and does nothing.
    chip = onTapGesture(std::move(chip), [handles] { handles.showsControls.set(true); });
    chip = onHover(std::move(chip), [handles](bool inside) {
        if (handles.isHovered.get() != inside)
            handles.isHovered.set(inside);
        handles.reconcile();
    });
    // As the chip's background, the anchor takes the chip's bounds, from which the panel works out
    // its position.
    chip = chip.background(AnyView(SurfaceAnchor(anchor.object())));
    // Hover, tap and the accessibility action all reach the panel through this one state change.
    chip = chip.onChange<bool>(showsControls.get(),
                               [handles](const bool&, const bool& shown) { handles.showOrHide(shown); });
    // An open card holds a copy of the queue, so it has to be replaced when the configuration
    // changes.
    chip = chip.onChange<PlayerConfiguration>(
        configuration, [handles](const PlayerConfiguration&, const PlayerConfiguration&) {
            if (handles.showsControls.get())
                SurfacePanel::shared().update(handles.surface, handles.card());
        });
    // Entering or leaving the card is weighed with the same rule and delays as entering or leaving
    // the chip.
    chip = chip.onChange<bool>(isOverControls.get(),
                               [handles](const bool&, const bool&) { handles.reconcile(); });
    // A removed chip must not open a card later, so its pending change is cancelled first. The
    // hide goes straight to the panel and leaves a card owned by another surface alone.
    chip = chip.onDisappear([handles] {
        handles.task->cancel();
        SurfacePanel::shared().hide(handles.surface);
    });
    // The children are ignored so that the chip reads as one button, with the surface's title and
    // the item's title as its label.
    chip = accessibilityElement(std::move(chip), AccessibilityChildBehavior::ignore);
    chip = accessibilityLabel(
        std::move(chip), LocalizedStringKey("%@, %@", {name.title, item ? item->title : tr("Not Playing")}));
    chip = accessibilityAddTraits(std::move(chip), AccessibilityTraits::isButton);
    return accessibilityAction(std::move(chip), LocalizedStringKey("Press"),
                               [handles] { handles.showsControls.set(true); });
}

// ---- Picker ------------------------------------------------------------------------------------

SurfacePicker::SurfacePicker()
    : configuration(PlaybackServices::manager()->configuration.get(), "configuration"),
      displays(PlaybackServices::manager()->connectedDisplayIDs(), "displays"),
      activeWallpaperPath(PlaybackServices::activeWallpaperPath(), "activeWallpaperPath") {}

// Worked out from the mirrored state on each call, so the list agrees with the values the body is
// drawn from.
std::vector<SurfaceID> SurfacePicker::surfaces() const {
    return PlaybackServices::playTargets(configuration.get(), displays.get(), activeWallpaperPath.get());
}

AnyView SurfacePicker::body() const {
    const auto list = surfaces();
    const auto& c = configuration.get();
    AnyView content;
    // An empty list takes the other branch and gives an empty row.
    if (list.size() == 1) {
        content = AnyView(SurfaceTab(list.front(), c, false, PlaybackServices::manager()->speedPreferences()))
                      .clipShape(AnyShape(Rectangle{}), false);
    } else {
        std::vector<AnyView> chips;
        // The last argument is true for two or three surfaces and false from four on. The
        // surface's string serves as identity, so a chip keeps its hover state when others are
        // added or removed.
        for (const auto& surface : list)
            chips.push_back(AnyView(SurfaceChip(surface, c, list.size() < 4))
                                .id(surface.stringValue())
                                .transition(AnyTransition::opacity()));
        content = AnyView(HStack(VerticalAlignment::center, 8, std::move(chips)));
    }
    // The row's animation watches these strings, so it runs when surfaces come, go or change
    // order, not on every configuration change.
    std::vector<std::string> keys;
    for (const auto& surface : list)
        keys.push_back(surface.stringValue());

    auto subs = subscriptions.object();
    auto config = configuration;
    auto selection = selected;
    auto shown = displays;
    auto path = activeWallpaperPath;
    return AnyView(HStack(VerticalAlignment::center, 8, {std::move(content)}))
        .padding(edgesHorizontal, 10)
        .animation(pelwarn::quickEaseInOut(), keys)
        .onAppear([subs, config, selection, shown, path] {
            // Emptied first, so appearing twice without disappearing in between does not leave two
            // sets of subscriptions.
            subs->list.clear();
            const auto manager = PlaybackServices::manager();
            // Each publisher is received on the main executor, because the mirrored values are
            // written to view state.
            auto& main = core::MainExecutor::shared();
            mirrorInto(manager->configuration.publisher().receiveOn(main), config, subs->list);
            mirrorInto(manager->selectedSurface.publisher().receiveOn(main), selection, subs->list);
            // The arrangement's values say only that the displays may have changed.
            mirrorInto(manager->current.publisher().receiveOn(main).map([](const PlayerArrangement&) {
                // The ids are read again from the manager on delivery, as the published value does
                // not supply them.
                return PlaybackServices::manager()->connectedDisplayIDs();
            }),
                       shown, subs->list);
            mirrorInto(PlaybackServices::settings().activeWallpaperPath().publisher(true).receiveOn(main),
                       path, subs->list);
        })
        .onDisappear([subs] { subs->list.clear(); });
}

} // namespace marivolt
