/*
 * Fills three slots of the navigation table with factories that build their view when called. Each
 * slot is tested by itself, so a table holding one screen of its own still receives the other two.
 */
#include "Marivolt/Shell/Launch/EditorScreens.hpp"

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Marivolt/WallpaperDetail/InspectorView.hpp"
#include "Marivolt/WallpaperDetail/PublishMarivoltView.hpp"
#include "MarivoltEditor/Views/EditorAssetView.hpp"

#include <cstdint>

namespace marivolt {

void installEditorScreens(AppNavigationSlots& table) {
    if (!table.editorAssetView)
        table.editorAssetView = [](std::shared_ptr<MarivoltEditor> editor, std::function<void()> onCancel,
                                   double toolbarTrailingInset) {
            return platform::declarative::AnyView(
                EditorAssetView(std::move(editor), std::move(onCancel), toolbarTrailingInset));
        };
    if (!table.inspector)
        table.inspector = [] { return platform::declarative::AnyView(InspectorView()); };
    // The publish form of the wallpaper the router holds; a form of another wallpaper is a new
    // form with state of its own.
    if (!table.publishForm)
        table.publishForm = [](std::shared_ptr<Marivolt> marivolt) {
            // The address is read before the next line moves the pointer out, since a moved-from
            // shared_ptr is null and would give 0 for each wallpaper. Identity follows the object,
            // not its contents.
            const auto identity = reinterpret_cast<std::uintptr_t>(marivolt.get());
            return platform::declarative::AnyView(PublishMarivoltView(std::move(marivolt))).id(identity);
        };
}

void installEditorScreens() {
    installEditorScreens(AppNavigationSlots::shared());
}

} // namespace marivolt
