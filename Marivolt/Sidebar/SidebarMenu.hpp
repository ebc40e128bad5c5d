#pragma once

#include "Marivolt/Model/PreferenceKey.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Sidebar/ICloudNotice.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UUID.hpp"

#include <cstdint>
#include <memory>

namespace pelwarn {
class Updater;
}

namespace marivolt {

class ProfileManager;

// The main window's sidebar column: Discover, Browse, Create, Playlists and Library at the top;
// pinned to the bottom the cloud account notice, the update row while an update is offered, the
// profile row, Feedback and Settings. A row is selected while its route is the router's base
// route (a pushed screen keeps its base route's row selected). Every navigation, and every
// change of the base route or the path, renews the profile opener's navigation identifier, so a
// slow profile open loses to anything the user did meanwhile.
struct SidebarMenu : platform::declarative::View<SidebarMenu> {
    // The stored community points, observed so the profile row's ring follows them.
    class Points : public platform::reactive::ObservableObject {
    public:
        explicit Points(PreferenceKey<std::int64_t> key);
        platform::reactive::Published<std::int64_t> value{*this, 0};

    private:
        platform::reactive::AnyCancellable subscription_;
    };

    platform::declarative::ObservedObject<Router> router;
    platform::declarative::ObservedObject<pelwarn::Updater> updater;
    platform::declarative::ObservedObject<ProfileManager> profileManager;
    platform::declarative::ObservedObject<ICloudNotice> notice;
    platform::declarative::StateObject<Points> points;
    platform::declarative::State<platform::foundation::UUID> profileNavigationContext{
        platform::foundation::UUID(), "profileNavigationContext"};

    // Over the shared updater and notice and the standard defaults' "profilePoints".
    SidebarMenu(std::shared_ptr<Router> router, std::shared_ptr<ProfileManager> profileManager);
    SidebarMenu(std::shared_ptr<Router> router, std::shared_ptr<pelwarn::Updater> updater,
                std::shared_ptr<ProfileManager> profileManager, std::shared_ptr<ICloudNotice> notice,
                PreferenceKey<std::int64_t> pointsKey);
    platform::declarative::AnyView body() const;

    // The update row's title: "Update to <version>", or "Update Available" without a version.
    static std::string updateTitle(const std::optional<std::string>& version);

private:
    platform::declarative::AnyView routeItem(const BrowserRoute& route) const;
    platform::declarative::AnyView profileItem() const;
};

// Fills the main window's sidebar slot with the menu (unless something filled it already).
void installSidebar();

} // namespace marivolt
