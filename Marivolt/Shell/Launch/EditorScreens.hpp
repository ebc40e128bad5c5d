#pragma once

namespace marivolt {

struct AppNavigationSlots;

// The editor route's two panes: the canvas (`EditorAssetView`) and, in the inspector column,
// `InspectorView` (the editor's inspector over the services' one editing session, with no error
// and publishing allowed); and the publish form the shell shows over the main window while the
// router holds a library wallpaper (`PublishMarivoltView`). Entries the table holds already stay.
void installEditorScreens(AppNavigationSlots& table);
void installEditorScreens();

} // namespace marivolt
