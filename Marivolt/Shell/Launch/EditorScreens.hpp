#pragma once

namespace marivolt {

struct AppNavigationSlots;

// The editor route's two panes: the canvas (`EditorAssetView`) and, in the inspector column, the
// inspector (`EditorInspectorView`) of the services' one editing session, with no error and
// publishing allowed (unless the table holds them already).
void installEditorScreens(AppNavigationSlots& table);
void installEditorScreens();

} // namespace marivolt
