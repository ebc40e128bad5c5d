/*
 * Builds the inspector's main button and carries out its clicks. The body asks whether there are
 * several play targets, lets kind() pick one of three forms, and then either calls the registered
 * download builder or wraps one label in a plain button or a menu. Clicks on the last two end in
 * play(), which passes the target to the library and sends a thrown std::exception to
 * presentError. The builder is shared by all controls and looked up at each evaluation of a body.
 */
#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorPlayControl.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/PlaybackControls/PlayOnMenuItems.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "Marivolt/PlaylistsScreen/PlaybackViewRuntime.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;

namespace {

// A function-local static is built on first use, so a builder can be registered even during static
// initialisation. It starts out empty, which body() tests before calling it.
LibraryInspectorPlayControl::DownloadButtonBuilder& downloadButtonBuilder() {
    static LibraryInspectorPlayControl::DownloadButtonBuilder builder;
    return builder;
}

} // namespace

void LibraryInspectorPlayControl::setDownloadButtonBuilder(DownloadButtonBuilder builder) {
    downloadButtonBuilder() = std::move(builder);
}

LibraryInspectorPlayControl::Services LibraryInspectorPlayControl::Services::shared() {
    Services services;
    services.library = AppServices::shared()->library();
    services.playerManager = PlayerManager::shared();
    services.hasChoices = [] { return PlayOnMenuItems::hasChoices(); };
    services.presentError = [](const std::exception& error) { presentPlaybackError(error); };
    return services;
}

LibraryInspectorPlayControl::Kind LibraryInspectorPlayControl::kind(const LibraryItem& item,
                                                                    bool hasChoices) {
    // The local test comes first, so a remote item never has its entity read here. A missing
    // record ID and an empty one count the same: a local item with neither goes on to the play
    // forms, while one with "abc" gets the download button even when hasChoices is true.
    if (!item.isLocal() || !item.marivolt()->recordID().value_or("").empty()) {
        return Kind::downloadButton;
    }
    return hasChoices ? Kind::playMenu : Kind::playButton;
}

void LibraryInspectorPlayControl::play(const InspectorPlayTarget& target) const {
    // This must come before the entity is dereferenced below.
    if (!item.isLocal() || !services.library) {
        return;
    }
    try {
        services.library->play(*item.marivolt(), target.display, target.surfaces, target.surface,
                               services.playerManager);
    } catch (const std::exception& error) {
        if (services.presentError) {
            services.presentError(error);
        }
    }
}

AnyView LibraryInspectorPlayControl::playButtonBackground() {
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    return AnyView(dv::ZStack(
        {dv::materialBackground(AnyView(dv::Color::clear()), dv::Material::thin, dv::AnyShape(capsule)),
         AnyView(capsule.fill(dv::Color::primary().opacity(0.05)))}));
}

AnyView LibraryInspectorPlayControl::body() const {
    // Calling an empty std::function throws, so an unset hasChoices counts as a single target and
    // gives the plain button.
    const bool choices = services.hasChoices && services.hasChoices();
    const Kind chosen = kind(item, choices);
    if (chosen == Kind::downloadButton) {
        // A remote item names its record; a downloaded catalog wallpaper its entity's record name,
        // at the version it holds.
        if (const auto& build = downloadButtonBuilder()) {
            if (item.isLocal())
                return build(item.marivolt()->recordID().value_or(""), item.marivolt()->version());
            // A remote item without a record falls through to the placeholder below.
            if (const auto* record = item.record())
                return build(record->recordID().recordName, record->version());
        }
        // The download-or-play button of the detail screen goes here; it keeps its place meanwhile.
        return AnyView(dv::Color::clear())
            .frame(dv::FlexibleFrame{.maxWidth = dv::infinity})
            .frame(std::nullopt, 36);
    }
    dv::Capsule capsule;
    capsule.style = dv::RoundedCornerStyle::continuous;
    AnyView label = AnyView(dv::HStack(dv::VerticalAlignment::center, 6,
                                       {AnyView(dv::Image::systemName("play.fill")),
                                        AnyView(dv::Text(dv::LocalizedStringKey("Play Marivolt")))}))
                        .font(dv::Font::system(14, dv::FontWeight::semibold))
                        .frame(dv::FlexibleFrame{.maxWidth = dv::infinity})
                        .frame(std::nullopt, 36)
                        .background(playButtonBackground())
                        .overlay(capsule.strokeBorder(dv::Color::primary().opacity(0.15), 1));
    // The click handlers run after this call has returned, so they hold a copy of the control
    // instead of `this`.
    const LibraryInspectorPlayControl self = *this;
    auto playDefault = [self] { self.play({}); };
    if (chosen == Kind::playButton) {
        return dv::buttonStyle(AnyView(dv::Button(label, playDefault)), dv::PlainButtonStyle{});
    }
    // A surface row sets only the surface. A display row also limits the play to the lock screen,
    // even when its display is absent.
    PlayOnMenuItems items{[self](const SurfaceID& surface) { self.play({.surface = surface}); },
                          [self](const std::optional<platform::foundation::UUID>& display) {
                              self.play({.display = display, .surfaces = SurfaceTarget::lockScreen});
                          }};
    return dv::buttonStyle(AnyView(dv::Menu(label, items.elements(), playDefault)), dv::PlainButtonStyle{});
}

} // namespace marivolt
