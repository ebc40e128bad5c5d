/*
 * Builds the scene view for a playlist item and registers that step with the players. Installation
 * names the supported kinds to the agent and gives the player view a factory, which looks up a
 * runtime by item type and passes both to the builder. Views built here share one settings object
 * and one memory store, created on first use.
 */
#include "MarivoltWallpaper/Scenes/SceneContentSeam.hpp"

#include "MarivoltWallpaper/Agent/AgentProcess.hpp"
#include "MarivoltWallpaper/Agent/AgentSeams.hpp"
#include "MarivoltWallpaper/Players/PlayerView.hpp"
#include "Platform/foundation/URL.hpp"

namespace marivolt::wallpaper {

namespace foundation = platform::foundation;

namespace {

// An item's file: a file URL, else the text as a path.
std::filesystem::path filePath(const std::string& text) {
    if (auto url = foundation::URL::parse(text); url && url->isFileURL())
        return url->path();
    return text;
}

std::shared_ptr<SceneSettingsPreferences> sharedSettings() {
    static auto settings = SceneSettingsPreferences::make(foundation::UserDefaults::appGroup());
    return settings;
}

std::shared_ptr<SceneMemoryStore> sharedMemoryStore() {
    static auto store = std::make_shared<SceneMemoryStore>(
        foundation::UserDefaults::appGroup(), AgentProcess::isRendererMode() ? "renderer" : "helper");
    return store;
}

} // namespace

std::shared_ptr<SceneContent> makeSceneContent(const PlaylistItem& item, const SceneSupport::Runtime& runtime,
                                               SceneContent::Environment environment) {
    SceneContent::Configuration configuration;
    configuration.kind = item.type;
    configuration.sceneID = item.marivoltId;
    configuration.posterURL = item.thumbnailUrl;
    configuration.source = filePath(item.url);
    configuration.runtime = runtime;
    configuration.settings = sharedSettings();
    // Read before the environment is moved into make() below; null selects the default clock.
    auto* clock = environment.clock ? environment.clock : &platform::core::defaultClock();
    configuration.memory = SceneMemory::make(
        sharedMemoryStore(), [] { return foundation::Date::now(); }, *clock);
    return SceneContent::make(std::move(configuration), std::move(environment));
}

void installSceneContentSeam() {
    const auto& kinds = SceneSupport::availableKinds();
    AgentSeams::setSupportedSceneKinds(std::set<std::string>(kinds.begin(), kinds.end()));
    PlayerView::setSceneContentFactory([](const PlaylistItem& item) -> std::shared_ptr<PlayableView> {
        // The lookup happens per item, and a kind without a runtime yields null instead of a view.
        auto runtime = SceneSupport::runtime(item.type);
        if (!runtime)
            return nullptr;
        return makeSceneContent(item, *runtime);
    });
}

} // namespace marivolt::wallpaper
