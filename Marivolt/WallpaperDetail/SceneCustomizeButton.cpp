/*
 * Builds a button that opens a scene's settings in a popover, and draws nothing until a manifest
 * with settings has been loaded. On appearing, the view runs its fetch; the version of the first
 * fetched record keys a task that calls loadManifest, which puts its result in the manifest state.
 * body reads that state to choose between the button and an empty view, and hands a copy of the
 * manifest to SceneSettingsView.
 */
#include "Marivolt/WallpaperDetail/SceneCustomizeButton.hpp"

#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperDetail/SceneSettingsView.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/core/ThreadPool.hpp"

namespace marivolt {

namespace dv = platform::declarative;
namespace core = platform::core;
using dv::AnyView;

SceneCustomizeButton::Services SceneCustomizeButton::Services::shared() {
    return {AppServices::shared()->library(), SceneSettingsPreferences::shared().shared_from_this()};
}

// The fetch lambda copies the library and id from the members, since the parameters have already
// been moved from; sceneID and services must therefore stay declared before fetchController.
SceneCustomizeButton::SceneCustomizeButton(std::string id, Services s)
    : sceneID(std::move(id)), services(std::move(s)),
      fetchController([library = services.library, id = sceneID] {
          auto request =
              Marivolt::fetchRequest().where("recordID == %@", {platform::store::PredicateArgument(id)});
          return FetchController<Marivolt>::make(std::move(request), library->dataStore()->context());
      }),
      preferences(services.preferences) {}

// Both arguments are taken by value and moved into the spawned closure, so the pool thread works
// on its own copies and borrows nothing from the view.
core::Task<std::optional<MarivoltPackageManifest>>
SceneCustomizeButton::installedManifest(MarivoltPackageInstaller installer, std::string identifier) {
    auto reading = core::spawn(core::ThreadPool::shared(),
                               [installer = std::move(installer), identifier = std::move(identifier)]()
                                   -> core::Task<std::optional<MarivoltPackageManifest>> {
                                   co_return installer.latestManifest(identifier);
                               });
    auto waiting = reading.value();
    co_return co_await std::move(waiting);
}

core::Task<void> SceneCustomizeButton::loadManifest() const {
    auto results = fetchController->results();
    auto state = manifest;
    // With no record the manifest is cleared, which makes body drop the button after a removal.
    if (results.empty()) {
        state.set(std::nullopt);
        co_return;
    }
    MarivoltPackageInstaller installer = services.library->sceneInstaller();
    auto reading = installedManifest(std::move(installer), sceneID);
    auto loaded = co_await std::move(reading);
    state.set(std::move(loaded));
}

AnyView SceneCustomizeButton::body() const {
    auto results = fetchController->results();
    std::optional<std::int64_t> version;
    if (!results.empty()) {
        version = results.front()->version();
    }
    const SceneCustomizeButton self = *this;
    AnyView content = AnyView(dv::EmptyView{});
    if (manifest->has_value() && !(*manifest)->settings.empty()) {
        const auto loaded = **manifest;
        const bool changed = preferences->hasOverrides(sceneID, loaded.settings);
        auto presented = isPresented;
        AnyView icon = dv::Image::systemName(changed ? "slider.horizontal.3.fill" : "slider.horizontal.3");
        AnyView button = AnyView(dv::Button(icon, [presented] {
                             presented.set(!*presented);
                         })).contentShape(dv::AnyShape(dv::Circle()));
        button = dv::accessibilityLabel(button, dv::LocalizedStringKey("Customize"));
        button = dv::help(button, dv::LocalizedStringKey(tooltip));
        auto store = services.preferences;
        const std::string id = sceneID;
        content = dv::popover(button, presented.binding(), platform::ui::Popover::Edge::bottom,
                              [store, id, loaded] {
                                  return AnyView(SceneSettingsView(id, loaded, store))
                                      .padding(popoverPadding)
                                      .frame(popoverWidth, std::nullopt);
                              });
    }
    // The modifiers sit on a stack that exists even when content is empty, because the fetch and
    // load that bring the button into being start from them. The version is absent while nothing
    // is fetched, so the first result changes the task's key.
    return AnyView(dv::ZStack({content}))
        .onAppear([self] { self.fetchController->performFetch(); })
        .task(
            version,
            [self]() -> core::Task<void> {
                auto loading = self.loadManifest();
                co_await std::move(loading);
            },
            dv::TaskPriority::userInitiated);
}

} // namespace marivolt
