// Before any header that brings Qt's keyword macros ("slots" is a field name there).
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"

#include "Marivolt/Settings/SettingsView.hpp"

#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Marivolt/Settings/BlockedTagsSettingsSection.hpp"
#include "Marivolt/Settings/DaemonOnboardingView.hpp"
#include "Marivolt/Settings/SettingsStyle.hpp"
#include "Marivolt/Settings/StylePreferencesSettingsSection.hpp"
#include "Marivolt/Shell/Content/AppNavigationView.hpp"
#include "MarivoltUI/Chrome/NavigationScrollView.hpp"
#include "Platform/services/AppService.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Color;
using declarative::Font;

namespace {

// Room below the content for the window's floating playback bar and a margin above it.
constexpr double bottomClearance =
    AppNavigationView::playbackBarHeight + AppNavigationView::playbackBarBottomInset + 16;

// True from 26.0.0 upwards, so a 15.x system fails whatever its minor version.
bool systemIsAtLeast26() {
    return platform::system::OperatingSystemVersion::current().isAtLeast({26, 0, 0});
}

// The binding stores no value of its own: each read goes to the preference and each write goes
// straight back to it. Both closures own a copy of the key, so the binding can outlive the
// reference passed in. For a key in the constructor's watch list, a write also comes back through
// the observer and redraws the page.
template <class T> declarative::Binding<T> keyBinding(const PreferenceKey<T>& key) {
    return declarative::Binding<T>::make([key] { return key.get(); },
                                         [key](const T& value) { key.set(value); });
}

// The view fades and slides at once. It needs an animated change around it to be seen, which
// body() provides by watching the values that insert and remove these views.
declarative::AnyTransition fadeFromTop() {
    return declarative::AnyTransition::opacity().combined(
        declarative::AnyTransition::move(declarative::edgeTop));
}

AnyView card(AnyView content) {
    return materialGroupBox(std::move(content));
}

AnyView centredRow(AnyView row) {
    return AnyView(
        declarative::HStack(declarative::VerticalAlignment::center, std::nullopt, {std::move(row)}));
}

} // namespace

// The router is taken from the services, so the services have to be set first and must not be
// null. The builder of the displays section and the scene runtime override are not set here;
// displaysTab() and showsSceneSwitches() test for them before use.
SettingsView::Context SettingsView::defaultContext() {
    Context context;
    context.services = AppServices::shared();
    context.router = context.services->router();
    context.sharedSettings = &SharedSettings::shared();
    context.preferences = &AppPreferences::shared();
    context.aerialClears = AerialClears::shared();
    context.openLoginItems = [] { platform::services::AppService::openSystemSettingsLoginItems(); };
    return context;
}

// The later initialisers read `context` and not `given`, which has been moved from by then; this
// relies on `context` being declared ahead of the members that use it. Extension availability is
// recorded once here so that displaysConditions() can set it beside the current answer. The
// settings and preferences pointers are dereferenced when the observer is made, so a context
// without them cannot be used.
SettingsView::SettingsView(Context given)
    : context(std::move(given)), extensionAvailable(WallpaperPathController::isExtensionAvailable()),
      router(context.router), aerialClears(context.aerialClears),
      keys([shared = context.sharedSettings, prefs = context.preferences] {
          // The keys are listed by name, one group for each suite, with one key's suite standing
          // for its whole group. A preference the page reads but that is missing from its list
          // still shows its value, yet a change made elsewhere would not redraw the page. A new
          // switch therefore needs its key added here.
          return std::make_shared<SettingsPreferencesObserver>(
              std::vector<SettingsPreferencesObserver::Watched>{
                  {shared->enableAerialCreation().suite(),
                   {"enableAerialCreation", "daemonConnected", "pauseDesktopOnBattery", "shareUsageData",
                    "pauseDesktopInLowPowerMode", "scenesReactToClicks", "scenesReactToSound",
                    "activeWallpaperPath", "wallpaperClassicPathReason", "wallpaperRendererAwaitingApproval",
                    "forceLegacyAerials"}},
                  {prefs->enableTagBlocking().suite(), {"enableTagBlocking", "blockedTags"}}});
      }) {}

