/*
 * Sets two views from the shared slot table side by side with no gap: the canvas takes the spare
 * width and the inspector a fixed one. A slot that is not filled gives an empty view instead.
 */
#include "Marivolt/Shell/Content/EditorView.hpp"

#include "Marivolt/Shell/Content/AppNavigationSlots.hpp"
#include "Platform/declarative/Accessibility.hpp"
#include "Platform/ui/SystemColor.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::FlexibleFrame;
using declarative::infinity;

AnyView EditorView::body() const {
    const auto& table = AppNavigationSlots::shared();
    // The width passed to the canvas is the same constant that sizes the column below, so the two
    // agree.
    AnyView canvas = table.editorAssetView ? table.editorAssetView(
                                                 editor, [] {}, inspectorWidth)
                                           : AnyView(declarative::EmptyView());
    canvas = canvas.frame(FlexibleFrame{.maxWidth = infinity, .maxHeight = infinity});

    AnyView inspector = table.inspector ? table.inspector() : AnyView(declarative::EmptyView());
    AnyView divider = AnyView(declarative::Color::system(platform::ui::SystemColor::separator))
                          .frame(1, std::nullopt)
                          .allowsHitTesting(false);
    // Equal minimum and maximum pin the width: in a row 1000 wide the canvas gets 730. The divider
    // is an overlay, so its point of width is not added to the 270.
    inspector = inspector
                    .frame(FlexibleFrame{
                        .minWidth = inspectorWidth, .maxWidth = inspectorWidth, .maxHeight = infinity})
                    .overlay(divider, declarative::Alignment::leading());
    inspector = declarative::accessibilityLabel(
        declarative::accessibilityElement(std::move(inspector),
                                          declarative::AccessibilityChildBehavior::contain),
        "Inspector");
    return AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0,
                                       {std::move(canvas), std::move(inspector)}));
}

} // namespace marivolt
