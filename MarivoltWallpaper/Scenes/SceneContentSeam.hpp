#pragma once
// How scenes reach the desktop: the players' content factory makes a SceneContent for a scene
// item whose kind has a runtime in this build, and the coordinator accepts exactly those kinds.
#include "Marivolt/Model/PlaylistItem.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "MarivoltWallpaper/Scenes/SceneContent.hpp"

#include <memory>

namespace marivolt::wallpaper {

// The scene view of an item for `runtime`, made as the player's factory makes it: the item's
// kind, identifier, thumbnail as poster and file as the scene source; the shared scene settings
// and a memory on the application-group suite (host "renderer" in renderer mode, else "helper");
// limits from the machine; the shared coverage monitor; a joined, started engine session.
std::shared_ptr<SceneContent> makeSceneContent(const PlaylistItem& item, const SceneSupport::Runtime& runtime,
                                               SceneContent::Environment environment = {});

// Installs the scene factory into the players and names the kinds with a runtime
// (SceneSupport::availableKinds()) to the agent's seams. Call it before the coordinator starts.
void installSceneContentSeam();

} // namespace marivolt::wallpaper