// Reads everything afresh on each call and decides nothing itself: the rules for what appears are
// methods of the returned value. body() and displaysTab() each take their own reading during a
// draw.
DisplaysTabConditions SettingsView::displaysConditions() const {
    DisplaysTabConditions conditions;
    conditions.extensionAvailableNow = WallpaperPathController::isExtensionAvailable();
    conditions.extensionAvailableAtCreation = extensionAvailable;
    conditions.activeWallpaperPath = shared().activeWallpaperPath().get();
    conditions.classicPathReason = shared().wallpaperClassicPathReason().get();
    conditions.enableAerialCreation = shared().enableAerialCreation().get();
    conditions.forceLegacyAerials = shared().forceLegacyAerials().get();
    conditions.systemIsAtLeast26 = systemIsAtLeast26();
    conditions.daemonConnected = shared().daemonConnected().get();
    conditions.rendererAwaitingApproval = shared().wallpaperRendererAwaitingApproval().get();
    return conditions;
}

// The system version is tested first and cannot be overridden. On 26 or later, a value given in
// the context wins over the detected runtimes: false hides the switches even if a runtime is
// present, and true shows them even if none is. With no value given, one available runtime is
// enough.
bool SettingsView::showsSceneSwitches() const {
    if (!systemIsAtLeast26())
        return false;
    return context.sceneRuntimeAvailable ? *context.sceneRuntimeAvailable
                                         : !SceneSupport::availableRuntimes().empty();
}

