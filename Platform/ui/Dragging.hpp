#pragma once

#include "Platform/graphics/Geometry.hpp"
#include "Platform/graphics/Image.hpp"
#include "Platform/ui/View.hpp"

#include <filesystem>
#include <vector>

namespace platform::ui {

/// What a drop target takes.
enum class DragType { fileURL, image };

/// What is being dragged over a window, where.
struct DraggingInfo {
    graphics::Point locationInWindow;
    std::vector<std::filesystem::path> fileURLs; // local files only
    std::vector<graphics::Image> images;
    bool has(DragType type) const { return type == DragType::fileURL ? !fileURLs.empty() : !images.empty(); }
};

/// A view that takes drops of the types it lists. The window gives a drag to the innermost such
/// view under the pointer that takes one of the dragged types: entered, updated while it moves,
/// exited when it leaves, and at a drop perform followed by exited.
class DropTargetView : public View {
public:
    std::vector<DragType> draggedTypes;
    bool accepts(const DraggingInfo& info) const;

    /// The target accepts the drag when it answers true.
    virtual bool draggingEntered(const DraggingInfo& info) {
        (void)info;
        return true;
    }
    virtual void draggingUpdated(const DraggingInfo& info) { (void)info; }
    virtual void draggingExited() {}
    /// True when the drop was taken.
    virtual bool performDragOperation(const DraggingInfo& info) {
        (void)info;
        return false;
    }
};

} // namespace platform::ui
