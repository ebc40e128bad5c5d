/*
 * Builds the settings section where a user picks a display, sets what its desktop and Lock Screen
 * show, and opens the content picker of a surface. DisplaySettingsModel keeps observable copies of
 * the player configuration, the connected screens and Reduce Motion, and
 * DisplaySettingsSection::body() turns them into views. Edits travel in a circle: a control calls
 * the model, the model calls the player manager, and the manager's configuration publisher brings
 * the new value back, which rebuilds the section. Measured positions make a second circle, in
 * which layout reports the notch's x and the divider's y to the model and the box is drawn from
 * them. The player manager may be absent; the model then keeps its default configuration, and
 * configuration edits change nothing.
 */
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsSection.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/DisplaySettingsScreen/DeviceOutline.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplayArrangementView.hpp"
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceCard.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceContentPicker.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Settings/SettingsPreferencesObserver.hpp"
#include "Marivolt/Settings/SettingsStyle.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Platform/declarative/Appearance.hpp"
#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/graphics/ImageSource.hpp"
#include "Platform/ui/Dialogs.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

#include <algorithm>
#include <set>

namespace marivolt::displaysettings {

using namespace platform::declarative;
using UUID = platform::foundation::UUID;
using WallpaperChoice = PlayerConfiguration::WallpaperChoice;
using LockScreenChoice = PlayerConfiguration::LockScreenChoice;

namespace {

// Names the coordinate space of displayBox(). The arrangement row, the divider and the reader
// behind the divider measure against this name, so it has to match the one given to
// coordinateSpace().
constexpr const char* kSpace = "displaysBox";
constexpr double kPickerWidth = 230;

// Resolves the key at once to plain text, for places that take a std::string, such as option
// titles and alerts. A Text that shows the result uses LocalizedStringKey::verbatim, so that the
// translated words are not looked up as a key again.
std::string localized(const std::string& key, std::vector<FormatArgument> arguments = {}) {
    return LocalizedStringKey(key, std::move(arguments)).resolve();
}

// The divider's bottom edge in the box's space, reported after layout.
struct DividerBottomKey {
    using Value = std::optional<double>;
    static Value defaultValue() { return std::nullopt; }
    // Keeps the first value reported. next is called only while nothing has been found, so a view
    // that reports nothing does not hide a later one that does.
    template <class Next> static void reduce(Value& value, Next next) {
        if (!value)
            value = next();
    }
};

// The text doubles as the localization key, so callers pass the English sentence and not the
// output of localized().
AnyView noteText(const std::string& text) {
    return AnyView(Text(LocalizedStringKey(text)))
        .font(Font::footnote())
        .foregroundColor(Color::secondaryLabel())
        .padding(edgesHorizontal, 10)
        .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
}

// Gives the analytics name that pickMotion() tracks. A role other than lockScreen counts as the
// desktop.
const char* roleKey(SlotRole role) {
    return role == SlotRole::lockScreen ? "lock_screen_motion" : "desktop_motion";
}

// A menu-style picker: the chosen title and a chevron, opening the options (disabled ones listed
// but inert), 230 points wide with its content at the trailing edge.
template <class Choice>
AnyView choiceMenu(const std::string& accessibility, const std::vector<std::pair<DisplaySettingsModel::Option, Choice>>& options,
                   std::function<void(const Choice&)> pick) {
    // The button's title comes from the option marked as selected, and with none marked it would
    // be empty. wallpaperOptions() and lockScreenOptions() prevent that by adding an entry for a
    // current choice that their lists lack.
    std::string shown;
    std::vector<MenuElement> items;
    for (const auto& [option, choice] : options) {
        if (option.isSelected)
            shown = option.title;
        // The action runs after this function has returned, so it captures copies of pick and the
        // choice; references to them would dangle by then.
        auto item = menuButton(option.title, [pick, choice] { pick(choice); }).id(option.identifier);
        const bool selected = option.isSelected;
        item.checked = [selected] { return selected; };
        items.push_back(item.disabled(option.isDisabled));
    }
    AnyView label = AnyView(HStack(VerticalAlignment::center, 4,
                                   {AnyView(Text(LocalizedStringKey::verbatim(shown))).font(Font::system(13)).lineLimit(1),
                                    AnyView(Image::systemName("chevron.up.chevron.down")).font(Font::system(9))}));
    AnyView menu = AnyView(Menu(std::move(label), std::move(items)));
    // Equal minimum and maximum pin the width, so a long title is cut to its one line instead of
    // widening the row.
    menu = menu.frame(FlexibleFrame{.minWidth = kPickerWidth, .maxWidth = kPickerWidth, .alignment = Alignment::trailing()});
    return accessibilityLabel(std::move(menu), LocalizedStringKey(accessibility));
}

// The parts of the section below are views of their own whose inputs are the values they show
// (and the model, for their actions only; compared by object). A configuration change runs the
// section's body again, but a part handed equal values is neither evaluated nor laid out again:
// a flip of one display's motion rebuilds that motion block, not the other rows or the cards.

// A row with a pull-down of choices: the desktop's wallpaper or the Lock Screen's.
template <class Choice> struct ChoiceRow : View<ChoiceRow<Choice>> {
    std::shared_ptr<DisplaySettingsModel> model;
    std::string title;
    UUID display;
    // The choices with their titles and states, built by the model. They take part in operator==,
    // so the row is rebuilt when, for example, another display connects and adds an entry.
    std::vector<std::pair<DisplaySettingsModel::Option, Choice>> options;
    ChoiceRow(std::shared_ptr<DisplaySettingsModel> m, std::string t, UUID d,
              std::vector<std::pair<DisplaySettingsModel::Option, Choice>> o)
        : model(std::move(m)), title(std::move(t)), display(d), options(std::move(o)) {}
    bool operator==(const ChoiceRow&) const = default;

    AnyView body() const {
        // The closures capture a shared pointer to the model and a copy of the id instead of this,
        // because they can outlive the view value that body() was called on.
        const auto m = model;
        const auto id = display;
        std::function<void(const Choice&)> pick = [m, id](const Choice& c) {
            // The type of the choice selects the model's setter at compile time. A type other than
            // WallpaperChoice takes the second branch, so a third kind of choice would need a
            // branch of its own.
            if constexpr (std::is_same_v<Choice, WallpaperChoice>)
                m->pickWallpaper(c, id);
            else
                m->pickLockScreen(c, id);
        };
        return AnyView(HStack(VerticalAlignment::center, 10,
                              {DisplaySettingsSection::rowLabel(title), AnyView(Spacer()),
                               choiceMenu<Choice>(title, options, std::move(pick))}))
            .padding(edgesVertical, 10);
    }
};

// A slot's motion picker and, while it rests on a still, the still image menu.
struct MotionBlock : View<MotionBlock> {
    std::shared_ptr<DisplaySettingsModel> model;
    SlotRole role = SlotRole::desktop;
    std::optional<std::string> caption;
    UUID display;
    bool disabled = false;   // Reduce Motion: shown Still, dimmed and inert
    // Not read in body(), whose binding asks the model directly. It counts in operator==: when the
    // shown motion changes, the block becomes unequal to its predecessor and its body runs again.
    bool shownAnimated = true;
    bool stillImageMenu = false;
    bool customImage = false;
    bool operator==(const MotionBlock&) const = default;

