/*
 * Lays out the sidebar column and ties its rows to the router, the updater and the stored points.
 * The route rows keep no selection of their own: each draw compares a row's route with the
 * router's current base route, and a tap asks the router to navigate. The profileNavigationContext
 * state links the rest: route taps, base route changes and path changes put a new UUID in it, and
 * ProfileNavigationView is built with its current value. installSidebar() offers the whole column
 * to the window through the navigation slots.
 */
#include "Marivolt/Sidebar/SidebarMenu.hpp"

#include "Marivolt/Profile/ProfileNavigationView.hpp"
#include "Marivolt/Shell/AppPreferences.hpp"
#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Sidebar/CreateSidebarItem.hpp"
#include "Marivolt/Sidebar/ICloudSidebarNotice.hpp"
#include "Marivolt/Sidebar/ProfileSidebarItemView.hpp"
#include "Marivolt/Sidebar/SidebarItemView.hpp"
#include "Marivolt/Sidebar/SidebarProgressIndicator.hpp"
#include "Marivolt/Sidebar/UpdateSidebarItemView.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "PelwarnProduct/Updater/Updater.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Window.hpp"

namespace marivolt {

using namespace platform::declarative;
using platform::foundation::UUID;

SidebarMenu::Points::Points(PreferenceKey<std::int64_t> key) {
    // Read directly, so the value is right from construction on and does not wait for the
    // publisher or the hop to the main thread.
    value.set(key.get());
    // The suite tells of changes on the thread that notices them; the value is the main thread's.
    subscription_ =
        key.publisher().receiveOn(platform::core::MainExecutor::shared()).sink([this](const std::int64_t& v) {
            // The sink writes through this. Members are destroyed in reverse order, and
            // subscription_ is declared after value, so the subscription goes before the value it
            // writes to.
            value.set(v);
        });
}

// The shared updater is owned elsewhere, so its shared_ptr gets a deleter that does nothing; the
// default one would delete the shared instance when the last copy went away.
SidebarMenu::SidebarMenu(std::shared_ptr<Router> r, std::shared_ptr<ProfileManager> manager)
    : SidebarMenu(std::move(r),
                  std::shared_ptr<pelwarn::Updater>(&pelwarn::Updater::shared(), [](pelwarn::Updater*) {}),
                  std::move(manager), ICloudNotice::shared(), AppPreferences::shared().profilePoints()) {}

// Points is passed as a factory, not as an instance, so building another menu value does not in
// itself add a subscription to the key.
SidebarMenu::SidebarMenu(std::shared_ptr<Router> r, std::shared_ptr<pelwarn::Updater> u,
                         std::shared_ptr<ProfileManager> manager, std::shared_ptr<ICloudNotice> n,
                         PreferenceKey<std::int64_t> pointsKey)
    : router(std::move(r)), updater(std::move(u)), profileManager(std::move(manager)), notice(std::move(n)),
      points([pointsKey] { return std::make_shared<Points>(pointsKey); }) {}

std::string SidebarMenu::updateTitle(const std::optional<std::string>& version) {
    if (version)
        return LocalizedStringKey("Update to %@", {*version}).resolve();
    return LocalizedStringKey("Update Available").resolve();
}

AnyView SidebarMenu::routeItem(const BrowserRoute& route) const {
    // The weak pointer keeps a row's tap action from holding the router alive; a tap after the
    // router is gone navigates nowhere.
    std::weak_ptr<Router> weak = router.object();
    auto context = profileNavigationContext;
    return AnyView(SidebarItemView(route.title(), route.systemImage(),
                                   router->currentBaseRoute.get() == route, [weak, context, route]() mutable {
                                       // Renewed here as well as in body()'s change handlers:
                                       // tapping the row of the route already shown may change
                                       // neither the base route nor the path, and those handlers
                                       // would then not run.
                                       context.set(UUID());
                                       if (auto r = weak.lock())
                                           r->navigate(route);
                                   }));
}

AnyView SidebarMenu::profileItem() const {
    std::weak_ptr<Router> weak = router.object();
    // Tests the kind of route and not whose profile it is, so any user's profile as the base route
    // selects this row.
    const bool selected = router->currentBaseRoute.get().is<BrowserRoute::UserProfile>();
    const std::int64_t stored = points.object()->value.get();
    ProfileManager* manager = profileManager.object().get();
    auto onOpen = [weak](const UserProfileRecord& profile) {
        if (auto r = weak.lock())
            r->navigate(BrowserRoute::userProfile(profile.userRecordName()));
    };
    // The row's tap is the open action that ProfileNavigationView supplies, not a navigation: this
    // view changes the route only once onOpen is handed a profile.
    auto content = [stored, selected, manager](bool isOpening, std::function<void()> open) {
        AnyView row = ProfileSidebarItemView(stored, selected, manager, std::move(open));
        // While the profile opens the row takes no clicks and shows the progress at its end.
        row = row.allowsHitTesting(!isOpening);
        // As an overlay the indicator takes no part in the row's layout, so the title and avatar
        // stay put when it comes and goes.
        AnyView progress =
            isOpening ? accessibilityIdentifier(AnyView(SidebarProgressIndicator()).padding(edgeTrailing, 8),
                                                "sidebar-profile-progress")
                      : AnyView(EmptyView());
        return row.overlay(std::move(progress), Alignment::trailing());
    };
    return AnyView(ProfileNavigationView(*profileManager, profileNavigationContext.get(), onOpen, content));
}

AnyView SidebarMenu::body() const {
    auto context = profileNavigationContext;
    // Goes to the create item and to both change handlers below. Each call makes a fresh UUID, so
    // an open begun under the earlier one can be told apart from the current context.
    auto renew = [context]() mutable { context.set(UUID()); };

    AnyView navigation = VStack(HorizontalAlignment::center, 0,
                                {routeItem(BrowserRoute::discover()), routeItem(BrowserRoute::browse()),
                                 AnyView(CreateSidebarItem(router.object(), renew)),
                                 routeItem(BrowserRoute::playlists()), routeItem(BrowserRoute::library())})
                             .padding(edgeTop, 10);

    std::vector<AnyView> account;
    account.push_back(AnyView(ICloudSidebarNotice(notice.object())));
    if (updater->isUpdateAvailable.get()) {
        // The tap action does not own the updater, so one given to the longer constructor has to
        // outlive the row.
        pelwarn::Updater* shared = updater.object().get();
        account.push_back(AnyView(UpdateSidebarItemView(updateTitle(updater->availableVersion.get()),
                                                        "arrow.down.circle.fill",
                                                        [shared] { shared->checkForUpdates(); })));
    } else {
        // Holds the update row's place, so the profile row stays the third child whether or not an
        // update is offered.
        account.push_back(AnyView(EmptyView()));
    }
    account.push_back(profileItem());
    account.push_back(routeItem(BrowserRoute::feedback()));
    account.push_back(routeItem(BrowserRoute::settings()));
    AnyView accountSection =
        VStack(HorizontalAlignment::center, 0, std::move(account)).padding(edgeBottom, 10);

    // The Spacer takes up the free height between the two groups, which pins the account rows to
    // the bottom; its minimum of 0 lets it vanish in a short window.
    AnyView column = VStack(HorizontalAlignment::center, 0,
                            {std::move(navigation), AnyView(Spacer(0.0)), std::move(accountSection)})
                         .padding(edgeLeading | edgeTrailing, 10);
    // A new base route or path abandons a profile open in flight.
    column = column.onChange(router->currentBaseRoute.get(),
                             std::function<void(const BrowserRoute&, const BrowserRoute&)>(
                                 [renew](const BrowserRoute&, const BrowserRoute&) mutable { renew(); }));
    // The path is watched besides the base route because a pushed screen changes the path while
    // the base route stays the same.
    return column.onChange(
        router->browserRoute.get(),
        std::function<void(const std::vector<BrowserRoute>&, const std::vector<BrowserRoute>&)>(
            [renew](const std::vector<BrowserRoute>&, const std::vector<BrowserRoute>&) mutable {
                renew();
            }));
}

void installSidebar() {
    auto& table = AppNavigationSlots::shared();
    if (!table.sidebar)
        table.sidebar = [](std::shared_ptr<Router> r, std::shared_ptr<ProfileManager> manager) {
            // The column runs under the window's title bar (a full-size content view): the
            // items start below it.
            return AnyView(SidebarMenu(std::move(r), std::move(manager)))
                .padding(edgeTop, platform::ui::Window::unifiedTitlebarHeight);
        };
}

} // namespace marivolt
