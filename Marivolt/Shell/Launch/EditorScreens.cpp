#include "Marivolt/Shell/Launch/EditorScreens.hpp"

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltEditor/Views/EditorAssetView.hpp"
#include "MarivoltEditor/Views/EditorInspectorView.hpp"

namespace marivolt {

void installEditorScreens(AppNavigationSlots& table) {
    if (!table.editorAssetView)
        table.editorAssetView = [](std::shared_ptr<MarivoltEditor> editor, std::function<void()> onCancel,
                                   double toolbarTrailingInset) {
            return platform::declarative::AnyView(
                EditorAssetView(std::move(editor), std::move(onCancel), toolbarTrailingInset));
        };
    if (!table.inspector)
        table.inspector = [] {
            const auto& editor = AppServices::shared()->marivoltEditor();
            if (!editor)
                return platform::declarative::AnyView(platform::declarative::EmptyView());
            return platform::declarative::AnyView(EditorInspectorView(editor, std::nullopt, true));
        };
}

void installEditorScreens() {
    installEditorScreens(AppNavigationSlots::shared());
}

} // namespace marivolt