// Collects only the parts that apply, so one left out takes no spacing with it. The order is the
// displays section, the Lock Screen card, the background notice, the card's footnote and last the
// approval card.
AnyView SettingsView::displaysTab() const {
    const auto conditions = displaysConditions();
    std::vector<AnyView> items;
    // The 12 points add to the stack's spacing of 4, which puts the next item 16 points below the
    // section.
    items.push_back((context.displaySettingsSection ? context.displaySettingsSection()
                                                    : AnyView(declarative::EmptyView()))
                        .padding(declarative::edgeBottom, 12));
    if (conditions.showsLockScreenSupport()) {
        // The handler takes its own copy, so it does not refer back to this view when the switch
        // changes later.
        auto clears = context.aerialClears;
        // Every switch-off starts one removal, whoever made it; switching on only stores the key.
        AnyView supportRow =
            settingsToggleRow("Enable Lock Screen Support", keyBinding(shared().enableAerialCreation()),
                              "Lock Screen Support")
                .onChange(conditions.enableAerialCreation, std::function<void(const bool&, const bool&)>(
                                                               [clears](const bool& was, const bool& is) {
                                                                   // Only a change from true to false starts a removal;
                                                                   // false to true passes through. The watched value is
                                                                   // the stored preference as read for this draw, not
                                                                   // the switch's own click, which is why a change made
                                                                   // by another process arrives here too, once the
                                                                   // observer has caused a redraw.
                                                                   if (was && !is)
                                                                       clears->startRemoval();
                                                               }));
        std::vector<AnyView> rows{centredRow(std::move(supportRow))};
        if (conditions.showsCustomWallpapersRow()) {
            // The copied state still refers to the page's one value, so the button's closure and
            // the popover's binding below act on the same flag: a click opens the popover when it
            // is closed and closes it when it is open.
            auto info = showWallpaperInfo;
            AnyView enabled = declarative::buttonStyle(
                AnyView(declarative::Button(
                    AnyView(declarative::HStack(
                        declarative::VerticalAlignment::center, 4,
                        {AnyView(declarative::Text(declarative::LocalizedStringKey("Enabled")))
                             .font(Font::system(12))
                             .foregroundColor(Color::secondaryLabel()),
                         AnyView(declarative::Image::systemName("questionmark.circle"))
                             .font(Font::system(14))
                             .foregroundColor(Color::secondaryLabel())})),
                    [info] { info.set(!info.get()); })),
                declarative::PlainButtonStyle{});
            // The padding lies inside the 300-point width, which leaves 300 - 2 x 16 = 268 points
            // for the text. The explanation may wrap to that width but keeps its full height, so
            // it is not cut short.
            AnyView popover =
                AnyView(declarative::VStack(
                            declarative::HorizontalAlignment::leading, 8,
                            {AnyView(declarative::Text(
                                         declarative::LocalizedStringKey("Custom System Wallpapers")))
                                 .font(Font::headline()),
                             AnyView(declarative::Text(declarative::LocalizedStringKey(
                                         "Marivolt's custom wallpapers are currently added to System "
                                         "Settings. To remove them, disable Lock Screen Support above.")))
                                 .font(Font::body())
                                 .fixedSize(false, true)}))
                    .padding(16)
                    .frame(300, std::nullopt);
            // The popover is attached to the button alone and not to the whole row, so it opens
            // beside the word and its question mark. The content is captured by value, as the
            // closure can run after this function has returned.
            enabled =
                declarative::popover(std::move(enabled), info.binding(),
                                     platform::ui::Popover::Edge::trailing, [popover] { return popover; });
            rows.push_back(AnyView(SettingsSeparator()));
            rows.push_back(
                AnyView(declarative::HStack(declarative::VerticalAlignment::center, std::nullopt,
                                            {AnyView(declarative::Text(declarative::LocalizedStringKey(
                                                         "Custom System Wallpapers")))
                                                 .font(Font::system(13)),
                                             AnyView(declarative::Spacer()), std::move(enabled)}))
                    .padding(declarative::edgesVertical, 4));
        }
        items.push_back(card(
            AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 8, std::move(rows)))));
    }
    // This notice has a condition of its own, so it can appear with or without the Lock Screen
    // card above it. Font, colour and insets are set on the stack and so apply to both the text
    // and the button.
    if (conditions.showsBackgroundPermissionNotice()) {
        items.push_back(
            AnyView(declarative::VStack(
                        declarative::HorizontalAlignment::leading, 6,
                        {AnyView(declarative::Text(declarative::LocalizedStringKey(
                             "Marivolt isn't allowed to run in the background, so it can't play wallpapers. "
                             "Turn on "
                             "Marivolt under Allow in the Background in System Settings \u203a General "
                             "\u203a Login "
                             "Items & Extensions."))),
                         AnyView(declarative::Button(
                             declarative::LocalizedStringKey("Open Login Items Settings"), openLoginItems()))}))
                .font(Font::footnote())
                .foregroundColor(Color::secondaryLabel())
                .padding(declarative::edgesHorizontal, 10)
                .padding(declarative::edgeBottom, 6)
                .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                  .alignment = declarative::Alignment::leading()}));
    }
    // The condition is asked a second time because the footnote belongs after the background
    // notice. When both apply, the order is card, notice, footnote; adding the footnote in the
    // first block would put it above the notice.
    if (conditions.showsLockScreenSupport())
        items.push_back(settingsFootnote("Allow Marivolt wallpapers to play on the Lock Screen. If disabled, "
                                         "the Lock Screen will display a static "
                                         "image instead.\n\nEnabling this setting may cause your desktop to "
                                         "temporarily go black when changing "
                                         "Marivolt wallpapers. If the Marivolt wallpaper still does not play "
                                         "on the Lock Screen, try rebooting "
                                         "your Mac."));
    if (conditions.showsApprovalCard()) {
        // The 8-point gap is an item of the stack and gets the spacing of 4 on either side, so 16
        // points separate the two groups.
        items.push_back(settingsSpacer8());
        // The card receives the same action as the notice's button, so both lead to the same
        // place, and the clock from the context, so that its timed parts can be driven from
        // outside. The first callback is deliberately empty.
        items.push_back(AnyView(HorizontalDaemonOnboardingView(DaemonOnboardingPhase::awaitingApproval(), [] {},
                                                               openLoginItems(), context.clock))
                            .transition(fadeFromTop()));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 4, std::move(items)));
}

