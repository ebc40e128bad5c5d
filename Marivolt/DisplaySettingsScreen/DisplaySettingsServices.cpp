/*
 * Answers each lookup of a process service by checking first for a replacement held in a
 * function-local static. The manager, library and playlist manager are replaced together while a
 * ScopedOverride lives. The Section bundle has a separate override that stays until
 * setSectionForTesting is called again, so replacing one group leaves the other on the process's
 * own services.
 */
#include "Marivolt/DisplaySettingsScreen/DisplaySettingsServices.hpp"

#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/Playlists/PlaylistManager.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperPath/WallpaperPathController.hpp"
#include "Platform/ui/Application.hpp"

namespace marivolt::displaysettings {

namespace {

// The flag is kept apart from the pointers so that a null replacement still counts: while active
// is true the getters return null instead of falling back to the process's own object.
struct Overrides {
    bool active = false;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<Library> library;
    std::shared_ptr<PlaylistManager> playlists;
};

Overrides& overrides() {
    static Overrides value;
    return value;
}

std::optional<DisplaySettingsServices::Section>& sectionOverride() {
    static std::optional<DisplaySettingsServices::Section> value;
    return value;
}

} // namespace

DisplaySettingsServices::Section DisplaySettingsServices::section() {
    if (sectionOverride())
        return *sectionOverride();
    Section section;
    const auto& services = AppServices::shared();
    section.router = services->router();
    section.sharedSettings = &SharedSettings::shared();
    section.extensionAvailable = [] { return WallpaperPathController::isExtensionAvailable(); };
    // The controller is looked up when the action runs, not when the section is built; with no
    // controller the call does nothing.
    section.useMarivolt = [](const std::string& displayID) {
        if (const auto& controller = AppServices::shared()->wallpaperPathController())
            controller->useMarivolt(displayID);
    };
    // Without an application object screenChanges stays empty, so readers must check it before
    // subscribing. The map drops the change's details and passes on only the fact that something
    // changed.
    if (platform::ui::Application::exists()) {
        section.screenChanges = platform::ui::Application::shared().screenChanges().map(
            [](const platform::ui::ScreenChange&) { return platform::reactive::Void{}; });
    }
    return section;
}

void DisplaySettingsServices::setSectionForTesting(std::optional<Section> section) {
    sectionOverride() = std::move(section);
}

struct DisplaySettingsServices::ScopedOverride::Saved {
    Overrides previous;
};

std::shared_ptr<PlayerManager> DisplaySettingsServices::manager() {
    if (overrides().active)
        return overrides().manager;
    return PlayerManager::shared();
}

std::shared_ptr<Library> DisplaySettingsServices::library() {
    if (overrides().active)
        return overrides().library;
    return AppServices::shared()->library();
}

std::shared_ptr<PlaylistManager> DisplaySettingsServices::playlistManager() {
    if (overrides().active)
        return overrides().playlists;
    return AppServices::shared()->playlistManager();
}

// The current overrides are copied in the initialiser list, before the body replaces them. Nested
// overrides therefore restore the outer one's values, provided they are destroyed in reverse order
// of creation.
DisplaySettingsServices::ScopedOverride::ScopedOverride(std::shared_ptr<PlayerManager> manager,
                                                        std::shared_ptr<Library> library,
                                                        std::shared_ptr<PlaylistManager> playlists)
    : saved_(std::make_unique<Saved>(Saved{overrides()})) {
    overrides() = Overrides{true, std::move(manager), std::move(library), std::move(playlists)};
}

DisplaySettingsServices::ScopedOverride::~ScopedOverride() {
    overrides() = saved_->previous;
}

} // namespace marivolt::displaysettings
