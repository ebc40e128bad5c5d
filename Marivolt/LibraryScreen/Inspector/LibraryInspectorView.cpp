// Before the player views: their Qt headers define "slots", a name of the player model.
#include "Marivolt/PlayerManager/PlayerManager.hpp"

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorView.hpp"

#include "Marivolt/LibraryScreen/Inspector/LibraryInspectorContent.hpp"
#include "Marivolt/LibraryScreen/Inspector/LibraryTagBadge.hpp"
#include "Marivolt/LibraryScreen/Inspector/LocalPreviewPlayer.hpp"
#include "Marivolt/Shell/Router.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperDetail/FavoriteButton.hpp"
#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"
#include "Marivolt/WallpaperDetail/SceneCustomizeButton.hpp"
#include "Marivolt/WallpaperDetail/SceneSettingsView.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedControl.hpp"
#include "Marivolt/WallpaperDetail/WallpaperSpeedPreview.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "MarivoltUI/Cards/FlowLayout.hpp"
#include "Platform/core/MainExecutor.hpp"

namespace marivolt {

namespace core = platform::core;
namespace dv = platform::declarative;
using dv::AnyView;
using dv::Color;
using dv::Font;
using dv::HorizontalAlignment;
using platform::ui::SystemColor;

namespace {

// Only the height is fixed, so the line takes its width from the stack around it.
AnyView divider() {
    return AnyView(Color::system(SystemColor::separator)).frame(std::nullopt, 1);
}

AnyView secondaryText(const std::string& text, Font font = Font::callout()) {
    return AnyView(dv::Text(text, font)).foregroundColor(Color::hierarchical(1));
}

} // namespace

// Speed preferences come from the player manager itself, so the pane edits the same object the
// manager hands out. shared_from_this() needs the scene settings singleton to be owned by a
// shared_ptr already; otherwise it throws.
LibraryInspectorView::Services LibraryInspectorView::Services::shared() {
    Services services;
    services.load = LibraryInspectorLoadServices::shared();
    services.play = LibraryInspectorPlayControl::Services::shared();
    services.speedPreferences = PlayerManager::shared()->speedPreferences();
    services.sceneSettings = SceneSettingsPreferences::shared().shared_from_this();
    services.favorites = FavoriteServices::shared();
    // The router is looked up at each click, so nothing here keeps it alive.
    services.openRoute = [](const BrowserRoute& route) {
        // The router records the page view of a route with an analytics name itself.
        AppServices::shared()->router()->push(route);
    };
    return services;
}

// `s` is moved into `services` first, and the later initialisers read the member, not the emptied
// parameter. This holds only while `services` is declared before the state and the observed
// objects in the class. A given initial state is used as it is; otherwise the factory makes a new
// one.
LibraryInspectorView::LibraryInspectorView(LibraryItem i, dv::Binding<bool> focused, Services s,
                                           std::shared_ptr<LibraryInspectorLoadState> initialState)
    : item(std::move(i)), speedFocused(std::move(focused)), services(std::move(s)), state([initialState] {
          return initialState ? initialState : std::make_shared<LibraryInspectorLoadState>();
      }),
      profileManager(services.favorites.profileManager), speedPreferences(services.speedPreferences),
      playerArrangement(
          [manager = services.play.playerManager] { return LibraryInspectorArrangement::make(manager); }) {}

std::shared_ptr<LibraryInspectorArrangement>
LibraryInspectorArrangement::make(const std::shared_ptr<PlayerManager>& manager) {
    // The constructor is private, so std::make_shared could not call it.
    auto made = std::shared_ptr<LibraryInspectorArrangement>(new LibraryInspectorArrangement());
    if (!manager) {
        return made;
    }
    // Reading the value before subscribing gives the first body an arrangement to work with. If
    // the publisher then delivers the same value again, take() drops it.
    made->value_ = manager->current.get();
    // The object owns its subscription, so a strong pointer in the sink would form a cycle and
    // neither would ever be freed.
    std::weak_ptr<LibraryInspectorArrangement> weak = made;
    made->subscription_ = manager->current.publisher().sink([weak](const PlayerArrangement& next) {
        // `next` is copied because a posted write can run after the sink's reference has ended.
        // The weak pointer is locked only when the write runs, so an update that arrives after the
        // pane is gone does nothing.
        auto write = [weak, next] {
            if (auto self = weak.lock()) {
                self->take(next);
            }
        };
        // A value published on the main thread is applied at once; one from another thread is
        // posted there, so take() runs only on the main thread.
        if (core::MainExecutor::isMainThread()) {
            write();
        } else {
            core::MainExecutor::shared().post(write);
        }
    });
    return made;
}

void LibraryInspectorArrangement::take(const PlayerArrangement& next) {
    // An equal value sends no notification, which spares the pane a rebuild. An absent value never
    // equals an arrangement, so the first one to arrive is taken.
    if (value_ == next) {
        return;
    }
    // Observers are told before the write, while value() still returns the old arrangement.
    objectWillChange.send(platform::reactive::Void{});
    value_ = next;
}

// Stacks two layers: the thumbnail or a plain colour below, and at most one moving preview on top.
// The lower layer fills the box while nothing has loaded yet.
AnyView LibraryInspectorView::preview() const {
    auto& load = *state;
    const auto image = load.thumbnailImage.get();
    AnyView bottom = image ? AnyView(dv::Image(image).resizable()).aspectRatio(dv::ContentMode::fill)
                           : AnyView(Color::system(SystemColor::alternatingContentBackground1));
    AnyView top = AnyView(dv::EmptyView());
    const auto prepared = load.preparedPreview.get();
    const auto source = load.previewSource.get();
    // A prepared speed preview wins over the preview source, even when the state holds both.
    if (prepared) {
        // The callback holds the state weakly, so a late error report cannot keep it alive. It
        // carries the URL of the video it was made for, so a report still names that video after
        // another one has been prepared.
        auto weakState = std::weak_ptr<LibraryInspectorLoadState>(state.object());
        const auto reporting = prepared->url;
        top = AnyView(WallpaperSpeedPreview(prepared, item.id(), services.speedPreferences,
                                            [weakState, reporting](const std::string& message) {
                                                if (auto target = weakState.lock()) {
                                                    target->reportSpeedError(reporting, message);
                                                }
                                            }));
    } else if (source && source->recordID()) {
        PreviewPlayer player;
        player.recordID = *source->recordID();
        player.autoPlay = true;
        // The source serves as the view's identity, so a different source gets a new player that
        // fades in instead of reusing the old one.
        top = AnyView(player).id(*source).transition(dv::AnyTransition::opacity());
    } else if (source && source->url()) {
        top =
            AnyView(LocalPreviewPlayer(*source->url())).id(*source).transition(dv::AnyTransition::opacity());
    }
    // One shape both clips the box and draws its border, so the two edges match. The padding is
    // applied outside the ratio: a column 352 wide leaves 320 for the box, which at 1.6 makes it
    // 200 high. The animation follows `source` alone, so a change of the prepared preview does not
    // start it.
    const auto shape = dv::RoundedRectangle(previewCornerRadius, dv::RoundedCornerStyle::continuous);
    // The box takes exactly the size the ratio proposes: a thumbnail filling it reports its own,
    // larger size, which would otherwise widen the box past the column.
    return AnyView(dv::ZStack({bottom, top}))
        .frame(dv::FlexibleFrame{
            .minWidth = 0, .maxWidth = dv::infinity, .minHeight = 0, .maxHeight = dv::infinity})
        .aspectRatio(previewAspectRatio, dv::ContentMode::fill)
        .clipShape(dv::AnyShape(shape))
        .overlay(shape.strokeBorder(Color::white().opacity(0.12), 0.5))
        .animation(dv::Animation::easeIn(0.3), source)
        .padding(dv::edgesHorizontal, 16)
        .padding(dv::edgeTop, 16);
}

AnyView LibraryInspectorView::titleBlock() const {
    std::vector<AnyView> lines;
    lines.push_back(
        AnyView(dv::Text(LibraryInspectorContent::title(item), Font::system(15, dv::FontWeight::semibold)))
            .padding(dv::edgeTop, 1));
    // The line depends on both the loaded author and the signed-in profile, and is left out when
    // author() returns nothing.
    const auto author = LibraryInspectorContent::author(
        item.id(), state->authorUserId.get(), state->authorProfile.get(), profileManager->profile());
    if (author) {
        // The signed-in user's own line is plain text; another author's line is a button that
        // opens the profile.
        if (author->style == LibraryInspectorContent::AuthorStyle::signedInUser) {
            lines.push_back(secondaryText(author->line));
        } else {
            dv::Capsule capsule;
            const auto open = services.openRoute;
            // This relies on author() returning such a line only while the state holds a user ID.
            // The ID is copied, so a later reset of the state does not change where the button
            // leads.
            const auto userId = *state->authorUserId.get();
            AnyView label = AnyView(dv::Text(author->line, Font::callout()))
                                .padding(dv::edgesHorizontal, 8)
                                .padding(dv::edgesVertical, 2)
                                .background(capsule.fill(Color::hierarchical(1).opacity(0.12)));
            lines.push_back(dv::buttonStyle(AnyView(dv::Button(label,
                                                               [open, userId] {
                                                                   if (open) {
                                                                       open(
                                                                           BrowserRoute::userProfile(userId));
                                                                   }
                                                               })),
                                            dv::PlainButtonStyle{}));
        }
    }
    const std::string details = item.details();
    // An empty line would still add the stack's spacing of 4, so it is left out.
    if (!details.empty()) {
        lines.push_back(secondaryText(details));
    }
    return AnyView(dv::VStack(HorizontalAlignment::leading, 4, std::move(lines)));
}

AnyView LibraryInspectorView::information() const {
    // The spacer pushes whatever follows it, here the heart, to the trailing edge.
    std::vector<AnyView> header{titleBlock(), AnyView(dv::Spacer())};
    const std::string id = item.id();
    // Scenes get no favourite heart.
    if (!MarivoltSceneID::isSceneID(id)) {
        header.push_back(AnyView(FavoriteButton(id, services.favorites)));
    }
    std::vector<AnyView> rows;
    // The minimum label width lines up the values: a label 60 wide is widened to 84, and its value
    // starts at 92 after the gap of 8. A label wider than 84 moves its own value further right.
    for (const auto& row : LibraryInspectorContent::detailRows(item)) {
        rows.push_back(
            AnyView(dv::HStack(dv::VerticalAlignment::top, 8,
                               {secondaryText(row.label).frame(dv::FlexibleFrame{
                                    .minWidth = detailLabelWidth, .alignment = dv::Alignment::leading()}),
                                AnyView(dv::Text(row.value, Font::callout()))})));
    }
    std::vector<AnyView> sections{AnyView(dv::HStack(dv::VerticalAlignment::top, 8, std::move(header))),
                                  divider(),
                                  AnyView(dv::VStack(HorizontalAlignment::leading, 8, std::move(rows)))};
    const auto tags = LibraryInspectorContent::tags(item);
    // The divider belongs to the tags, so an item without tags does not end in a stray line.
    if (!tags.empty()) {
        std::vector<AnyView> chips;
        for (const auto& tag : tags) {
            const auto open = services.openRoute;
            // Both captures are copies, because the loop's reference to the tag is gone by the
            // time of a click.
            chips.push_back(AnyView(LibraryTagBadge(tag, [open, tag] {
                if (open) {
                    open(BrowserRoute::search(tag));
                }
            })));
        }
        sections.push_back(divider());
        sections.push_back(
            AnyView(dv::VStack(HorizontalAlignment::leading, 8,
                               {secondaryText(pelwarn::Bundle::main().localizedString("Tags")),
                                flow(FlowLayout{6, FlowLayoutAlignment::leading}, std::move(chips))})));
    }
    return AnyView(dv::VStack(HorizontalAlignment::leading, 16, std::move(sections))).padding(16);
}

AnyView LibraryInspectorView::body() const {
    std::vector<AnyView> sections{preview()};
    sections.push_back(AnyView(dv::HStack(dv::VerticalAlignment::center, 8,
                                          {AnyView(LibraryInspectorPlayControl(item, services.play,
                                                                               playerArrangement->value()))}))
                           .padding(dv::edgesHorizontal, 16)
                           .padding(dv::edgeTop, 10));
    const std::string id = item.id();
    // The speed control needs a prepared video to act on. The error line sits inside the same
    // condition, so an error is not shown without a prepared preview.
    if (state->preparedPreview.get()) {
        sections.push_back(AnyView(WallpaperSpeedControl(id, services.speedPreferences, speedFocused))
                               .padding(dv::edgesHorizontal, 16)
                               .padding(dv::edgeTop, 14));
        if (const auto error = state->speedError.get()) {
            // The pane shows a fixed localised sentence and puts the actual error in the help
            // text. `verbatim` keeps that error from being looked up as a localisation key.
            sections.push_back(dv::help(secondaryText(pelwarn::Bundle::main().localizedString(
                                                          "Speed unavailable for this video."),
                                                      Font::caption()),
                                        dv::LocalizedStringKey::verbatim(*error))
                                   .padding(dv::edgesHorizontal, 16)
                                   .padding(dv::edgeTop, 4));
        }
    }
    // The ID alone is not enough: the settings need an installed entity, which a remote scene does
    // not have.
    if (item.isLocal() && MarivoltSceneID::isSceneID(id)) {
        // The entity's address is used only as an identity and is never turned back into a
        // pointer. A different entity object gets a new settings view, so it does not start with
        // the manifest read for the previous scene.
        sections.push_back(
            AnyView(InstalledSceneSettings(item.marivolt(), services.load.library, services.sceneSettings))
                .id(reinterpret_cast<std::uintptr_t>(item.marivolt().get())));
    }
    sections.push_back(information());

    // The stack's spacing is 0 because the sections bring their own padding.
    AnyView pane =
        AnyView(dv::ScrollView(AnyView(dv::VStack(HorizontalAlignment::leading, 0, std::move(sections)))));
    // The closures below hold the state object itself, not this view, which is a short-lived
    // value.
    const auto loadState = state.object();
    // A new speed is the user's answer to an error: it clears the message.
    pane = pane.onChange(speedPreferences->speed(id), std::function<void(const double&, const double&)>(
                                                          [loadState](const double&, const double&) {
                                                              loadState->speedError = std::nullopt;
                                                          }));
    if (services.loads) {
        const auto shown = item;
        const auto load = services.load;
        pane = pane.task(
            id,
            [shown, loadState, load]() -> core::Task<void> {
                // run() takes its arguments by value, so its coroutine has its own copies and does
                // not depend on this closure's captures.
                return LibraryInspectorLoader::run(shown, loadState, load);
            },
            dv::TaskPriority::userInitiated);
    }
    return pane;
}

// Starts as an empty view and shows the editor once the manifest is there. The task is attached in
// both cases, since it is the one that reads the manifest.
AnyView InstalledSceneSettings::body() const {
    AnyView content = AnyView(dv::EmptyView());
    // The editor needs a manifest that has been read, at least one setting in it, and an entity
    // with an identifier to store the values under.
    if (manifest->has_value() && !(*manifest)->settings.empty() && marivolt->identifier()) {
        content = AnyView(SceneSettingsView(*marivolt->identifier(), **manifest, preferences))
                      .padding(dv::edgesHorizontal, 16)
                      .padding(dv::edgeTop, 14);
    }
    const std::string identifier = marivolt->identifier().value_or("");
    // The version is part of the key so that an update reads the manifest again: "abc" at version
    // 3 gives "abc/3", and version 4 gives "abc/4".
    const std::string key = identifier + "/" + std::to_string(marivolt->version());
    const auto target = manifest;
    const auto source = library;
    // The lambda is itself a coroutine and uses `target` after its await. Captures live in the
    // closure, not in the coroutine frame, so the closure has to last until the task ends.
    return content.task(
        key,
        [target, source, identifier]() -> core::Task<void> {
            // Without a library or an identifier there is nothing to look up, and the manifest
            // keeps the value it had.
            if (!source || identifier.empty()) {
                co_return;
            }
            auto reading = SceneCustomizeButton::installedManifest(source->sceneInstaller(), identifier);
            auto loaded = co_await std::move(reading);
            target.set(std::move(loaded));
        },
        dv::TaskPriority::userInitiated);
}

} // namespace marivolt