// The result can be called without a check: a context that brings no action of its own gets the
// one that opens the system's Login Items page. It is returned by value and captures nothing of
// this view, so a button may keep it.
std::function<void()> SettingsView::openLoginItems() const {
    if (context.openLoginItems)
        return context.openLoginItems;
    return [] { platform::services::AppService::openSystemSettingsLoginItems(); };
}

AnyView SettingsView::playbackTab() const {
    // Each switch is bound directly to its stored preference, so there is nothing to save or apply
    // when the page is left.
    std::vector<AnyView> items{
        card(settingsTwoRowGroup(
            centredRow(
                settingsToggleRow("Pause playback on battery", keyBinding(shared().pauseDesktopOnBattery()))),
            centredRow(settingsToggleRow("Pause playback in Low Power Mode",
                                         keyBinding(shared().pauseDesktopInLowPowerMode()))))),
        settingsFootnote(
            "Pausing keeps the current frame on your desktop. Lock Screen and screensaver playback are "
            "unchanged.")};
    // The gap, the card and the footnote are added together or not at all, so the tab does not end
    // in an empty gap where there are no scene switches.
    if (showsSceneSwitches()) {
        items.push_back(settingsSpacer8());
        items.push_back(card(
            settingsTwoRowGroup(centredRow(settingsToggleRow("Interactive wallpapers react to clicks",
                                                             keyBinding(shared().scenesReactToClicks()))),
                                centredRow(settingsToggleRow("Interactive wallpapers react to sound",
                                                             keyBinding(shared().scenesReactToSound()))))));
        items.push_back(settingsFootnote("Clicks on the desktop and Lock Screen reach wallpapers that "
                                         "respond to them; clicks in app windows never "
                                         "do. Sound-reactive wallpapers see only how loud each pitch is in "
                                         "what your Mac plays. macOS asks you "
                                         "first, and nothing is recorded."));
    }
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 4, std::move(items)));
}

AnyView SettingsView::contentTab() const {
    std::vector<AnyView> items{AnyView(BlockedTagsSettingsSection(
        keyBinding(preferences().enableTagBlocking()), keyBinding(preferences().blockedTags())))};
    // The footnote follows the same preference as the switch in the section above. body() watches
    // this value as well, which is what lets the text fade in and out; without that it would
    // appear and vanish at once.
    if (preferences().enableTagBlocking().get())
        items.push_back(
            settingsFootnote("Marivolts containing any of these tags will be hidden across Browse, "
                             "Search, and Featured.")
                .transition(fadeFromTop()));
    items.push_back(settingsSpacer8());
    items.push_back(AnyView(StylePreferencesSettingsSection(context.services, context.clock)));
    items.push_back(settingsSpacer8());
    // The row's 4 points and the card's inset of 8 leave 12 above and below it, the same distance
    // that the last row of a two-row card has to its lower edge.
    items.push_back(
        card(centredRow(settingsToggleRow("Share usage data", keyBinding(shared().shareUsageData())))
                 .padding(declarative::edgesVertical, 4)));
    items.push_back(
        settingsFootnote("Sends statistics about how Marivolt is used, such as which features and "
                         "wallpapers people choose, to help us improve it."));
    return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 4, std::move(items)));
}

AnyView SettingsView::tabContent(SettingsTab shown) const {
    switch (shown) {
    case SettingsTab::displays:
        return displaysTab();
    case SettingsTab::playback:
        return playbackTab();
    case SettingsTab::content:
        return contentTab();
    }
    // Reached only by a value that is none of the enumerators. A tab added without a case above
    // would show an empty page under its title.
    return AnyView(declarative::EmptyView());
}

AnyView SettingsView::tabPicker() const {
    std::vector<declarative::Picker<SettingsTab>::Option> options;
    for (auto candidate : allSettingsTabs())
        options.push_back({candidate, declarative::LocalizedStringKey::verbatim(title(candidate))});
    // The picker is bound to the state that body() reads, so a choice here and a tab requested
    // through the router take the same path. The fixed size keeps the segments at their natural
    // width instead of stretching them across the toolbar.
    AnyView picker(declarative::Picker<SettingsTab>(tab.binding(), std::move(options),
                                                    declarative::PickerStyle::segmented));
    return declarative::accessibilityLabel(picker.fixedSize(),
                                           declarative::LocalizedStringKey("Settings section"));
}