    AnyView body() const {
        const auto m = model;
        const auto id = display;
        const auto r = role;
        const bool inert = disabled;
        const std::string title = role == SlotRole::desktop ? "Wallpaper Motion" : "Lock Screen Motion";
        // The getter reads the model at the time of the call, and the setter passes the pick on
        // without storing it here. The new value shows once the configuration has come back from
        // the manager.
        Binding<bool> value([m, id, r] { return m->shownAnimated(id, r); },
                            [m, id, r, inert](const bool& v, const Transaction&) {
                                // The picker is dimmed but not disabled as a control, so this
                                // check is what keeps a click from changing the stored motion
                                // while Reduce Motion is on.
                                if (!inert)
                                    m->pickMotion(v, id, r);
                            });
        AnyView picker =
            AnyView(Picker<bool>(value, {{true, "Animated"}, {false, "Still"}}, PickerStyle::segmented)).fixedSize();
        picker = accessibilityLabel(std::move(picker), LocalizedStringKey(title));
        AnyView row = AnyView(HStack(VerticalAlignment::center, std::nullopt,
                                     {DisplaySettingsSection::rowLabel(title, caption), AnyView(Spacer()), std::move(picker)}));
        // Only the picker's row is dimmed. The still image menu below it stays usable, since under
        // Reduce Motion a still is what the display shows.
        if (disabled)
            row = row.opacity(0.45);
        std::vector<AnyView> items{std::move(row)};
        if (stillImageMenu) {
            const std::string label = customImage ? "Custom image" : "From wallpaper";
            // The first entry passes std::nullopt, which drops the slot's own image. The second
            // opens a file panel and ends in the same setStillImage() if the chosen file can be
            // decoded.
            AnyView menu = AnyView(Menu(AnyView(Text(LocalizedStringKey(label))).font(Font::system(13)),
                                        {menuButton(localized("From wallpaper"),
                                                    [m, id, r] { m->setStillImage(std::nullopt, id, r); }),
                                         menuButton(localized("Choose Image\u2026"),
                                                    [m, id, r] { m->chooseStillImage(id, r); })}))
                               .fixedSize();
            items.push_back(accessibilityLabel(std::move(menu), LocalizedStringKey("Still image")));
        }
        return AnyView(VStack(HorizontalAlignment::trailing, 8, std::move(items))).padding(edgesVertical, 10);
    }
};

// The row of surface cards.
struct SurfaceCardRow : View<SurfaceCardRow> {
    // What one card shows, compared by value. A different queue, name or isNewSeparate mark is
    // enough to make the row unequal and have it rebuilt.
    struct Card {
        SurfaceID surface;
        SurfaceName name;
        std::optional<PlayerQueue> queue;
        bool isNewSeparate = false;
        bool operator==(const Card&) const = default;
    };
    std::shared_ptr<DisplaySettingsModel> model;
    std::vector<Card> cards;
    bool operator==(const SurfaceCardRow&) const = default;

