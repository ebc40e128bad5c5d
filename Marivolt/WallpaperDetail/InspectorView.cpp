/*
 * Wraps the editor's inspector form around one editing session, taken from the services container
 * or passed in.
 */
#include "Marivolt/WallpaperDetail/InspectorView.hpp"

#include "Marivolt/Shell/Services/AppServices.hpp"
#include "MarivoltEditor/Views/EditorInspectorView.hpp"

#include <limits>

namespace marivolt {

namespace declarative = platform::declarative;

InspectorView::InspectorView() : session(AppServices::shared()->marivoltEditor()) {}

InspectorView::InspectorView(std::shared_ptr<MarivoltEditor> editor) : session(std::move(editor)) {}

declarative::AnyView InspectorView::body() const {
    // A null session gives an empty view without the frame, so it does not ask for the column's
    // height.
    if (!session)
        return declarative::AnyView(declarative::EmptyView());
    // The infinite maximum lets the form grow to whatever height is offered, centred within it.
    return declarative::AnyView(EditorInspectorView(session, std::nullopt, true))
        .frame(declarative::FlexibleFrame{.maxHeight = std::numeric_limits<double>::infinity(),
                                          .alignment = declarative::Alignment::center()});
}

} // namespace marivolt