AnyView SettingsView::body() const {
    (void)keys.get().revision.get(); // re-drawn on every change of a shown key
    // The tab is read once, and this value serves the heading, the content, its identity, the
    // animation and the window title, so they cannot disagree within one draw.
    const SettingsTab shown = tab.get();
    const auto conditions = displaysConditions();
    // Read here, although contentTab() reads it again, because the animation below needs the value
    // to compare between draws.
    const bool tagBlocking = preferences().enableTagBlocking().get();

    AnyView content(declarative::VStack(
        declarative::HorizontalAlignment::center, 4,
        {AnyView(declarative::Text(declarative::LocalizedStringKey::verbatim(title(shown))))
             .font(Font::title2().withWeight(declarative::FontWeight::semibold))
             .padding(declarative::edgeBottom, 8)
             .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                               .alignment = declarative::Alignment::leading()}),
         AnyView(declarative::ZStack(declarative::Alignment::top(),
                                     // The transition inside the identity: a new tab is the
                                     // stack's new child, inserted and removed with the fade (an
                                     // identity inside the transition would swap at once).
                                     {tabContent(shown)
                                          .transition(declarative::AnyTransition::opacity())
                                          .id(std::string(rawValue(shown)))}))}));
    // The window's content runs under its title bar: the page starts below it.
    // The window's playback bar floats over the bottom of every page: the page ends above it, so
    // that its last control (the approval card's button) can be seen and clicked.
    content = content.padding(declarative::edgeTop, platform::ui::Window::unifiedTitlebarHeight + 20)
                  .padding(declarative::edgeBottom, bottomClearance)
                  .frame(declarative::FlexibleFrame{.maxWidth = maximumContentWidth});
    // Each wrapper animates the content when its own value changes, so something new that should
    // move in or out needs its value added here. The order of the tabs' items plays no part in it.
    content = settingsAnimated(std::move(content), shown);
    content =
        settingsAnimated(std::move(content), conditions.enableAerialCreation && !conditions.daemonConnected);
    content = settingsAnimated(std::move(content), conditions.activeWallpaperPath);
    content = settingsAnimated(std::move(content), tagBlocking);
    // The content was limited to its maximum width above; this second frame takes the full width
    // of the window around it. Merging the two would lose either the limit or the full width.
    content = content.frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity});

    AnyView page(NavigationScrollView([content] { return content; }, title(shown), titleThreshold));
    // The picker is placed in the toolbar, outside the scrolled content, so it stays in reach at
    // every scroll position and is not covered by the animations above.
    page = declarative::toolbar(
        std::move(page),
        {declarative::ToolbarItem{declarative::ToolbarItemPlacement::principal, tabPicker()}});

    // A requested tab is taken, then the request cleared; the clearing itself changes nothing.
    auto takeRequest = [router = router.object(), tabState = tab] {
        // The request is copied before it is cleared, and an empty one is ignored. A request for
        // the content tab, for example, sets the tab and clears the router; the clearing is itself
        // a change and calls this once more, which then finds nothing.
        if (auto requested = router->requestedSettingsTab.get()) {
            tabState.set(*requested);
            router->requestedSettingsTab.set(std::nullopt);
        }
    };
    // Both hooks are needed: appearing picks up a request made before the page was shown, and the
    // change handler one made while it is open. Since each request is cleared after use, asking
    // for the same tab a second time still counts as a change.
    return page.onAppear(takeRequest)
        .onChange(router->requestedSettingsTab.get(),
                  std::function<void(const std::optional<SettingsTab>&, const std::optional<SettingsTab>&)>(
                      [takeRequest](const std::optional<SettingsTab>&, const std::optional<SettingsTab>&) {
                          takeRequest();
                      }));
}

} // namespace marivolt