    AnyView body() const {
        const auto m = model;
        std::vector<AnyView> views;
        for (const auto& c : cards) {
            const auto surface = c.surface;
            AnyView card = AnyView(SurfaceCard(surface, c.name, Color::accentColor(), c.queue, c.isNewSeparate,
                                               [m, surface] { m->change(surface); }));
            // The hover goes to the model and not to the card, because displayBox() hands
            // hoveredSurface to the arrangement view, which lies outside this row.
            card = onHover(std::move(card), [m, surface](bool inside) { m->hover(surface, inside); });
            // The surface's own string serves as the identity, so a card remains the same view
            // when others appear or vanish before it.
            views.push_back(card.id(surface.stringValue()));
        }
        views.push_back(AnyView(Spacer()).frame(0, 0));
        return materialGroupBox(AnyView(HStack(VerticalAlignment::top, 12, std::move(views)))
                                    .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                                    .padding(edgesVertical, 6));
    }
};

} // namespace

// Decides whether a newly measured position should glide or jump, and records the layout it
// belongs to. It glides only if there was a position before and the layout has changed since. Take
// one display A: the first report jumps, as there is no coordinate yet; another report with A
// still alone, say during a window resize, jumps too; once B is connected, the next report glides.
// The coordinate is only read here, and the caller stores the new one.
CoordinateUpdate applyCoordinateUpdate(std::optional<double>& coordinate, std::optional<GeometryLayout>& layout,
                                       const GeometryLayout& next) {
    // This has to come before layout is overwritten. The other way round, both sides would be
    // equal each time and nothing would glide.
    const bool animated = coordinate.has_value() && !(layout && *layout == next);
    layout = next;
    return CoordinateUpdate{animated};
}

// ---------------------------------------------------------------------------------------------
// Model

DisplaySettingsModel::DisplaySettingsModel() {
    const auto section = DisplaySettingsServices::section();
    router_ = section.router;
    // The starting values are read directly, so the first body() has something to draw whether or
    // not a publisher reports on subscription.
    const auto manager = DisplaySettingsServices::manager();
    if (manager)
        configuration.set(manager->configuration.get());
    screens.set(DisplayScreen::connected());
    reduceMotion.set(SystemAppearance::current().reduceMotion);

    // Handlers hold the model weakly: the section may go while a value is on its way.
    auto* self = this;
    // The handlers' copies of this shared token can outlast the model, so a handler can still read
    // it when the model is gone. Each of them tests *alive before it touches self, and a new
    // handler has to do the same.
    const auto alive = aliveToken_;
    if (manager) {
        manager->configuration.publisher()
            .sink([self, alive](const PlayerConfiguration& value) {
                // A value equal to the current one is dropped. That spares the section a rebuild
                // and makes configurationReplacements a count of real changes.
                if (!*alive || value == self->configuration.get())
                    return;
                self->configuration.set(value);
                ++self->configurationReplacements;
            })
            .store(subscriptions_);
    }
    if (section.screenChanges) {
        section.screenChanges->sink([self, alive](const platform::reactive::Void&) {
                                 if (*alive)
                                     self->reloadScreens();
                             })
            .store(subscriptions_);
    }
    if (router_) {
        router_->displaySettingsSelection.publisher()
            .sink([self, alive](const std::optional<UUID>& request) {
                // While the section is hidden, a request stays in the router, and appear() takes
                // it when the section is next shown.
                if (*alive && self->isShown)
                    self->takeRequest(request);
            })
            .store(subscriptions_);
    }
    appearanceListener_ = SystemAppearance::addListener([self, alive](const platform::system::AppearanceSettings& s) {
        if (*alive && self->reduceMotion.get() != s.reduceMotion)
            self->reduceMotion.set(s.reduceMotion);
    });
    if (section.sharedSettings) {
        // activeWallpaperPath() and changedInSystemSettings() read the shared settings anew on
        // each call, and the model has no observable copy of them. The observer fills that gap:
        // when its revision moves, objectWillChange makes the section read them again. Another
        // shared setting read in this way would need its key in this list.
        keys_ = std::make_shared<SettingsPreferencesObserver>(std::vector<SettingsPreferencesObserver::Watched>{
            {section.sharedSettings->activeWallpaperPath().suite(),
             {"activeWallpaperPath", "wallpaperDisplaysChangedInSystemSettings"}}});
        keys_->revision.publisher()
            .sink([self, alive](std::uint64_t) {
                if (*alive)
                    self->objectWillChange.send(platform::reactive::Void{});
            })
            .store(subscriptions_);
    }
}

// The token is flipped before anything is released, so a handler that still runs during the
// teardown returns before it uses self.
DisplaySettingsModel::~DisplaySettingsModel() {
    *aliveToken_ = false;
    SystemAppearance::removeListener(appearanceListener_);
}

std::vector<UUID> DisplaySettingsModel::displayIDs() const {
    std::vector<UUID> ids;
    for (const auto& screen : screens.get())
        ids.push_back(screen.id);
    return ids;
}

// Finds the display whose options are shown. The picked one wins while it is connected, then the
// main screen, then the first in the list; with no screens there is no selection. A fallback
// leaves selectedDisplay alone: with A as the main screen and B picked, unplugging B shows A, and
// plugging B in again brings B back.
std::optional<DisplayScreen> DisplaySettingsModel::selectedScreen() const {
    const auto all = screens.get();
    if (all.empty())
        return std::nullopt;
    if (const auto wanted = selectedDisplay.get())
        for (const auto& screen : all)
            if (screen.id == *wanted)
                return screen;
    for (const auto& screen : all)
        if (screen.isMain)
            return screen;
    return all.front();
}

// Without shared settings the classic path is assumed, which also makes
// lockScreenSurfacesOffered() false.
ActiveWallpaperPath DisplaySettingsModel::activeWallpaperPath() const {
    const auto section = DisplaySettingsServices::section();
    return section.sharedSettings ? section.sharedSettings->activeWallpaperPath().get() : ActiveWallpaperPath::classic;
}

std::vector<std::string> DisplaySettingsModel::changedInSystemSettings() const {
    const auto section = DisplaySettingsServices::section();
    return section.sharedSettings ? section.sharedSettings->wallpaperDisplaysChangedInSystemSettings().get()
                                  : std::vector<std::string>{};
}

// The list holds UUIDs as text, so the display is compared in its uuidString() form.
bool DisplaySettingsModel::isChangedInSystemSettings(const UUID& display) const {
    const auto changed = changedInSystemSettings();
    return std::find(changed.begin(), changed.end(), display.uuidString()) != changed.end();
}

// True only on the extension path and when the service confirms that the extension is available; a
// service without that callback counts as a no. rowSurfaces() and showsStillImageMenu() both
// depend on this, so extra cards and still image menus follow the same condition.
bool DisplaySettingsModel::lockScreenSurfacesOffered() const {
    const auto section = DisplaySettingsServices::section();
    return activeWallpaperPath() == ActiveWallpaperPath::extension && section.extensionAvailable &&
           section.extensionAvailable();
}

// Takes the surfaces that play on the connected displays, in the configuration's order, and leaves
// out those that are not desktops unless Lock Screen surfaces are offered. The arrangement view
// and the card row both use this list, so they agree on what exists.
std::vector<SurfaceID> DisplaySettingsModel::rowSurfaces() const {
    const bool lockScreens = lockScreenSurfacesOffered();
    std::vector<SurfaceID> row;
    for (const auto& surface : configuration.get().playingSurfaces(displayIDs()))
        if (surface.isDesktop() || lockScreens)
            row.push_back(surface);
    return row;
}

// With no screens std::all_of gives true. excludedNote() has already returned in that case, so it
// shows no note for an empty list.
bool DisplaySettingsModel::everyDisplayExcluded() const {
    const auto config = configuration.get();
    const auto all = screens.get();
    return std::all_of(all.begin(), all.end(), [&](const DisplayScreen& s) { return config.isExcluded(s.id); });
}

// body() passes this value to settingsAnimated(). It holds the resolved selection and not the
// picked one, so falling back to the main screen after an unplugging counts as a change too.
DisplaysChange DisplaySettingsModel::displaysChange() const {
    const auto selected = selectedScreen();
    return DisplaysChange{configuration.get(), displayIDs(), selected ? std::optional<UUID>(selected->id) : std::nullopt,
                          changedInSystemSettings()};
}

// Gives the note for an excluded selected display, or nothing. With A selected and both A and B
// excluded, the text says that Marivolt is stopped; with only A excluded, it speaks of this
// display alone. The sentence is returned untranslated because noteText() looks it up.
std::optional<std::string> DisplaySettingsModel::excludedNote() const {
    const auto selected = selectedScreen();
    if (!selected || !configuration.get().isExcluded(selected->id))
        return std::nullopt;
    if (everyDisplayExcluded())
        return std::string("No display uses Marivolt, so Marivolt is stopped. macOS shows its own wallpaper.");
    return std::string("This display shows its macOS wallpaper on the desktop and the Lock Screen. The screen saver "
                       "stays Marivolt's while another display uses it.");
}

// Tells whether a surface is still on the same item as the desktop it is compared with. The Lock
// Screen of a display is compared with that display's desktop surface, and other surfaces with
// desktops(). Only the current items' marivoltId values count, so the queues may differ in
// everything else.
bool DisplaySettingsModel::isNewSeparate(const SurfaceID& surface) const {
    if (surface.isDesktop())
        return false;
    const auto config = configuration.get();
    SurfaceID desktop = SurfaceID::desktops();
    if (surface.kind() == SurfaceID::Case::lockScreen && surface.display())
        desktop = config.surface(*surface.display(), false);
    auto current = [](const std::optional<PlayerQueue>& queue) -> std::optional<std::string> {
        // The index is checked at both ends before it is used. With 3 items, 0 to 2 give an id,
        // while -1 and 3 give none; an empty queue gives none for any index.
        if (!queue || queue->index < 0 || queue->index >= std::int64_t(queue->items.size()))
            return std::nullopt;
        return queue->items[std::size_t(queue->index)].marivoltId;
    };
    const auto mine = current(config.queue(surface));
    const auto theirs = current(config.queue(desktop));
    // Two missing ids do not count as equal, so a surface with no current item is not marked.
    return mine && theirs && *mine == *theirs;
}

// Asked of the manager on each call, with no copy in the model, so a change here does not announce
// itself; see forget().
std::vector<UUID> DisplaySettingsModel::disconnectedDisplays() const {
    const auto manager = DisplaySettingsServices::manager();
    return manager ? manager->disconnectedDisplayIDs() : std::vector<UUID>{};
}

// Lists the displays that this one can be set to follow: connected, not itself, and not excluded
// from Marivolt.
std::vector<DisplayScreen> DisplaySettingsModel::otherDisplays(const UUID& display) const {
    const auto config = configuration.get();
    std::vector<DisplayScreen> others;
    for (const auto& screen : screens.get())
        if (screen.id != display && !config.isExcluded(screen.id))
            others.push_back(screen);
    return others;
}

// currentWallpaperChoice() and wallpaperOptions() both pass this to the configuration and so agree
// on the leading display. It comes from the manager's list and not from the section's selection,
// so looking at another display here does not change which one leads.
std::optional<UUID> DisplaySettingsModel::preferredDisplay() const {
    const auto manager = DisplaySettingsServices::manager();
    if (!manager)
        return std::nullopt;
    const auto ids = manager->connectedDisplayIDs();
    return ids.empty() ? std::nullopt : std::optional<UUID>(ids.front());
}

DisplaySettingsModel::WallpaperChoice DisplaySettingsModel::currentWallpaperChoice(const UUID& display) const {
    return configuration.get().wallpaperChoice(display, displayIDs(), preferredDisplay());
}

DisplaySettingsModel::LockScreenChoice DisplaySettingsModel::currentLockScreenChoice(const UUID& display) const {
    return configuration.get().lockScreenChoice(display);
}

// Lists "This display only" and then one entry for each display from otherDisplays(). In the
// mirrored mode with A as the primary display and B beside it, the menu of A shows "Same as B"
// disabled, while the menu of B offers "Same as A".
std::vector<std::pair<DisplaySettingsModel::Option, DisplaySettingsModel::WallpaperChoice>>
DisplaySettingsModel::wallpaperOptions(const UUID& display) const {
    const auto current = currentWallpaperChoice(display);
    const auto config = configuration.get();
    // A display the others follow in the mirrored mode cannot follow one of them.
    const bool othersDisabled =
        config.mode == DisplayMode::mirrored && config.primaryDisplay(displayIDs(), preferredDisplay()) == display;
    std::vector<std::pair<Option, WallpaperChoice>> options;
    const auto only = WallpaperChoice::thisDisplayOnly();
    options.push_back({Option{localized("This display only"), "thisDisplayOnly", false, current == only}, only});
    // Only a sameAs choice has to be looked for in the loop; another kind counts as covered by the
    // fixed entry above.
    bool currentListed = current.kind() != WallpaperChoice::Case::sameAs;
    for (const auto& other : otherDisplays(display)) {
        const auto choice = WallpaperChoice::sameAs(other.id);
        currentListed = currentListed || current == choice;
        options.push_back({Option{localized("Same as %@", {other.name}), other.id.uuidString(), othersDisabled,
                                  current == choice},
                           choice});
    }
    // A current choice that names a display outside the list still gets an entry, already
    // selected, so the closed menu has a title. The entry carries the current choice itself, and
    // picking it sets what is already set.
    if (!currentListed)
        options.push_back({Option{localized("Same as a disconnected display"), "disconnected", false, true}, current});
    return options;
}

// Works like wallpaperOptions(), but with two fixed entries and none disabled, as the mirrored
// mode plays no part here.
std::vector<std::pair<DisplaySettingsModel::Option, DisplaySettingsModel::LockScreenChoice>>
DisplaySettingsModel::lockScreenOptions(const UUID& display) const {
    const auto current = currentLockScreenChoice(display);
    std::vector<std::pair<Option, LockScreenChoice>> options;
    const auto same = LockScreenChoice::sameAsWallpaper();
    const auto different = LockScreenChoice::differentWallpaper();
    options.push_back({Option{localized("Same as wallpaper"), "sameAsWallpaper", false, current == same}, same});
    options.push_back(
        {Option{localized("Different wallpaper"), "differentWallpaper", false, current == different}, different});
    bool currentListed = current.kind() != LockScreenChoice::Case::sameAs;
    for (const auto& other : otherDisplays(display)) {
        const auto choice = LockScreenChoice::sameAs(other.id);
        currentListed = currentListed || current == choice;
        options.push_back({Option{localized("Same as %@ Lock Screen", {other.name}), other.id.uuidString(), false,
                                  current == choice},
                           choice});
    }
    if (!currentListed)
        options.push_back(
            {Option{localized("Same as a disconnected display's Lock Screen"), "disconnected", false, true}, current});
    return options;
}

bool DisplaySettingsModel::isAnimated(const UUID& display, SlotRole role) const {
    return configuration.get().isAnimated(display, role);
}

// What the display shows, as opposed to the stored choice that isAnimated() returns. Reduce Motion
// does not touch the setting: a slot stored as animated shows Still while it is on and Animated
// again once it is off.
bool DisplaySettingsModel::shownAnimated(const UUID& display, SlotRole role) const {
    return !reduceMotion.get() && isAnimated(display, role);
}

// A display and role without a record in slots counts as having no image of its own.
bool DisplaySettingsModel::hasCustomImage(const UUID& display, SlotRole role) const {
    const auto& slots = configuration.get().surfaces.slots;
    const auto found = slots.find(SlotKey{display, role});
    return found != slots.end() && found->second.stillImage.has_value();
}

// The menu belongs to a display that rests on a still, whether by choice or through Reduce Motion.
// The condition on Lock Screen surfaces holds for the desktop role as well.
bool DisplaySettingsModel::showsStillImageMenu(const UUID& display, SlotRole role) const {
    return lockScreenSurfacesOffered() && (reduceMotion.get() || !isAnimated(display, role));
}

// isShown goes up first, so the router's handler takes requests from here on. The screens are read
// again because the screenChanges service may be absent, and last comes a request that was made
// while the section was hidden.
void DisplaySettingsModel::appear() {
    isShown = true;
    reloadScreens();
    if (router_)
        takeRequest(router_->displaySettingsSelection.get());
}

void DisplaySettingsModel::disappear() {
    isShown = false;
}

// Callers have checked router_, which is used here without a test. The requested id is not
// compared with the connected screens; selectedScreen() falls back if it is not among them.
void DisplaySettingsModel::takeRequest(const std::optional<UUID>& request) {
    if (!request)
        return;
    selectedDisplay.set(*request);
    // Clearing the request uses it up. Left in the router, it would select the same display at the
    // next appear(), over whatever the user had picked since.
    router_->displaySettingsSelection.set(std::nullopt);
}

// The list is replaced only if it differs, so a notification without a real change does not
// rebuild the section.
void DisplaySettingsModel::reloadScreens() {
    auto next = DisplayScreen::connected();
    if (next != screens.get())
        screens.set(std::move(next));
}

void DisplaySettingsModel::select(const UUID& display) {
    if (selectedDisplay.get() != display)
        selectedDisplay.set(display);
}

// When the pointer moves from card A to card B, the entry into B can arrive before the exit from
// A. An exit therefore clears the value only while it still names that card; otherwise A's late
// exit would wipe out B.
void DisplaySettingsModel::hover(const SurfaceID& surface, bool inside) {
    if (inside)
        hoveredSurface.set(surface);
    else if (hoveredSurface.get() == surface)
        hoveredSurface.set(std::nullopt);
}

// The selected display is part of the layout compared here, so picking another display makes the
// notch glide to it, while a resize with the same selection moves it at once.
void DisplaySettingsModel::notchUpdate(double x) {
    const auto selected = selectedScreen();
    auto coordinate = notchX.get();
    const auto update =
        applyCoordinateUpdate(coordinate, notchLayout, GeometryLayout{displayIDs(), selected ? std::optional<UUID>(selected->id) : std::nullopt});
    lastNotchAnimated = update.animated && !reduceMotion.get();
    if (coordinate == x && notchX.get() == x)
        return;
    // A jump is set in a transaction without an animation, so an animation already running around
    // this call does not make the notch trail behind the display it points to.
    if (update.animated)
        withAnimation(settingsAnimation(reduceMotion.get()), [&] { notchX.set(x); });
    else
        withTransaction(Transaction{std::nullopt}, [&] { notchX.set(x); });
}

// Unlike in notchUpdate(), the layout leaves out the selected display, so the divider glides only
// after the list of connected displays has changed.
void DisplaySettingsModel::dividerUpdate(double y) {
    auto coordinate = dividerY.get();
    const auto update = applyCoordinateUpdate(coordinate, dividerLayout, GeometryLayout{displayIDs(), std::nullopt});
    lastDividerAnimated = update.animated && !reduceMotion.get();
    // Storing y redraws the box, after which the divider can report again; an unchanged value ends
    // that round here. The layout has been recorded by then, although the position is not set.
    if (dividerY.get() == y)
        return;
    if (update.animated)
        withAnimation(settingsAnimation(reduceMotion.get()), [&] { dividerY.set(y); });
    else
        withTransaction(Transaction{std::nullopt}, [&] { dividerY.set(y); });
}

void DisplaySettingsModel::setUsesMarivolt(bool uses, const UUID& display) {
    // Tracking comes before the call to the manager, while the configuration still holds the old
    // value; afterwards the comparison could miss the change. Turning on an excluded display
    // compares true with false and is tracked, and turning it on again is not.
    if (uses != !configuration.get().isExcluded(display))
        trackSettingChanged("display_uses_marivolt", uses);
    if (const auto manager = DisplaySettingsServices::manager())
        manager->setUsesMarivolt(uses, display);
}

// Keeps the order of setUsesMarivolt(): compare, track, then apply. The manager is given the
// choice even if it is the current one; only the tracking is skipped.
void DisplaySettingsModel::pickWallpaper(const WallpaperChoice& choice, const UUID& display) {
    if (choice != currentWallpaperChoice(display))
        trackSettingChanged("display_wallpaper", std::string(choice.kind() == WallpaperChoice::Case::thisDisplayOnly
                                                                 ? "this_display_only"
                                                                 : "same_as_display"));
    if (const auto manager = DisplaySettingsServices::manager())
        manager->setWallpaperChoice(choice, display);
}

void DisplaySettingsModel::pickLockScreen(const LockScreenChoice& choice, const UUID& display) {
    if (choice != currentLockScreenChoice(display)) {
        const char* value = choice.kind() == LockScreenChoice::Case::sameAs            ? "same_as_display"
                            : choice.kind() == LockScreenChoice::Case::sameAsWallpaper ? "same_as_wallpaper"
                                                                                       : "different_wallpaper";
        trackSettingChanged("display_lock_screen", std::string(value));
    }
    if (const auto manager = DisplaySettingsServices::manager())
        manager->setLockScreenChoice(choice, display);
}

// Compares with the stored motion and not with shownAnimated(), so Reduce Motion has no say in
// what counts as a change.
void DisplaySettingsModel::pickMotion(bool animated, const UUID& display, SlotRole role) {
    if (animated != isAnimated(display, role))
        trackSettingChanged(roleKey(role), std::string(animated ? "animated" : "still"));
    if (const auto manager = DisplaySettingsServices::manager())
        manager->setAnimated(animated, display, role);
}

void DisplaySettingsModel::setStillImage(const std::optional<std::filesystem::path>& image, const UUID& display,
                                         SlotRole role) {
    // Read before the manager alters the slot, because the tracking below needs to know what was
    // there before.
    const bool hadImage = hasCustomImage(display, role);
    try {
        if (const auto manager = DisplaySettingsServices::manager())
            manager->setStillImage(image, display, role);
    } catch (const std::exception& error) {
        // A failed save ends here: the user sees the error's text, and nothing is tracked.
        platform::ui::AlertRequest alert;
        alert.messageText = localized("The image could not be saved");
        alert.informativeText = error.what();
        alert.style = platform::ui::Alert::Style::warning;
        platform::ui::dialogPresenter().runAlert(alert, nullptr, [](long) {});
        return;
    }
    // Setting an image is tracked as true and removing one as false. Choosing "From wallpaper" for
    // a slot that had no image changes nothing and is left out.
    if (image || hadImage)
        trackSettingChanged("custom_still_image", image.has_value());
}

bool DisplaySettingsModel::isUsableImage(const std::filesystem::path& file) {
    // The contents decide, never the name: the bytes must be an image of a known kind that
    // decodes, here to a thumbnail of at most 64 pixels.
    const auto source = platform::graphics::ImageSource::fromFile(file.string());
    if (!source.isValid())
        return false;
    platform::graphics::DecodeOptions options;
    options.maxPixelSize = 64;
    try {
        (void)platform::graphics::decodeImage(source, options);
        return true;
    } catch (const std::exception&) {
        // A decoding error is simply a "no" to the question asked here, so it goes no further.
        return false;
    }
}

void DisplaySettingsModel::chooseStillImage(const UUID& display, SlotRole role) {
    platform::ui::OpenPanelRequest request;
    request.message = localized("Choose an image to show while this display rests on a still.");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    // The type and the extensions narrow what the panel offers. The contents of the chosen file
    // are judged afterwards by isUsableImage().
    request.allowedContentTypes = {"public.image"};
    request.allowedExtensions = {"png", "jpg", "jpeg", "heic", "heif", "webp"};
    auto* self = this;
    const auto alive = aliveToken_;
    platform::ui::dialogPresenter().runOpenPanel(
        request, nullptr, [self, alive, display, role](std::vector<std::filesystem::path> chosen) {
            // The panel can stay open longer than the model lives, so the token is tested first.
            // An empty list means that no file was chosen.
            if (!*alive || chosen.empty())
                return;
            if (!isUsableImage(chosen.front())) {
                platform::ui::AlertRequest alert;
                alert.messageText = localized("Marivolt can't use this image");
                alert.informativeText = localized("Choose a photo or picture file, such as JPEG, HEIC or PNG.");
                platform::ui::dialogPresenter().runAlert(alert, nullptr, [](long) {});
                return;
            }
            // display and role were captured when the panel was opened, so the image goes to that
            // slot even if another display has been selected since.
            self->setStillImage(chosen.front(), display, role);
        });
}

// Goes through the section's callback and not the manager, with the id as text. The row with this
// button stays until the display has left the list that isChangedInSystemSettings() reads.
void DisplaySettingsModel::useMarivolt(const UUID& display) {
    const auto section = DisplaySettingsServices::section();
    if (section.useMarivolt)
        section.useMarivolt(display.uuidString());
}

// Forgetting a display changes no observable value in the model, since disconnectedDisplays() asks
// the manager directly. The signal is sent by hand so that the section reads the list again.
void DisplaySettingsModel::forget(const UUID& display) {
    if (const auto manager = DisplaySettingsServices::manager())
        manager->forgetDisplay(display);
    objectWillChange.send(platform::reactive::Void{});
}

// ---------------------------------------------------------------------------------------------
// View

AnyView DisplaySettingsSection::rowLabel(const std::string& title, const std::optional<std::string>& subtitle) {
    std::vector<AnyView> lines{AnyView(Text(LocalizedStringKey(title))).font(Font::system(13))};
    if (subtitle)
        lines.push_back(
            AnyView(Text(LocalizedStringKey(*subtitle))).font(Font::system(11)).foregroundColor(Color::secondaryLabel()));
    // The label keeps its width before the flexible space between it and the control.
    return AnyView(VStack(HorizontalAlignment::leading, 1, std::move(lines))).fixedSize(true, false).layoutPriority(1);
}

AnyView DisplaySettingsSection::systemSettingsRow(const UUID& display) const {
    const auto m = model.object();
    return AnyView(HStack(VerticalAlignment::center, std::nullopt,
                          {rowLabel("macOS: changed in System Settings",
                                    std::string("This display shows the wallpaper you picked in System Settings.")),
                           AnyView(Spacer()),
                           AnyView(Button(LocalizedStringKey("Use Marivolt"), [m, display] { m->useMarivolt(display); }))}))
        .padding(edgesVertical, 10);
}

std::string DisplaySettingsSection::disconnectedLabel(const UUID& display) {
    // The label identifies the display by the first eight characters of its UUID, which is the
    // group before the first hyphen.
    return localized("Display not connected (%@)", {display.uuidString().substr(0, 8)});
}

AnyView DisplaySettingsSection::disconnectedDisplayRows(const std::vector<UUID>& displays) const {
    const auto m = model.object();
    std::vector<AnyView> rows;
    for (const auto& display : displays) {
        rows.push_back(AnyView(HStack(VerticalAlignment::center, std::nullopt,
                                      {AnyView(Text(LocalizedStringKey::verbatim(disconnectedLabel(display))))
                                           .foregroundColor(Color::secondaryLabel()),
                                       AnyView(Spacer()),
                                       AnyView(Button(LocalizedStringKey("Forget"), [m, display] { m->forget(display); }))}))
                           .id(display.uuidString()));
    }
    return AnyView(VStack(HorizontalAlignment::leading, 6, std::move(rows)));
}

// Takes a snapshot of the values by which MotionBlock is compared. If its body came to depend on a
// further value that is not copied here, a change of that value alone would not rebuild the block.
AnyView DisplaySettingsSection::motionBlock(SlotRole role, const std::optional<std::string>& caption,
                                            const UUID& display) const {
    const auto m = model.object();
    MotionBlock block;
    block.model = m;
    block.role = role;
    block.caption = caption;
    block.display = display;
    block.disabled = m->reduceMotion.get();
    block.shownAnimated = m->shownAnimated(display, role);
    block.stillImageMenu = m->showsStillImageMenu(display, role);
    block.customImage = m->hasCustomImage(display, role);
    return AnyView(std::move(block));
}

// Builds the rows below the divider from top to bottom. A display that does not use Marivolt gets
// the switch alone; the notice about System Settings, the menus and the motion pickers are added
// only while it does.
AnyView DisplaySettingsSection::displayOptions(bool usesMarivolt, const DisplayScreen& display) const {
    const auto m = model.object();
    const auto id = display.id;
    std::vector<AnyView> rows;
    if (usesMarivolt && m->isChangedInSystemSettings(id)) {
        rows.push_back(systemSettingsRow(id));
        rows.push_back(AnyView(SettingsSeparator()));
    }
    // The getter returns the captured value, so the switch shows what the configuration said when
    // this body ran. A click goes to the manager, and the new configuration then rebuilds the row
    // with the new state.
    Binding<bool> uses([usesMarivolt] { return usesMarivolt; },
                       [m, id](const bool& v, const Transaction&) { m->setUsesMarivolt(v, id); });
    AnyView toggle = toggleStyle(AnyView(Toggle(AnyView(EmptyView()), uses)), ToggleStyle::switchStyle);
    toggle = accessibilityLabel(std::move(toggle), LocalizedStringKey("Use Marivolt on this display"));
    rows.push_back(AnyView(HStack(VerticalAlignment::center, std::nullopt,
                                  {rowLabel("Use Marivolt on this display"), AnyView(Spacer()), std::move(toggle)}))
                       .padding(edgesVertical, 10));
    if (usesMarivolt) {
        rows.push_back(AnyView(SettingsSeparator()));
        rows.push_back(AnyView(ChoiceRow<WallpaperChoice>(m, "Wallpaper", id, m->wallpaperOptions(id))));
        // A desktop that follows another display gets no motion picker of its own.
        if (m->currentWallpaperChoice(id).kind() == WallpaperChoice::Case::thisDisplayOnly) {
            rows.push_back(AnyView(SettingsSeparator()));
            rows.push_back(motionBlock(SlotRole::desktop,
                                       display.isBuiltIn ? std::optional<std::string>("Still keeps the laptop calm and saves battery")
                                                         : std::nullopt,
                                       id));
        }
        if (m->lockScreenOffered()) {
            rows.push_back(AnyView(SettingsSeparator()));
            rows.push_back(AnyView(ChoiceRow<LockScreenChoice>(m, "Lock Screen", id, m->lockScreenOptions(id))));
            // sameAsWallpaper and differentWallpaper both keep the motion picker, so a Lock Screen
            // with the desktop's wallpaper can still have its own motion setting. Only following
            // another display's Lock Screen hides it.
            if (m->currentLockScreenChoice(id).kind() != LockScreenChoice::Case::sameAs) {
                rows.push_back(AnyView(SettingsSeparator()));
                rows.push_back(motionBlock(SlotRole::lockScreen, std::nullopt, id));
            }
        }
    }
    return AnyView(VStack(HorizontalAlignment::leading, 0, std::move(rows)));
}

AnyView DisplaySettingsSection::displayBox() const {
    const auto m = model.object();
    const auto screens = m->screens.get();
    const auto selected = m->selectedScreen();
    const auto config = m->configuration.get();
    std::set<std::string> changed;
    for (const auto& text : m->changedInSystemSettings())
        changed.insert(text);

    DisplayArrangementView row;
    row.screens = screens;
    row.configuration = config;
    row.surfaces = m->rowSurfaces();
    row.lockScreenOptions = m->lockScreenSurfacesOffered();
    row.reduceMotion = m->reduceMotion.get();
    row.changedInSystemSettings = changed;
    row.selected = selected ? std::optional<UUID>(selected->id) : std::nullopt;
    row.hoveredSurface = m->hoveredSurface.get();
    row.coordinateSpace = kSpace;
    // Stores the reported centre as notchX, from which the divider and the region below it are
    // drawn on the next pass.
    row.selectedMidX = [m](double x) { m->notchUpdate(x); };
    row.select = [m](const UUID& id) { m->select(id); };
    row.rowFocused = Binding<bool>::constant(false);

    // The negative padding takes back the 10 points that the box adds at each side, so the row
    // reaches from edge to edge, as the divider does.
    std::vector<AnyView> content{AnyView(row)
                                     .frame(FlexibleFrame{.maxWidth = infinity})
                                     .frame(std::nullopt, DisplayArrangementView::height(screens))
                                     .padding(edgesHorizontal, -10)};
    // With a single display there is no selection to point out, and the region's notch gets a
    // depth of 0.
    const bool notched = screens.size() > 1;
    if (selected) {
        AnyView divider = AnyView(NotchedDivider(m->notchX.get(), notched, kSpace))
                              .background(AnyView(GeometryReader([](const GeometryProxy& proxy) {
                                  // The reader sits in the divider's background, where it takes on
                                  // the divider's size without affecting the layout. It reports
                                  // half a point less than the bottom edge: a frame that ends at
                                  // 120 gives 119.5.
                                  return Color::clear().preference<DividerBottomKey>(
                                      proxy.frame(CoordinateSpace::named(kSpace)).maxY() - 0.5);
                              })))
                              .padding(edgeTop, 4)
                              .padding(edgesHorizontal, -10)
                              .onPreferenceChange<DividerBottomKey>([m](const std::optional<double>& y) {
                                  if (y)
                                      m->dividerUpdate(*y);
                              });
        content.push_back(std::move(divider));
        content.push_back(displayOptions(!config.isExcluded(selected->id), *selected));
    }
    // The whole box's layer is the rounded shape itself; the region under the divider has the
    // box's bottom corners in its own outline. (Clipped to the box, it was a clip group drawn
    // again, outline and all, whenever the box's height changed: a still row coming or going.)
    const RoundedRectangle shape(12, RoundedCornerStyle::continuous);
    std::vector<AnyView> layers{AnyView(shape.fill(Color::hierarchical(4).opacity(0.5)))};
    // Until the divider has been measured there is no region, and the half-opaque fill is drawn
    // alone. A missing x also gives a flat notch, so none appears at the left edge before the
    // first report.
    if (const auto y = m->dividerY.get()) {
        const auto x = m->notchX.get();
        layers.push_back(AnyView(NotchedRegion(*y, Notch{x.value_or(0), x && notched ? NotchedDivider::notchDepth : 0.0},
                                               shape.cornerRadius, shape.style)
                                     .fill(Color::hierarchical(4))));
    }
    // The order of the modifiers matters. The coordinate space is named after the inner padding,
    // so its origin is the box's corner, where the background layers start too. Named before the
    // padding, measured positions would be off by 8 points down and 10 across. The outer top
    // padding comes last and is not part of the measurements.
    return AnyView(VStack(HorizontalAlignment::center, 0, std::move(content)))
        .padding(EdgeInsets{8, 10, 2, 10})
        .background(AnyView(ZStack(std::move(layers))))
        .overlay(AnyView(shape.strokeBorder(Color::label().opacity(0.06), 1)))
        .coordinateSpace(kSpace)
        .padding(edgeTop, 8);
}

// Copies what the cards show into comparable values. Without a manager the cards get an empty
// SurfaceName but are still listed.
AnyView DisplaySettingsSection::surfaceRow() const {
    const auto m = model.object();
    const auto manager = DisplaySettingsServices::manager();
    const auto config = m->configuration.get();
    SurfaceCardRow row;
    row.model = m;
    for (const auto& surface : m->rowSurfaces())
        row.cards.push_back(SurfaceCardRow::Card{.surface = surface,
                                                 .name = manager ? manager->surfaceName(surface) : SurfaceName{},
                                                 .queue = config.queue(surface),
                                                 .isNewSeparate = m->isNewSeparate(surface)});
    return AnyView(std::move(row));
}

AnyView DisplaySettingsSection::body() const {
    const auto m = model.object();
    std::vector<AnyView> items{displayBox()};
    if (const auto note = m->excludedNote())
        items.push_back(noteText(*note));
    items.push_back(AnyView(Text(LocalizedStringKey("Surfaces")))
                        .font(Font::system(13).bold())
                        .padding(edgesHorizontal, 10)
                        .padding(edgeTop, 14));
    items.push_back(surfaceRow());
    items.push_back(noteText("What the settings above produce: each surface plays its own wallpaper. Click one to change it."));
    if (m->reduceMotion.get())
        items.push_back(noteText("Reduce Motion is on in System Settings \u203a Accessibility, so every display rests on a still."));
    const auto disconnected = m->disconnectedDisplays();
    if (!disconnected.empty()) {
        const bool open = m->disconnectedExpanded.get();
        // The group starts with a header button that flips disconnectedExpanded, and the rows
        // exist only while it is open. The count is widened to std::int64_t to fit the %lld in the
        // key.
        AnyView header = AnyView(Button(
            AnyView(HStack(VerticalAlignment::center, 4,
                           {AnyView(Image::systemName(open ? "chevron.down" : "chevron.right")).font(Font::system(10)),
                            AnyView(Text(LocalizedStringKey("Not connected (%lld)", {std::int64_t(disconnected.size())})))
                                .font(Font::system(13))})),
            [m] { m->disconnectedExpanded.set(!m->disconnectedExpanded.get()); }));
        std::vector<AnyView> group{buttonStyle(std::move(header), PlainButtonStyle{})};
        if (open)
            group.push_back(disconnectedDisplayRows(disconnected).padding(edgeLeading, 14));
        items.push_back(AnyView(VStack(HorizontalAlignment::leading, 6, std::move(group)))
                            .padding(edgesHorizontal, 4)
                            .padding(edgeTop, 10));
    }
    AnyView stack = AnyView(VStack(HorizontalAlignment::leading, 6, std::move(items)));
    stack = settingsAnimated(std::move(stack), m->displaysChange());
    stack = stack.onAppear([m] { m->appear(); }).onDisappear([m] { m->disappear(); });
    const auto manager = DisplaySettingsServices::manager();
    // The sheet identifies its item by a string, so the surface travels as its stringValue() and
    // is parsed again when the content is built. The setter acts only on an empty value: through
    // it the sheet can close the picker but not open one.
    Binding<std::optional<std::string>> choosing(
        [m]() -> std::optional<std::string> {
            const auto s = m->choosingFor.get();
            return s ? std::optional<std::string>(s->stringValue()) : std::nullopt;
        },
        [m](const std::optional<std::string>& v, const Transaction&) {
            if (!v)
                m->dismissPicker();
        });
    return sheet<std::string>(std::move(stack), choosing, [m, manager](const std::string& raw) {
        // A string that does not parse falls back to desktops(), so the picker always has a
        // surface to work on.
        const auto surface = SurfaceID::fromStringValue(raw).value_or(SurfaceID::desktops());
        return AnyView(SurfaceContentPicker(surface, manager ? manager->surfaceName(surface) : SurfaceName{},
                                            [m] { m->dismissPicker(); }));
    });
}

} // namespace marivolt::displaysettings
